// The one place where the windows reach the settings: the record, the MSN list and the
// operations that move them between memory and the store. Every sheet page and every
// window of the shell goes through these, so a change of how the settings are held is a
// change here alone.
#pragma once

#include <algorithm>
#include <vector>

#include "settings/Settings.h"

namespace kalvo::sheet {

// The record of the program these windows belong to: the main window names it when it is
// made; tests that open a window without one name theirs.
// Returns the record named before.
SettingsRecord* SetWindowSettings(SettingsRecord* record);
SettingsRecord& Record();
inline Settings& Values() {
  return Record().values;
}
inline std::vector<MsnEntry>& Msns() {
  return Record().msnList;
}
// The entry a page edits, or null when the list is shorter (never past its end).
inline MsnEntry* Msn(int index) {
  std::vector<MsnEntry>& list = Msns();
  return index >= 0 && static_cast<std::size_t>(index) < list.size()
             ? &list[static_cast<std::size_t>(index)]
             : nullptr;
}
inline int MsnCount() {
  const auto n = std::min<std::size_t>(Values().NumberOfMSN, Msns().size());
  return static_cast<int>(n);
}
inline void Reload() {
  LoadSettings(Record());
}
inline void Save() {
  SaveSettings(Record());
}
inline int Resize(int count) {
  return ResizeMsnList(Record(), count);
}
// Caption and toolbar follow what a page changed.
inline void UpdateCaptionAndButtons() {
  if (SettingsWindow* window = Record().window) window->UpdateCaptionAndButtons();
}

}  // namespace kalvo::sheet
