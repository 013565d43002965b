// The one table of the settings record: every value of `Settings` once, with its stored
// name, type, limit, range rule, what a missing value gives and its first-run value.
// LoadSettings walks it in its order, SaveSettings in the order of `saveRank`, and
// docs/settings.md is made from it (DescribeSettingsTable; a test keeps the two equal).
// A new value is one row here and one field in `Settings`.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "settings/Settings.h"

namespace kalvo {

enum class SettingType {
  Signed,    // a DWORD read into an int
  Unsigned,  // a DWORD read into an unsigned
  Text,      // a text into a char buffer of `limit` bytes
  Secret,    // a text as Text, written only when set and else removed from the store
  Widths,    // a text "%d,%d,..." of `limit` numbers into an int array
};

// What a value that is absent from an existing store gives.
enum class WhenMissing {
  Unchanged,  // the field keeps its value
  Empty,      // a text becomes empty
  Default,    // the field becomes `missing` (set before reading, so the value is kept too)
};

// A rule applied right after the value is read; its text is in DescribeSettingsTable.
enum class SettingRule {
  None,
  MsnList,           // the MSN list follows NumberOfMSN (created the first time)
  ColumnWidths,      // fewer than 8 read: the 8th is 135; first seven all 0: the fallback
  NamesWindowSize,   // NamesWidth or NamesHeight 0: 600 × 340
  SearchWindowSize,  // SearchWidth or SearchHeight 0: 600 × 340
  SearchColumns,     // column 1, 2 or 3 is 0: the default widths
  BeepInProgramDir,  // empty: ProgramDirectory + "Beep.wav"
};

inline constexpr int kMaxWidths = 9;
// The largest text buffer of `Settings`.
inline constexpr std::size_t kMaxTextBytes = 260;
// ColumnWidth when its first seven widths are all 0.
inline constexpr int kFallbackColumnWidths[8] = {65, 60, 166, 100, 166, 30, 135, 135};

struct SettingRow {
  const char* name;   // the stored name
  const char* field;  // the field of `Settings`, for the documentation
  SettingType type;
  std::size_t offset;  // of the field inside `Settings`
  std::size_t limit;   // Text: buffer bytes; Widths: numbers
  // Range rule: a value read outside min..max becomes `fallback` (no rule when min > max).
  int min, max, fallback;
  WhenMissing whenMissing;
  int missing[kMaxWidths];  // Default: the value (Widths: `limit` numbers)
  bool hasFirstRun;         // the first run sets `firstRun`; else the field is unchanged
  int firstRun[kMaxWidths];
  SettingRule rule;
  int saveRank;         // position in the order SaveSettings writes (gaps leave room)
  const char* meaning;  // what the value means, for the documentation
};

// The rows, in the order LoadSettings reads them.
std::span<const SettingRow> SettingsTable();

// The values of one MSN entry n (from 1), stored under names formed with n.
enum class MsnValueType {
  Flag,    // a DWORD 0/1 into an int; missing: 0
  Joined,  // "Number|Text|SoundFile" into the three texts; missing: unchanged; written
           // cut to `limit` - 1 characters
  Text,    // a text into a buffer of `limit` bytes; missing: empty
};

struct MsnValueRow {
  const char* format;  // the stored name, "%d" standing for n
  const char* field;   // the field of `MsnEntry`, for the documentation
  MsnValueType type;
  std::size_t offset;  // of the field inside `MsnEntry` (Joined: of Number)
  std::size_t limit;
  const char* meaning;
};

// The rows, in the order LoadMsnEntries reads and SaveSettings writes them.
std::span<const MsnValueRow> MsnValueTable();

// The tables of docs/settings.md (Markdown, one row per value, in loading order).
std::string DescribeSettingsTable();
std::string DescribeMsnValueTable();

inline int* IntField(MsnEntry& e, const MsnValueRow& row) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(&e) + row.offset);
}
inline const int* IntField(const MsnEntry& e, const MsnValueRow& row) {
  return reinterpret_cast<const int*>(reinterpret_cast<const char*>(&e) + row.offset);
}
inline char* TextField(MsnEntry& e, const MsnValueRow& row) {
  return reinterpret_cast<char*>(&e) + row.offset;
}
inline const char* TextField(const MsnEntry& e, const MsnValueRow& row) {
  return reinterpret_cast<const char*>(&e) + row.offset;
}

// The field of `row` inside `s`.
inline int* IntField(Settings& s, const SettingRow& row) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(&s) + row.offset);
}
inline const int* IntField(const Settings& s, const SettingRow& row) {
  return reinterpret_cast<const int*>(reinterpret_cast<const char*>(&s) + row.offset);
}
inline char* TextField(Settings& s, const SettingRow& row) {
  return reinterpret_cast<char*>(&s) + row.offset;
}
inline const char* TextField(const Settings& s, const SettingRow& row) {
  return reinterpret_cast<const char*>(&s) + row.offset;
}

}  // namespace kalvo
