#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calls/ErrorLog.h"
#include "platform/Paths.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"

namespace kalvo {

namespace {

constexpr int kFirstRunColumnWidth[8] = {65, 60, 112, 100, 110, 30, 95, 135};
constexpr int kFallbackColumnWidth[8] = {65, 60, 166, 100, 166, 30, 135, 135};
constexpr int kFirstRunNameColWidth[9] = {65, 60, 166, 100, 166, 30, 135, 135, 135};
constexpr int kMissingNameColWidth[9] = {100, 80, 35, 65, 100, 100, 100, 100, 100};
constexpr int kDefaultSearchColWidth[5] = {95, 75, 85, 135, 110};

template <std::size_t N>
void Assign(int (&dst)[N], const int (&src)[N]) {
  for (std::size_t i = 0; i < N; ++i) dst[i] = src[i];
}

// A DWORD into a signed field; a missing value leaves the field as it was.
void ReadInt(const SettingsStore& store, const char* name, int* field) {
  std::uint32_t v;
  if (store.ReadDword(name, &v) == 0) *field = static_cast<int>(v);
}

// A text into a field that keeps its value when the text is missing.
template <std::size_t N>
bool ReadTextKeep(const SettingsStore& store, const char* name, char (&field)[N]) {
  char buffer[N];
  if (store.ReadString(name, buffer, N) != 0) return false;
  CopyText(field, buffer);
  return true;
}

// A text into a field that is cleared first: missing means empty.
template <std::size_t N>
void ReadTextClear(const SettingsStore& store, const char* name, char (&field)[N]) {
  (void)store.ReadString(name, field, N);
}

void CheckNumberOfMsn() {
  if (gSettings.NumberOfMSN < 1 || gSettings.NumberOfMSN > kMaxMsnEntries) {
    gSettings.NumberOfMSN = 3;
  }
}

// Creates gMsnList the first time. An existing list keeps its entries; only its length
// follows NumberOfMSN, because every reader walks NumberOfMSN entries of it.
bool EnsureMsnList() {
  if (gMsnList.empty()) {
    if (!AllocateMsnList(gMsnList, gSettings.NumberOfMSN)) {
      ShowAllocationError();
      if (gSettingsHooks.EndProgram) {
        gSettingsHooks.EndProgram(0);
      } else {
        std::exit(0);
      }
      return false;
    }
    return true;
  }
  if (gMsnList.size() != gSettings.NumberOfMSN) {
    std::vector<MsnEntry> resized;
    if (AllocateMsnList(resized, gSettings.NumberOfMSN)) {
      std::size_t keep = std::min(resized.size(), gMsnList.size());
      for (std::size_t i = 0; i < keep; ++i) resized[i] = gMsnList[i];
      gMsnList.swap(resized);
    } else {
      gSettings.NumberOfMSN = static_cast<unsigned>(gMsnList.size());
    }
  }
  return true;
}

void ApplyFirstRunValues() {
  Settings& s = gSettings;
  s.LastPosX = 0;
  s.LastPosY = 0;
  s.WindowWidth = 600;
  s.WindowHeight = 345;
  s.Minimize = 5;
  s.ReadLog = -1;
  s.FontSize = 11;
  CheckNumberOfMsn();
  if (!EnsureMsnList()) return;
  for (MsnEntry& entry : gMsnList) {
    entry.Check = 0;
    entry.Log = 0;
    entry.Dde = 0;
  }
  s.LeadingZero = 1;
  Assign(s.ColumnWidth, kFirstRunColumnWidth);
  Assign(s.NameColWidth, kFirstRunNameColWidth);
  Assign(s.SearchColWidth, kDefaultSearchColWidth);
  s.NamesWidth = s.SearchWidth = 600;
  s.NamesHeight = s.SearchHeight = 345;
  if (gSettingsHooks.ResetAnswerButtons) gSettingsHooks.ResetAnswerButtons();
}

// The clear password becomes its key, in memory at once and in the store file, which
// loses the clear value. A store that cannot be written keeps it until the next save.
void ConvertClearSharePassword(char (&clear)[64]) {
  std::string error;
  if (clear[0] && !StoreSharePassword(clear, &error)) {
    CopyText(gSettings.SharePasswordKey, DeriveShareKeyText(clear));
    WriteErrorLog("Settings: the share password could not be replaced by its key in the store: %s",
                  error.c_str());
  }
  if (!clear[0]) {
    // An empty value is no password; it only goes from the file.
    SettingsStore store;
    if (store.OpenForWriting() == 0) {
      (void)store.DeleteValue("SharePassword");
      (void)store.Close();
    }
  }
  explicit_bzero(clear, sizeof clear);
}

}  // namespace

void LoadSettings() {
  Settings& s = gSettings;
  SettingsStore store;
  if (store.OpenForReading() != 0) {
    ReportStoreProblem(store, StoreEvent::LoadFailed);
    ApplyFirstRunValues();
    return;
  }

  ReadInt(store, "Minimize", &s.Minimize);
  ReadInt(store, "LastPosX", &s.LastPosX);
  ReadInt(store, "LastPosY", &s.LastPosY);
  ReadInt(store, "WindowWidth", &s.WindowWidth);
  ReadInt(store, "WindowHeight", &s.WindowHeight);
  ReadInt(store, "FontSize", &s.FontSize);
  std::uint32_t count;
  if (store.ReadDword("NumberOfMSN", &count) == 0) s.NumberOfMSN = count;
  CheckNumberOfMsn();
  if (!EnsureMsnList()) return;

  s.ReadLog = 10;
  ReadInt(store, "ReadLog", &s.ReadLog);
  ReadInt(store, "AnsweringMachine", &s.AnsweringMachine);

  char widths[kWidthTextLimit];
  if (store.ReadString("ColumnWidth", widths, sizeof widths) == 0) {
    if (ParseWidths(widths, s.ColumnWidth, 8) < 8) s.ColumnWidth[7] = 135;
  }
  bool firstSevenZero = true;
  for (int i = 0; i < 7; ++i) firstSevenZero = firstSevenZero && s.ColumnWidth[i] == 0;
  if (firstSevenZero) Assign(s.ColumnWidth, kFallbackColumnWidth);

  ReadInt(store, "Doublette", &s.Doublette);
  ReadInt(store, "CallSource", &s.CallSource);
  ReadInt(store, "NetworkDDE", &s.NetworkDDE);
  ReadInt(store, "Leading Zero", &s.LeadingZero);
  ReadTextKeep(store, "DDE-Server", s.DdeServer);
  ReadTextKeep(store, "SharePasswordKey", s.SharePasswordKey);
  // Earlier versions kept the share password in clear (at most 63 bytes): it is replaced
  // by its key right after loading.
  char clearPassword[64] = {};
  const bool clearFound =
      store.ReadString("SharePassword", clearPassword, sizeof clearPassword) == 0;
  ReadInt(store, "LineStatus", &s.LineStatus);
  ReadInt(store, "StatusBeep", &s.StatusBeep);
  ReadInt(store, "Language", &s.Language);
  ReadInt(store, "NamesWidth", &s.NamesWidth);
  ReadInt(store, "NamesHeight", &s.NamesHeight);
  ReadInt(store, "SearchWidth", &s.SearchWidth);
  ReadInt(store, "SearchHeight", &s.SearchHeight);
  ReadInt(store, "KlickTelOrder", &s.KlickTelOrder);
  ReadInt(store, "MaxAnswerTime", &s.MaxAnswerTime);
  if (s.MaxAnswerTime < 1 || s.MaxAnswerTime > 300) s.MaxAnswerTime = 60;
  ReadInt(store, "TimeToAnswer", &s.TimeToAnswer);
  if (s.TimeToAnswer < 0 || s.TimeToAnswer > 45) s.TimeToAnswer = 4;

  if (s.NamesWidth == 0 || s.NamesHeight == 0) {
    s.NamesWidth = 600;
    s.NamesHeight = 340;
  }
  if (s.SearchWidth == 0 || s.SearchHeight == 0) {
    s.SearchWidth = 600;
    s.SearchHeight = 340;
  }

  if (store.ReadString("NameColWidth", widths, sizeof widths) == 0) {
    (void)ParseWidths(widths, s.NameColWidth, 9);
  } else {
    Assign(s.NameColWidth, kMissingNameColWidth);
  }

  if (store.ReadString("SearchColWidth", widths, sizeof widths) == 0) {
    (void)ParseWidths(widths, s.SearchColWidth, 5);
  }
  if (s.SearchColWidth[0] == 0 || s.SearchColWidth[1] == 0 || s.SearchColWidth[2] == 0) {
    Assign(s.SearchColWidth, kDefaultSearchColWidth);
  }

  ReadTextKeep(store, "KlicktelPath", s.KlicktelPath);
  ReadTextKeep(store, "DinfoPath", s.DinfoPath);
  ReadInt(store, "CDSearchType", &s.CDSearchType);
  ReadInt(store, "SearchOnCall", &s.SearchOnCall);
  ReadTextClear(store, "CallPrgExe", s.CallPrgExe);
  ReadTextClear(store, "CallPrgPar", s.CallPrgPar);
  ReadTextClear(store, "EntryPrgExe", s.EntryPrgExe);
  ReadTextClear(store, "EntryPrgPar", s.EntryPrgPar);
  ReadTextClear(store, "Absage", s.Absage);
  ReadTextClear(store, "Beep", s.Beep);
  if (s.Beep[0] == '\0') {
    CopyText(s.Beep, Paths().ProgramDirectory + "Beep.wav");
  }
  ReadInt(store, "KalvoVolume", &s.KalvoVolume);
  ReadInt(store, "ScrollLed", &s.ScrollLed);
  (void)store.Close();
  if (clearFound) ConvertClearSharePassword(clearPassword);

  // What the window and the other subsystems derive from the values just read.
  LoadMsnEntries(static_cast<int>(s.NumberOfMSN));
  if (gSettingsHooks.UpdateCaptionAndButtons) gSettingsHooks.UpdateCaptionAndButtons();
  // Only the Windows 95 family (PlatformCode 2) keeps the network share in a registry
  // of its own; here the DDE side opens the share while NetworkDDE is on.
  if (gSettingsHooks.EnableButton113) gSettingsHooks.EnableButton113(s.CallSource == 0);
}

}  // namespace kalvo
