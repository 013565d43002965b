/*
 * Fills each table slot with its wire name, and maps a wire name back to its item index.
 */
#include "dde/DdeItems.h"

#include <cstring>

namespace kalvo {

DdeItemTable::DdeItemTable() {
  // Copying at most 14 bytes into the zeroed Name leaves its last byte zero, so every name stays
  // NUL-terminated.
  for (int i = 0; i < kDdeItemCount; ++i)
    std::strncpy(items_[i].Name, kDdeItemNames[i], sizeof items_[i].Name - 1);
}

int FindDdeItem(std::string_view name) {
  for (int i = 0; i < kDdeItemCount; ++i)
    if (name == kDdeItemNames[i]) return i;
  return -1;
}

}  // namespace kalvo
