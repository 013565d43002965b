#include "shell/Line.h"

#include "base/Language.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "dde/Dde.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {
constexpr unsigned kTextDdeClient = 4007;
constexpr unsigned kTextConnectingToServer = 4017;
}  // namespace

int StartLine(const SettingsRecord& settings, const std::function<int(int role)>& startDde) {
  if (settings.values.CallSource == 0) {
    if (StartCAPI() != 1) return 0;
    // The server publishes the calls of the registered driver, whether or not it starts.
    if (startDde) startDde(kDdeServerRole);
    return kDdeServerRole;
  }
  // The controller information belongs to the local driver.
  if (settings.window) settings.window->EnableControllerInfo(false);
  Desktop& desktop = *Services().desktop;
  desktop.SetStatusText(0, String(kTextDdeClient));
  desktop.SetStatusText(1, Format(LoadText(kTextConnectingToServer), settings.values.DdeServer));
  CapiInactive = 1;
  const int r = startDde ? startDde(kDdeClientRole) : 0;
  return r == kDdeClientRole ? kDdeClientRole : 0;
}

}  // namespace kalvo
