// Where the calls come from: the local CAPI driver (with the DDE server beside it) or, with
// CallSource set, the DDE server named by DdeServer through the DDE client.
#pragma once

#include <functional>

#include "settings/Settings.h"

namespace kalvo {

class Line;

// Starts the source of the calls the settings choose. `startDde` is the DDE service's
// StartDde (role 1 server, 2 client; its result). Which DDE role was started: 0 none,
// 1 server (the driver is registered), 2 client.
int StartLine(Line& line, const SettingsRecord& settings,
              const std::function<int(int role)>& startDde);

}  // namespace kalvo
