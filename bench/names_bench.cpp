// The names lookup with 100,000 entries: the naive design that reads the file for every
// lookup in plain C (the baseline), the program's own full scan, and the in-memory index;
// and loading a 100,000-line journal with every entry (ReadLog -1) against such a names
// file. Figures: docs/performance.md.
//
//   nice -n 19 build/bench/names_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Language.h"
#include "calls/Journal.h"
#include "names/NamesDatabase.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {
namespace {

// The country the names are read in (the setting's default).
constexpr int kOwnCountryCode = Settings{}.OwnCountryCode;

constexpr int kEntries = 100'000;
constexpr int kJournalLines = 100'000;

std::string Digits(std::mt19937& random, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>('0' + random() % 10);
  return s;
}

// A program directory with a names file of kEntries entries (an imported directory:
// whole numbers, and area prefixes that name a town) and a journal of kJournalLines calls,
// half from known numbers, a quarter from numbers only a prefix knows, a quarter unknown.
struct Data {
  std::string directory;
  std::vector<std::string> known;     // numbers of entries
  std::vector<std::string> prefixed;  // numbers that only a prefix entry matches
  std::vector<std::string> unknown;   // numbers that no entry matches

  Data() {
    char templ[] = "/tmp/kalvo-names-bench-XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    directory = std::string(templ) + "/";
    SetProgramDirectory(directory);
    SetLanguageDirectory(std::string(KALVO_SOURCE_DIR) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);

    std::mt19937 random(4711);
    std::string names;
    int prefixes = kEntries / 100;
    for (int i = 0; i < prefixes; ++i) {
      // "09" never starts a whole number below, so these only match as prefixes.
      std::string area = "09" + Digits(random, 3);
      names += Format("%s|Town %d|X|-||||\r\n", area.c_str(), i);
      prefixed.push_back(area + Digits(random, 6));
    }
    for (int i = prefixes; i < kEntries; ++i) {
      std::string number = "0" + Digits(random, 1 + random() % 8) + Digits(random, 7);
      if (number.compare(0, 2, "09") == 0) number[1] = '8';
      names += Format("%s|Caller %d|X|-|/home/u/ring%d.wav||||\r\n", number.c_str(), i, i % 7);
      known.push_back(number);
    }
    for (int i = 0; i < 1000; ++i) unknown.push_back("1" + Digits(random, 10));
    WriteAged(Paths().NamesPath, names);

    std::string journal = JournalHeader();
    CallData call;
    for (int i = 0; i < kJournalLines; ++i) {
      ClearCallData(call);
      FormatInto(call.Date, sizeof call.Date, "%02d.%02d.2000", 1 + i % 28, 1 + i / 28 % 12);
      FormatInto(call.Time, sizeof call.Time, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
      CopyText(call.Called, "Office");
      int kind = static_cast<int>(random() % 4);
      const std::string& number = kind < 2    ? known[random() % known.size()]
                                  : kind == 2 ? prefixed[random() % prefixed.size()]
                                              : unknown[random() % unknown.size()];
      CopyText(call.CallerNumber, number);
      CopyText(call.Type, "Telephony");
      journal += FormatJournalEntry(call);
    }
    WriteAged(Paths().JournalPath, journal);
  }

  ~Data() {
    std::remove(Paths().NamesPath.c_str());
    std::remove(Paths().JournalPath.c_str());
    std::remove(Paths().ErrorLogPath.c_str());
    ::rmdir(directory.c_str());
  }

  // Writes a file and dates it a minute back: an unchanged file, as one the user edited
  // some time ago.
  static void WriteAged(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
    std::fclose(f);
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::abort();
  }
};

Data& TheData() {
  static Data data;
  return data;
}

// The numbers looked up: known, prefixed and unknown, mixed.
const std::string& Number(std::size_t i) {
  Data& d = TheData();
  switch (i % 4) {
    case 0:
    case 1:
      return d.known[(i * 7919) % d.known.size()];
    case 2:
      return d.prefixed[(i * 104729) % d.prefixed.size()];
    default:
      return d.unknown[i % d.unknown.size()];
  }
}

void BM_LookupFullScan(benchmark::State& state) {
  TheData();
  std::size_t i = 0;
  char name[100];
  NameEntry entry = NewNameEntry();
  for (auto _ : state) {
    int result = LookupNameByScan(Paths().NamesPath, Number(i++), kOwnCountryCode, name,
                                  sizeof name, &entry);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupFullScan)->Unit(benchmark::kMillisecond);

// The naive design the index is measured against: for every lookup, open the file and read
// it line by line in plain C, comparing each line's number field (up to the first '|') with
// the start of the number and keeping the name of the longest match. No parsing of the other
// fields, no C++ strings.
int NaiveLookup(const char* path, const char* number, char* name, std::size_t nameSize) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  char line[256];
  std::size_t best = 0;
  const std::size_t numberLength = std::strlen(number);
  int result = -1;
  while (std::fgets(line, sizeof line, f)) {
    const char* bar = std::strchr(line, '|');
    if (!bar) continue;
    const std::size_t length = static_cast<std::size_t>(bar - line);
    if (length == 0 || length <= best || length > numberLength) continue;
    if (std::memcmp(line, number, length) != 0) continue;
    best = length;
    result = length == numberLength ? 0 : 1;
    const char* nameStart = bar + 1;
    const char* nameEnd = std::strchr(nameStart, '|');
    std::size_t n =
        nameEnd ? static_cast<std::size_t>(nameEnd - nameStart) : std::strlen(nameStart);
    if (n >= nameSize) n = nameSize - 1;
    std::memcpy(name, nameStart, n);
    name[n] = 0;
  }
  std::fclose(f);
  return result;
}

void BM_LookupNaiveScan(benchmark::State& state) {
  TheData();
  std::size_t i = 0;
  char name[100];
  for (auto _ : state) {
    int result = NaiveLookup(Paths().NamesPath.c_str(), Number(i++).c_str(), name, sizeof name);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupNaiveScan)->Unit(benchmark::kMillisecond);

void BM_LookupIndex(benchmark::State& state) {
  TheData();
  ResetNamesIndex();
  char name[100];
  NameEntry entry = NewNameEntry();
  benchmark::DoNotOptimize(
      LookupName("0", kOwnCountryCode, name, &entry));  // the first lookup builds it
  std::size_t i = 0;
  for (auto _ : state) {
    int result = LookupName(Number(i++), kOwnCountryCode, name, &entry);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupIndex)->Unit(benchmark::kMicrosecond);

// The first lookup after the file changed: the index is built again.
void BM_LookupAfterChange(benchmark::State& state) {
  TheData();
  char name[100];
  NameEntry entry = NewNameEntry();
  for (auto _ : state) {
    ResetNamesIndex();
    int result = LookupName(Number(0), kOwnCountryCode, name, &entry);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_LookupAfterChange)->Unit(benchmark::kMillisecond);

// The call list filled from the whole journal, each line's caller looked up.
void BM_LoadJournal(benchmark::State& state) {
  TheData();
  ResetNamesIndex();
  long named = 0;
  for (auto _ : state) {
    long entries = 0;
    LoadJournalEntries(-1, kOwnCountryCode, [&](const CallData& call) {
      ++entries;
      named += call.CallerName[0] != '0' && call.CallerName[0] != '1';
    });
    if (entries != kJournalLines) state.SkipWithError("not every journal line was loaded");
  }
  state.counters["lines"] = kJournalLines;
  benchmark::DoNotOptimize(named);
}
BENCHMARK(BM_LoadJournal)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kalvo
