// The per-MSN values: entry n (from 1) is stored under names formed with n.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Text.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"

namespace kalvo {

namespace {

// The eight stored values of one entry, as formats of n.
constexpr const char* kMsnValueFormats[] = {
    "MSN%dCheck",      "MSN%dLog",        "MSN%dDde",        "MSN%dOnlyNumbers",
    "MSN%d",           "MSN%dAnsageWave", "MSN%dAnswerWave", "MSN%dNoNumAnsageWave",
};

struct NameOf {
  char text[32];
  NameOf(const char* format, int n) { FormatInto(text, sizeof text, format, n); }
};

void ReadFlag(const SettingsStore& store, const char* format, int n, int* field) {
  *field = 0;
  std::uint32_t v;
  if (store.ReadDword(NameOf(format, n).text, &v) == 0) *field = static_cast<int>(v);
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

void LoadMsnEntries(int count) {
  if (count < 0) return;
  SettingsStore store;
  if (store.OpenForReading() != 0) return;
  int readable = std::min<int>(count, static_cast<int>(gMsnList.size()));
  for (int n = 1; n <= readable; ++n) {
    MsnEntry& entry = gMsnList[static_cast<std::size_t>(n - 1)];
    ReadFlag(store, "MSN%dCheck", n, &entry.Check);
    ReadFlag(store, "MSN%dLog", n, &entry.Log);
    ReadFlag(store, "MSN%dOnlyNumbers", n, &entry.OnlyNumbers);
    ReadFlag(store, "MSN%dDde", n, &entry.Dde);
    char joined[kMsnTextLimit];
    if (store.ReadString(NameOf("MSN%d", n).text, joined, sizeof joined) == 0) {
      SplitMsnText(joined, entry);
    }
    (void)store.ReadString(NameOf("MSN%dAnsageWave", n).text, entry.AnsageWave,
                           sizeof entry.AnsageWave);
    (void)store.ReadString(NameOf("MSN%dAnswerWave", n).text, entry.AnswerWave,
                           sizeof entry.AnswerWave);
    (void)store.ReadString(NameOf("MSN%dNoNumAnsageWave", n).text, entry.NoNumAnsageWave,
                           sizeof entry.NoNumAnsageWave);
  }
  (void)store.Close();
  ReportStoreProblem(store, StoreEvent::Closed);

  // Entries beyond the count are gone for good; their values must not come back when the
  // count is raised again.
  if (store.OpenForWriting() != 0) return;
  for (int n = count + 1; n <= kMaxMsnEntries; ++n) {
    for (const char* format : kMsnValueFormats) (void)store.DeleteValue(NameOf(format, n).text);
  }
  if (store.Close() != 0) {
    ReportStoreProblem(store, StoreEvent::WriteFailed);
  } else {
    ReportStoreProblem(store, StoreEvent::Closed);
  }
}

int ResizeMsnList(int newCount) {
  if (newCount < 0) return -1;
  if (!AllocateMsnList(gMsnList, static_cast<std::size_t>(newCount))) {
    ShowAllocationError();
    return -1;
  }
  LoadMsnEntries(newCount);
  gSettings.NumberOfMSN = static_cast<unsigned>(newCount);
  return 0;
}

}  // namespace kalvo
