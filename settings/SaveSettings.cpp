#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"
#include "settings/SettingsTable.h"

namespace kalvo {

namespace {

void ShowCreateError() {
  Services().desktop->MessageBox("Error Create new key", "Creating key", BoxIcon::Stop);
}

void WriteInt(SettingsStore& store, const char* name, int value) {
  (void)store.WriteDword(name, static_cast<std::uint32_t>(value));
}

void WriteValue(SettingsStore& store, const SettingRow& row, const Settings& s) {
  switch (row.type) {
    case SettingType::Signed:
    case SettingType::Unsigned:
      WriteInt(store, row.name, *IntField(s, row));
      break;
    case SettingType::Text:
      (void)store.WriteString(row.name, TextField(s, row));
      break;
    case SettingType::Secret:
      if (TextField(s, row)[0] != '\0') {
        (void)store.WriteString(row.name, TextField(s, row));
      } else {
        (void)store.DeleteValue(row.name);
      }
      break;
    case SettingType::Widths: {
      // "%d,%d,...": at most 9 numbers of 11 characters and their commas fit 188 bytes.
      std::string text;
      const int* w = IntField(s, row);
      for (std::size_t i = 0; i < row.limit; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(w[i]);
      }
      char cut[kWidthTextLimit];
      CopyText(cut, text);
      (void)store.WriteString(row.name, cut);
      break;
    }
  }
}

void WriteMsnEntry(SettingsStore& store, int n, const MsnEntry& e) {
  for (const MsnValueRow& row : MsnValueTable()) {
    char name[32];
    FormatInto(name, sizeof name, row.format, n);
    switch (row.type) {
      case MsnValueType::Flag:
        WriteInt(store, name, *IntField(e, row));
        break;
      case MsnValueType::Joined: {
        // Longer joins are cut, as the value has never held more.
        char joined[kMsnJoinedSize];
        FormatInto(joined, std::min(row.limit, sizeof joined), "%s|%s|%s", e.Number, e.Text,
                   e.SoundFile);
        (void)store.WriteString(name, joined);
        break;
      }
      case MsnValueType::Text:
        (void)store.WriteString(name, TextField(e, row));
        break;
    }
  }
}

}  // namespace

void SaveSettings(const SettingsRecord& record) {
  const Settings& s = record.values;
  const std::vector<MsnEntry>& msnList = record.msnList;
  SettingsStore store;
  if (store.Create() != 0) {
    ShowCreateError();
    ReportStoreProblem(store, StoreEvent::WriteFailed);
    return;
  }
  // The values in the order of their save ranks; the MSN entries follow their count.
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : SettingsTable()) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const SettingRow* a, const SettingRow* b) {
    return a->saveRank < b->saveRank;
  });
  for (const SettingRow* row : rows) {
    WriteValue(store, *row, s);
    if (row->rule != SettingRule::MsnList) continue;
    for (unsigned n = 1; n <= s.NumberOfMSN && n <= msnList.size(); ++n) {
      WriteMsnEntry(store, static_cast<int>(n), msnList[n - 1]);
    }
  }

  // A share password in clear, as earlier versions kept it, never survives a save.
  (void)store.DeleteValue(kClearSharePasswordName);

  if (store.Close() != 0) {
    // Nothing of this save reached the file; the old store is as it was.
    ShowCreateError();
    ReportStoreProblem(store, StoreEvent::WriteFailed);
    return;
  }
  ReportStoreProblem(store, StoreEvent::Closed);
}

}  // namespace kalvo
