#include <cstdint>

#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"

namespace kalvo {

namespace {

void ShowCreateError() {
  Services().desktop->MessageBox("Error Create new key", "Creating key", BoxIcon::Stop);
}

void WriteInt(SettingsStore& store, const char* name, int value) {
  (void)store.WriteDword(name, static_cast<std::uint32_t>(value));
}

void WriteMsnEntry(SettingsStore& store, int n, const MsnEntry& e) {
  char name[32];
  auto named = [&](const char* format) {
    FormatInto(name, sizeof name, format, n);
    return name;
  };
  WriteInt(store, named("MSN%dCheck"), e.Check);
  WriteInt(store, named("MSN%dLog"), e.Log);
  WriteInt(store, named("MSN%dOnlyNumbers"), e.OnlyNumbers);
  WriteInt(store, named("MSN%dDde"), e.Dde);
  // Longer joins are cut to 187 characters, the most the value has ever held.
  char joined[kMsnJoinedSize];
  FormatInto(joined, sizeof joined, "%s|%s|%s", e.Number, e.Text, e.SoundFile);
  (void)store.WriteString(named("MSN%d"), joined);
  (void)store.WriteString(named("MSN%dAnsageWave"), e.AnsageWave);
  (void)store.WriteString(named("MSN%dAnswerWave"), e.AnswerWave);
  (void)store.WriteString(named("MSN%dNoNumAnsageWave"), e.NoNumAnsageWave);
}

}  // namespace

void SaveSettings() {
  const Settings& s = gSettings;
  SettingsStore store;
  if (store.Create() != 0) {
    ShowCreateError();
    ReportStoreProblem(store, StoreEvent::WriteFailed);
    return;
  }
  WriteInt(store, "Minimize", s.Minimize);
  WriteInt(store, "LastPosX", s.LastPosX);
  WriteInt(store, "LastPosY", s.LastPosY);
  WriteInt(store, "WindowWidth", s.WindowWidth);
  WriteInt(store, "WindowHeight", s.WindowHeight);
  WriteInt(store, "FontSize", s.FontSize);
  (void)store.WriteDword("NumberOfMSN", s.NumberOfMSN);
  for (unsigned n = 1; n <= s.NumberOfMSN && n <= gMsnList.size(); ++n) {
    WriteMsnEntry(store, static_cast<int>(n), gMsnList[n - 1]);
  }
  WriteInt(store, "ReadLog", s.ReadLog);
  char text[kWidthTextLimit];
  const int* w = s.ColumnWidth;
  FormatInto(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", w[0], w[1], w[2], w[3], w[4], w[5],
             w[6], w[7]);
  (void)store.WriteString("ColumnWidth", text);
  WriteInt(store, "Doublette", s.Doublette);
  WriteInt(store, "CallSource", s.CallSource);
  (void)store.WriteString("DDE-Server", s.DdeServer);
  if (s.SharePasswordKey[0])
    (void)store.WriteString("SharePasswordKey", s.SharePasswordKey);
  else
    (void)store.DeleteValue("SharePasswordKey");
  // A password in clear, as earlier versions kept it, never survives a save.
  (void)store.DeleteValue("SharePassword");
  WriteInt(store, "NetworkDDE", s.NetworkDDE);
  WriteInt(store, "Leading Zero", s.LeadingZero);
  WriteInt(store, "LineStatus", s.LineStatus);
  WriteInt(store, "StatusBeep", s.StatusBeep);
  WriteInt(store, "Language", s.Language);
  w = s.NameColWidth;
  FormatInto(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d", w[0], w[1], w[2], w[3], w[4],
             w[5], w[6], w[7], w[8]);
  (void)store.WriteString("NameColWidth", text);
  WriteInt(store, "NamesWidth", s.NamesWidth);
  WriteInt(store, "NamesHeight", s.NamesHeight);
  WriteInt(store, "SearchWidth", s.SearchWidth);
  WriteInt(store, "SearchHeight", s.SearchHeight);
  (void)store.WriteString("KlicktelPath", s.KlicktelPath);
  (void)store.WriteString("DinfoPath", s.DinfoPath);
  WriteInt(store, "CDSearchType", s.CDSearchType);
  WriteInt(store, "SearchOnCall", s.SearchOnCall);
  (void)store.WriteString("CallPrgExe", s.CallPrgExe);
  (void)store.WriteString("CallPrgPar", s.CallPrgPar);
  (void)store.WriteString("EntryPrgExe", s.EntryPrgExe);
  (void)store.WriteString("EntryPrgPar", s.EntryPrgPar);
  WriteInt(store, "AnsweringMachine", s.AnsweringMachine);
  (void)store.WriteString("Absage", s.Absage);
  (void)store.WriteString("Beep", s.Beep);
  WriteInt(store, "MaxAnswerTime", s.MaxAnswerTime);
  WriteInt(store, "TimeToAnswer", s.TimeToAnswer);
  WriteInt(store, "KalvoVolume", s.KalvoVolume);
  WriteInt(store, "KlickTelOrder", s.KlickTelOrder);
  w = s.SearchColWidth;
  FormatInto(text, sizeof text, "%d,%d,%d,%d,%d", w[0], w[1], w[2], w[3], w[4]);
  (void)store.WriteString("SearchColWidth", text);
  WriteInt(store, "ScrollLed", s.ScrollLed);

  if (store.Close() != 0) {
    // Nothing of this save reached the file; the old store is as it was.
    ShowCreateError();
    ReportStoreProblem(store, StoreEvent::WriteFailed);
    return;
  }
  ReportStoreProblem(store, StoreEvent::Closed);
}

}  // namespace kalvo
