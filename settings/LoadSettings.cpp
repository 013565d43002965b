#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ErrorLog.h"
#include "platform/Paths.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"
#include "settings/SettingsTable.h"

namespace kalvo {

namespace {

void Assign(int* dst, const int* src, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dst[i] = src[i];
}

// Creates the MSN list the first time. An existing list keeps its entries; only its length
// follows NumberOfMSN, because every reader walks NumberOfMSN entries of it.
bool EnsureMsnList(SettingsRecord& record) {
  std::vector<MsnEntry>& msnList = record.msnList;
  Settings& settings = record.values;
  if (msnList.empty()) {
    if (!AllocateMsnList(msnList, settings.NumberOfMSN)) {
      ShowAllocationError();
      if (record.window) {
        record.window->EndProgram(0);
      } else {
        std::exit(0);
      }
      return false;
    }
    return true;
  }
  if (msnList.size() != settings.NumberOfMSN) {
    std::vector<MsnEntry> resized;
    if (AllocateMsnList(resized, settings.NumberOfMSN)) {
      std::size_t keep = std::min(resized.size(), msnList.size());
      for (std::size_t i = 0; i < keep; ++i) resized[i] = msnList[i];
      msnList.swap(resized);
    } else {
      settings.NumberOfMSN = static_cast<unsigned>(msnList.size());
    }
  }
  return true;
}

void CheckRange(Settings& s, const SettingRow& row) {
  if (row.min > row.max) return;
  int* field = IntField(s, row);
  if (*field < row.min || *field > row.max) *field = row.fallback;
}

// Reads one value into its field; false when it was not in the store.
bool ReadValue(const SettingsStore& store, const SettingRow& row, Settings& s, int* parsed) {
  switch (row.type) {
    case SettingType::Signed:
    case SettingType::Unsigned: {
      std::uint32_t v;
      if (store.ReadDword(row.name, &v) != 0) return false;
      *IntField(s, row) = static_cast<int>(v);
      return true;
    }
    case SettingType::Text:
    case SettingType::Secret: {
      char* field = TextField(s, row);
      // ReadString clears the buffer when the value is missing: the field then stays as
      // it was only through a copy.
      if (row.whenMissing == WhenMissing::Empty) {
        return store.ReadString(row.name, field, row.limit) == 0;
      }
      char buffer[kMaxTextBytes];
      if (store.ReadString(row.name, buffer, row.limit) != 0) return false;
      CopyText(field, row.limit, buffer);
      return true;
    }
    case SettingType::Widths: {
      char widths[kWidthTextLimit];
      if (store.ReadString(row.name, widths, sizeof widths) != 0) return false;
      *parsed = ParseWidths(widths, IntField(s, row), static_cast<int>(row.limit));
      return true;
    }
  }
  return false;
}

// The rule of a row after its value was read (or was missing). False when loading must
// stop (the MSN list could not be created).
bool ApplyRule(SettingsRecord& record, const SettingRow& row, bool present, int parsed) {
  Settings& s = record.values;
  switch (row.rule) {
    case SettingRule::None:
      break;
    case SettingRule::MsnList:
      return EnsureMsnList(record);
    case SettingRule::ColumnWidths: {
      if (present && parsed < 8) s.ColumnWidth[7] = 135;
      bool firstSevenZero = true;
      for (int i = 0; i < 7; ++i) firstSevenZero = firstSevenZero && s.ColumnWidth[i] == 0;
      if (firstSevenZero) Assign(s.ColumnWidth, kFallbackColumnWidths, 8);
      break;
    }
    case SettingRule::NamesWindowSize:
      if (s.NamesWidth == 0 || s.NamesHeight == 0) {
        s.NamesWidth = 600;
        s.NamesHeight = 340;
      }
      break;
    case SettingRule::SearchWindowSize:
      if (s.SearchWidth == 0 || s.SearchHeight == 0) {
        s.SearchWidth = 600;
        s.SearchHeight = 340;
      }
      break;
    case SettingRule::SearchColumns:
      if (s.SearchColWidth[0] == 0 || s.SearchColWidth[1] == 0 || s.SearchColWidth[2] == 0) {
        Assign(s.SearchColWidth, row.firstRun, 5);
      }
      break;
    case SettingRule::BeepInProgramDir:
      if (s.Beep[0] == '\0') CopyText(s.Beep, Paths().ProgramDirectory + "Beep.wav");
      break;
  }
  return true;
}

// The clear password becomes its key, in memory at once and in the store file, which
// loses the clear value. A store that cannot be written keeps it until the next save.
void ConvertClearSharePassword(SettingsRecord& record, char (&clear)[kClearSharePasswordSize]) {
  std::string error;
  if (clear[0] && !StoreSharePassword(record, clear, &error)) {
    CopyText(record.values.SharePasswordKey, DeriveShareKeyText(clear));
    WriteErrorLog("Settings: the share password could not be replaced by its key in the store: %s",
                  error.c_str());
  }
  if (!clear[0]) {
    // An empty value is no password; it only goes from the file.
    SettingsStore store;
    if (store.OpenForWriting() == 0) {
      (void)store.DeleteValue(kClearSharePasswordName);
      (void)store.Close();
    }
  }
  explicit_bzero(clear, sizeof clear);
}

void ApplyFirstRunValues(SettingsRecord& record) {
  Settings& s = record.values;
  for (const SettingRow& row : SettingsTable()) {
    if (row.hasFirstRun) Assign(IntField(s, row), row.firstRun, row.limit);
    if (row.rule == SettingRule::MsnList) {
      CheckRange(s, row);
      if (!EnsureMsnList(record)) return;
      for (MsnEntry& entry : record.msnList) {
        entry.Check = 0;
        entry.Log = 0;
        entry.Dde = 0;
      }
    }
  }
  if (record.window) record.window->ResetAnswerButtons();
}

}  // namespace

void LoadSettings(SettingsRecord& record) {
  Settings& s = record.values;
  SettingsStore store;
  if (store.OpenForReading() != 0) {
    ReportStoreProblem(store, StoreEvent::LoadFailed);
    ApplyFirstRunValues(record);
    return;
  }

  for (const SettingRow& row : SettingsTable()) {
    int parsed = 0;
    const bool present = ReadValue(store, row, s, &parsed);
    if (!present && row.whenMissing == WhenMissing::Default) {
      Assign(IntField(s, row), row.missing, row.limit);
    }
    CheckRange(s, row);
    if (!ApplyRule(record, row, present, parsed)) return;
  }
  // Earlier versions kept the share password in clear: it is replaced by its key right
  // after loading.
  char clearPassword[kClearSharePasswordSize] = {};
  const bool clearFound =
      store.ReadString(kClearSharePasswordName, clearPassword, sizeof clearPassword) == 0;
  (void)store.Close();
  if (clearFound) ConvertClearSharePassword(record, clearPassword);

  // What the window and the other subsystems derive from the values just read.
  LoadMsnEntries(record, static_cast<int>(s.NumberOfMSN));
  if (record.window) record.window->UpdateCaptionAndButtons();
  // Only the Windows 95 family (PlatformCode 2) keeps the network share in a registry
  // of its own; here the DDE side opens the share while NetworkDDE is on.
  if (record.window) record.window->EnableControllerInfo(s.CallSource == 0);
}

}  // namespace kalvo
