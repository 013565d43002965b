// The per-MSN values: entry n (from 1) is stored under names formed with n.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"
#include "settings/SettingsTable.h"

namespace kalvo {

namespace {

struct NameOf {
  char text[32];
  NameOf(const char* format, int n) { FormatInto(text, sizeof text, format, n); }
};

void ReadFlag(const SettingsStore& store, const char* name, int* field) {
  *field = 0;
  std::uint32_t v;
  if (store.ReadDword(name, &v) == 0) *field = static_cast<int>(v);
}

// "Number|Text|SoundFile": each part ends at the next '|' or the end; a part that is not
// there leaves its field as it was.
void SplitMsnText(std::string_view joined, MsnEntry& entry) {
  std::size_t bar1 = joined.find('|');
  CopyText(entry.Number, joined.substr(0, bar1));
  if (bar1 == std::string_view::npos) return;
  std::string_view rest = joined.substr(bar1 + 1);
  std::size_t bar2 = rest.find('|');
  CopyText(entry.Text, rest.substr(0, bar2));
  if (bar2 == std::string_view::npos) return;
  rest = rest.substr(bar2 + 1);
  CopyText(entry.SoundFile, rest.substr(0, rest.find('|')));
}

}  // namespace

void LoadMsnEntries(SettingsRecord& record, int count) {
  std::vector<MsnEntry>& msnList = record.msnList;
  if (count < 0) return;
  SettingsStore store;
  if (store.OpenForReading() != 0) return;
  int readable = std::min<int>(count, static_cast<int>(msnList.size()));
  for (int n = 1; n <= readable; ++n) {
    MsnEntry& entry = msnList[static_cast<std::size_t>(n - 1)];
    for (const MsnValueRow& row : MsnValueTable()) {
      const NameOf name(row.format, n);
      switch (row.type) {
        case MsnValueType::Flag:
          ReadFlag(store, name.text, IntField(entry, row));
          break;
        case MsnValueType::Joined: {
          char joined[kMsnTextLimit];
          if (store.ReadString(name.text, joined, sizeof joined) == 0) SplitMsnText(joined, entry);
          break;
        }
        case MsnValueType::Text:
          (void)store.ReadString(name.text, TextField(entry, row), row.limit);
          break;
      }
    }
  }
  (void)store.Close();
  ReportStoreProblem(store, StoreEvent::Closed);

  // Entries beyond the count are gone for good; their values must not come back when the
  // count is raised again.
  if (store.OpenForWriting() != 0) return;
  for (int n = count + 1; n <= kMaxMsnEntries; ++n) {
    for (const MsnValueRow& row : MsnValueTable()) {
      (void)store.DeleteValue(NameOf(row.format, n).text);
    }
  }
  if (store.Close() != 0) {
    ReportStoreProblem(store, StoreEvent::WriteFailed);
  } else {
    ReportStoreProblem(store, StoreEvent::Closed);
  }
}

int ResizeMsnList(SettingsRecord& record, int newCount) {
  std::vector<MsnEntry>& msnList = record.msnList;
  if (newCount < 0) return -1;
  if (!AllocateMsnList(msnList, static_cast<std::size_t>(newCount))) {
    ShowAllocationError();
    return -1;
  }
  LoadMsnEntries(record, newCount);
  record.values.NumberOfMSN = static_cast<unsigned>(newCount);
  return 0;
}

}  // namespace kalvo
