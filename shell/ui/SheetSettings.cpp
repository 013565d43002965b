#include "shell/ui/SheetSettings.h"

namespace kalvo::sheet {

namespace {
SettingsRecord* gWindowSettings = nullptr;
}  // namespace

void SetWindowSettings(SettingsRecord* record) {
  gWindowSettings = record;
}

SettingsRecord& Record() {
  return gWindowSettings ? *gWindowSettings : ProgramSettingsRecord();
}

}  // namespace kalvo::sheet
