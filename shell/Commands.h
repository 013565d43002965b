// Command logic of the main window that needs no window: the answering-mode buttons and
// the run-time version check.
#pragma once

#include <string>

#include "settings/Settings.h"

namespace kalvo {

// The answering mode after command 138 or 139 toggled it from `current`.
// 138: 0 or 2 -> 1, 1 -> 0. 139: 0 or 1 -> 2, 2 -> 0. Other commands leave it.
int ToggledAnsweringMode(unsigned command, int current);

// Button state of 138/139 for an answering mode and call source: pressed flags and
// whether both are enabled.
struct AnswerButtons {
  bool pressed138 = false;
  bool pressed139 = false;
  bool enabled = true;
};
AnswerButtons AnswerButtonState(int answeringMode, int callSource);

// The monitored MSNs that answering mode `mode` cannot answer for want of an announcement
// (mode 1: AnsageWave, mode 2: AnswerWave), as the status bar names them: their numbers
// joined by ", " (an entry without a number as "MSN<n>"). Empty for any other mode and when
// every monitored MSN has its announcement. A caller's own announcement is not counted:
// only known callers have one.
std::string MsnsWithoutAnnouncement(const SettingsRecord& settings, int mode);

// The message for a run-time library older than the one the program was built with, or
// empty when it is new enough. `language` 0 German, else English.
std::string RuntimeTooOldText(int language, const std::string& library, int foundMajor,
                              int foundMinor, int needMajor, int needMinor);

// The start-up check of the Qt run time against the version the program was built with,
// in two steps as on the platforms the program came from: first major.minor (the
// "common controls" step: an unreadable version or an older one stops the program), then
// the patch level within the same major.minor (the "shell" step). `found` is qVersion().
struct RuntimeCheck {
  int exitCode = 0;          // 0 passed; -1 stop with the box below
  std::string text;          // the box text
  bool titleCaption = true;  // caption: the title text; false: "ISDN Kalvo"
};
RuntimeCheck CheckRuntimeVersion(int language, const char* found, int builtMajor, int builtMinor,
                                 int builtPatch);
// Whether "-m" is the whole command line (argv[1] alone, exactly).
bool StartMinimized(int argc, const char* const* argv);

}  // namespace kalvo

namespace kalvo {
struct CallData;

// Items of the call list's context menu that depend on the focused call: 143 and 144 need
// its message file in the program directory (143 only when that file is not damaged), 142
// and 146 a caller with a number.
struct ContextMenuState {
  bool names142 = false;
  bool play143 = false;
  bool delete144 = false;
  bool launch146 = false;
};
ContextMenuState ContextMenuEnabling(const CallData& call, const std::string& programDirectory,
                                     const std::string& noNumberText);

// The call note on the desktop: creates `directory`/DDMMYYhhmmss.txt holding
// "Date Time CallerName" CR LF CR LF unless it exists. 0 created, 1 existed already,
// -1 not created; *path gets the note's path either way (empty when the date or time of
// the call can't be read).
int WriteCallNoteFile(const CallData& call, const std::string& directory, std::string* path);

}  // namespace kalvo
