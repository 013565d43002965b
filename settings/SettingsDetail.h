// Helpers shared by the load and save code of the settings; not for other subsystems.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/SettingsStore.h"
#include "settings/Settings.h"

namespace kalvo {

inline constexpr int kMaxMsnEntries = 99;  // the highest n ever stored under "MSN%d"
inline constexpr std::size_t kWidthTextLimit = 188;
inline constexpr std::size_t kMsnTextLimit = 260;
inline constexpr std::size_t kMsnJoinedSize = 188;  // the joined "MSN%d" holds 187 characters
// The share password in clear, as earlier versions kept it (at most 63 bytes): replaced by
// its key (SharePasswordKey) when loading, removed by every save.
inline constexpr const char* kClearSharePasswordName = "SharePassword";
inline constexpr std::size_t kClearSharePasswordSize = 64;

// Replaces `list` by `count` zeroed entries. false when the memory cannot be had; `list`
// is then unchanged.
[[nodiscard]] bool AllocateMsnList(std::vector<MsnEntry>& list, std::size_t count) noexcept;

// Test seam: allocations of more than `entries` entries fail as an exhausted heap would.
// Negative: no limit.
void SetMsnListAllocationLimit(long entries);

// "memory allocation error" / "ERROR".
void ShowAllocationError();

// What had just happened to the store when its report is looked at.
enum class StoreEvent {
  LoadFailed,   // no key could be read: the first-run values are used
  Closed,       // an operation ended; a damaged file may have been kept aside
  WriteFailed,  // Close could not write the file
};

// Writes a line to the error log about what the store reported (an unreadable or damaged
// file, a damaged file kept aside, a failed write), once per distinct report.
void ReportStoreProblem(const SettingsStore& store, StoreEvent event);

// Parses up to `count` comma-separated numbers into widths[0..), stopping at the first
// that is not there; returns how many were parsed. The others keep their values.
int ParseWidths(const char* text, int* widths, int count);

}  // namespace kalvo
