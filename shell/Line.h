// Where the calls come from: the local CAPI driver (with the DDE server beside it) or, with
// CallSource set, the DDE server named by DdeServer through the DDE client.
#pragma once

#include <functional>

#include "settings/Settings.h"

namespace kalvo {

// Starts the source of the calls the settings choose. `startDde` is StartDde of the DDE
// subsystem (role 1 server, 2 client; its result). Which DDE role was started: 0 none,
// 1 server (the driver is registered), 2 client.
int StartLine(const SettingsRecord& settings, const std::function<int(int role)>& startDde);

}  // namespace kalvo
