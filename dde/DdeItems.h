// The eight items of the call-data conversation and the names on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalvo {

inline constexpr const char* kDdeService = "Kalvo32.exe";
inline constexpr const char* kDdeTopic = "CallData";
// The network share: the topic a client asks a remote computer's network DDE service for.
inline constexpr const char* kNetDdeShare = "ISDNKalvo$";
inline constexpr const char* kNetDdeService = "NDDE$";

struct DdeItem {
  char Name[15];
  char Value[40];        // items 0..6: NUL-terminated text; StatusInfo: 32-bit LE state
  std::uint32_t Advise;  // server: 1 while a client holds an advise loop on the item
  std::uint32_t Handle;  // non-zero while the item's name handle exists
};

inline constexpr int kDdeItemCount = 8;
enum DdeItemIndex : int {
  kItemTimeDate = 0,
  kItemCalled = 1,
  kItemCallerName = 2,
  kItemType = 3,
  kItemCallerNumber = 4,
  kItemCIPValue = 5,
  kItemCalledNumber = 6,
  kItemStatusInfo = 7,
};

// The names in posting order: a client sees CalledNumber last of a call's items.
inline constexpr const char* kDdeItemNames[kDdeItemCount] = {
    "TimeDate",     "Called",   "CallerName",   "Type",
    "CallerNumber", "CIPValue", "CalledNumber", "StatusInfo"};

// The eight items with their values and flags, in posting order. Each DDE service holds
// its own table; a fresh one has the names and nothing else.
class DdeItemTable {
 public:
  DdeItemTable();
  DdeItem& operator[](int index) { return items_[index]; }
  const DdeItem& operator[](int index) const { return items_[index]; }
  DdeItem* begin() { return items_; }
  DdeItem* end() { return items_ + kDdeItemCount; }
  const DdeItem* begin() const { return items_; }
  const DdeItem* end() const { return items_ + kDdeItemCount; }

 private:
  DdeItem items_[kDdeItemCount] = {};
};

// What a request or an advise carries: the 41 bytes that start at the item's Value
// (the 40 bytes of Value and a zero byte).
inline constexpr std::size_t kDdeDataSize = 41;

// Index of the item called `name` (compared exactly), or -1.
int FindDdeItem(std::string_view name);

}  // namespace kalvo
