#include "dde/DdeItems.h"

#include <cstring>

namespace kalvo {

DdeItem DdeItems[kDdeItemCount] = {
    {"TimeDate", {}, 0, 0},     {"Called", {}, 0, 0},       {"CallerName", {}, 0, 0},
    {"Type", {}, 0, 0},         {"CallerNumber", {}, 0, 0}, {"CIPValue", {}, 0, 0},
    {"CalledNumber", {}, 0, 0}, {"StatusInfo", {}, 0, 0},
};

int FindDdeItem(std::string_view name) {
  for (int i = 0; i < kDdeItemCount; ++i)
    if (name == DdeItems[i].Name) return i;
  return -1;
}

void ClearDdeItemValues() {
  for (auto& item : DdeItems) {
    std::memset(item.Value, 0, sizeof item.Value);
    item.Advise = 0;
  }
}

}  // namespace kalvo
