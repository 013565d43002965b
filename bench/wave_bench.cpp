// WaveReader::ReadBlock for the rate classes 8000, 11025, 22050 and 44100 Hz, 8 and 16 bit, mono
// and stereo: the work of one 10 ms tick of the announcement dialog, from the file (in the
// page cache) to 2048 line bytes. Reported as ns_per_line_byte (lower is better); a block
// of 2048 line bytes must be made well within the 256 ms it lasts on the line.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "answering/Wave.h"
#include "platform/Paths.h"

namespace {

std::string TempDirectory() {
  static std::string dir = [] {
    char pattern[] = "/tmp/kalvo-wave-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp") + "/";
  }();
  return dir;
}

void Le(std::vector<unsigned char>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A PCM file of `seconds` of a 440 Hz tone in the given format.
std::string MakeWave(std::uint32_t rate, int bits, int channels, int seconds) {
  const std::string path = TempDirectory() + std::to_string(rate) + "_" + std::to_string(bits) +
                           "_" + std::to_string(channels) + ".wav";
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  const std::uint32_t frames = rate * static_cast<std::uint32_t>(seconds);
  const std::uint32_t dataSize = frames * align;
  std::vector<unsigned char> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Le(b, 36 + dataSize, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Le(b, 16, 4);
  Le(b, 1, 2);
  Le(b, static_cast<std::uint32_t>(channels), 2);
  Le(b, rate, 4);
  Le(b, rate * align, 4);
  Le(b, align, 2);
  Le(b, static_cast<std::uint32_t>(bits), 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Le(b, dataSize, 4);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const double s = std::sin(2 * M_PI * 440.0 * f / rate);
    for (int c = 0; c < channels; ++c) {
      if (bits == 8)
        Le(b, static_cast<std::uint32_t>(128 + 100 * s), 1);
      else
        Le(b, static_cast<std::uint32_t>(static_cast<std::int16_t>(20000 * s)), 2);
    }
  }
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  return path;
}

// CPU time of this thread in nanoseconds: the machine may be shared, so wall time would
// count other programs' work as well.
double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

void BM_ReadWaveBlock(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const int bits = static_cast<int>(state.range(1));
  const int channels = static_cast<int>(state.range(2));
  kalvo::SetProgramDirectory(TempDirectory());  // an error log, if any, goes there
  const std::string path = MakeWave(rate, bits, channels, 8);
  kalvo::WaveReader wave;
  if (!wave.Open(path)) {
    state.SkipWithError("WaveReader::Open failed");
    return;
  }
  std::uint8_t block[2048];
  double lineBytes = 0, cpuNs = 0;
  for (auto _ : state) {
    double start = ThreadCpuNs();
    unsigned n = wave.ReadBlock(block, sizeof block);
    if (n == 0) {
      // The end of the file: start it again outside the measurement.
      state.PauseTiming();
      wave.Close();
      if (!wave.Open(path)) {
        state.SkipWithError("WaveReader::Open failed");
        break;
      }
      state.ResumeTiming();
      start = ThreadCpuNs();
      n = wave.ReadBlock(block, sizeof block);
    }
    cpuNs += ThreadCpuNs() - start;
    benchmark::DoNotOptimize(block);
    lineBytes += n;
  }
  wave.Close();
  std::remove(path.c_str());
  state.counters["ns_per_line_byte"] = lineBytes > 0 ? cpuNs / lineBytes : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(lineBytes));
  state.counters["line_bytes_per_block"] =
      benchmark::Counter(lineBytes, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ReadWaveBlock)
    ->ArgNames({"rate", "bits", "channels"})
    ->ArgsProduct({{8000, 11025, 22050, 44100}, {8, 16}, {1, 2}});

}  // namespace
