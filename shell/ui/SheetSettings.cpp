#include "shell/ui/SheetSettings.h"

#include <cassert>

namespace kalvo::sheet {

namespace {
SettingsRecord* gWindowSettings = nullptr;
}  // namespace

SettingsRecord* SetWindowSettings(SettingsRecord* record) {
  SettingsRecord* before = gWindowSettings;
  gWindowSettings = record;
  return before;
}

SettingsRecord& Record() {
  // Every window belongs to a program whose record was named before the window was made.
  assert(gWindowSettings != nullptr);
  return *gWindowSettings;
}

}  // namespace kalvo::sheet
