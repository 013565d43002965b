// Reading a settings store file that holds 100,000 values (the program's own and a great
// many others): the time must grow with the number of values, not with its square. The
// benchmark runs 10^3, 10^4 and 10^5 values so the growth can be read off. Figures:
// docs/performance.md.
//
//   nice -n 19 build/bench/settings_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SettingsStore.h"
#include "platform/StoreFile.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {
namespace {

std::string StoreText(int values) {
  std::string text = "REGEDIT4\r\n\r\n[" + std::string(kStoreKeyPath) + "]\r\n";
  for (int i = 0; i < values; ++i) {
    text += i % 2 ? Format("\"Value%d\"=dword:%08x\r\n", i, i)
                  : Format("\"Value%d\"=\"text %d\"\r\n", i, i);
  }
  // The program's own values last, so every look-up passes all others in a plain scan.
  text += "\"WindowWidth\"=dword:00000258\r\n\"DDE-Server\"=\"host\"\r\n";
  return text;
}

void BM_ParseStoreFile(benchmark::State& state) {
  const std::string text = StoreText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    StoreFileContent content = ParseStoreFile(text);
    benchmark::DoNotOptimize(content.values.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseStoreFile)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_LoadSettings(benchmark::State& state) {
  char templ[] = "/tmp/kalvo-settings-bench-XXXXXX";
  int fd = mkstemp(templ);
  if (fd < 0) std::abort();
  const std::string text = StoreText(static_cast<int>(state.range(0)));
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  SetSettingsStorePath(templ);
  SettingsRecord record;
  for (auto _ : state) {
    LoadSettings(record);
    benchmark::DoNotOptimize(record.values.WindowWidth);
  }
  state.SetComplexityN(state.range(0));
  SetSettingsStorePath("");
  std::remove(templ);
}
BENCHMARK(BM_LoadSettings)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace kalvo
