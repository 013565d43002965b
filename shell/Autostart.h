// "Start at login": the desktop's autostart entry ~/.config/autostart/kalvo32.desktop
// (XDG autostart), written or removed by the general settings page. It starts the
// program that wrote it, minimized (-m).
#pragma once

#include <string>

namespace kalvo {

// $XDG_CONFIG_HOME/autostart/kalvo32.desktop when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/autostart/kalvo32.desktop; "" when neither is set.
std::string AutostartEntryPath();

// The entry's text for the program at `executable` (an absolute path): Exec runs it with -m.
std::string AutostartEntryText(const std::string& executable);

// Writes the entry (atomically; the directory is made when missing) when `on`, else removes
// it (a missing entry is fine). false with the reason in *error otherwise.
bool ApplyStartAtLogin(bool on, const std::string& executable, std::string* error);

}  // namespace kalvo
