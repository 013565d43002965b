// The one place where the settings sheets reach the settings: the record, the MSN list and
// the operations that move them between memory and the store. Every page goes through
// these, so a change of how the settings are held is a change here alone.
#pragma once

#include <algorithm>
#include <vector>

#include "settings/Settings.h"

namespace kalvo::sheet {

inline Settings& Values() {
  return gSettings;
}
inline std::vector<MsnEntry>& Msns() {
  return gMsnList;
}
// The entry a page edits, or null when the list is shorter (never past its end).
inline MsnEntry* Msn(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < gMsnList.size()
             ? &gMsnList[static_cast<std::size_t>(index)]
             : nullptr;
}
inline int MsnCount() {
  const auto n = std::min<std::size_t>(gSettings.NumberOfMSN, gMsnList.size());
  return static_cast<int>(n);
}
inline void Reload() {
  LoadSettings();
}
inline void Save() {
  SaveSettings();
}
inline int Resize(int count) {
  return ResizeMsnList(count);
}

}  // namespace kalvo::sheet
