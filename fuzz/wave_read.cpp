// Fuzzes the announcement reader with arbitrary file content, as a damaged or hostile WAV
// picked in the settings would give it:
// - the input becomes a file (an in-memory file, opened by its path like any other);
//   `WaveReader::Open` either accepts it (a PCM format with channels and frame size, a non-empty
//   data chunk) or refuses it with one of its own texts, leaving nothing open;
// - an accepted file is read with `WaveReader::ReadBlock` to its end into an exact-size 2048-byte
//   block (a write past it is caught by the sanitizers); no block exceeds it, the reading
//   ends, and after the end it keeps giving 0;
// - no allocation made while opening or reading is larger than the file plus a fixed
//   margin (measured with the sanitizers' allocation hooks where they are present);
// - `ConvertToLine` on the raw bytes gives the same line bytes in place as out of place
//   and never more than one byte per sample.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "answering/Wave.h"
#include "base/ErrorLog.h"
#include "platform/Paths.h"
#include "platform/Services.h"

using namespace kalvo;

// Present when built with the sanitizers; null otherwise (weak).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

constexpr unsigned kBlock = 2048;
// What opening and reading may need besides the file's own bytes (stdio buffer, texts).
constexpr std::size_t kAllocationMargin = 64 * 1024;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Boxes (none are expected: the log is writable) go nowhere.
class QuietDesktop final : public Desktop {
 public:
  int MessageBox(std::string_view, std::string_view, BoxIcon, BoxButtons) override { return 1; }
  void SetStatusText(int, std::string_view) override {}
};

QuietDesktop gDesktop;
int gFileFd = -1;
std::string gFilePath;

volatile bool gWatching = false;
volatile std::size_t gLargest = 0;
void OnMalloc(const volatile void*, std::size_t size) {
  if (gWatching && size > gLargest) gLargest = size;
}
void OnFree(const volatile void*) {}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/wave_read_fuzz.XXXXXX";
  Check(mkdtemp(dir) != nullptr);
  SetProgramDirectory(dir);
  ServiceSet set;
  set.desktop = &gDesktop;
  InstallServices(set);
  gFileFd = memfd_create("wave_read", 0);
  if (gFileFd < 0) {
    // Without memfd: a file in the same private directory.
    gFilePath = std::string(dir) + "/input.wav";
    gFileFd = ::open(gFilePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    Check(gFileFd >= 0);
  } else {
    gFilePath = "/proc/self/fd/" + std::to_string(gFileFd);
  }
  if (__sanitizer_install_malloc_and_free_hooks)
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  std::atexit([] {
    ::unlink(Paths().ErrorLogPath.c_str());
    if (gFilePath.rfind("/proc/", 0) != 0) ::unlink(gFilePath.c_str());
    ::rmdir(Paths().ProgramDirectory.c_str());
  });
}

void ReplaceFile(const std::uint8_t* data, std::size_t size) {
  Check(::ftruncate(gFileFd, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t w = ::pwrite(gFileFd, data + done, size - done, off_t(done));
    Check(w > 0);
    done += std::size_t(w);
  }
}

std::string ReadAndClearLog() {
  std::string text;
  if (std::FILE* f = std::fopen(Paths().ErrorLogPath.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  (void)::truncate(Paths().ErrorLogPath.c_str(), 0);
  return text;
}

// The message of the last entry ("\ndd.mm.yyyy  hh:mm:ss  message").
std::string LastMessage(const std::string& log) {
  const std::size_t line = log.rfind('\n');
  if (line == std::string::npos) return {};
  const std::size_t at = log.find("  ", log.find("  ", line) + 2);
  return at == std::string::npos ? std::string() : log.substr(at + 2);
}

bool IsRefusal(const std::string& m) {
  static const char* const kTexts[] = {"not a wave file", "wave file corrupt", "wrong wave format",
                                       "not a PCM file",  "no WAVE data",      "no data in chunk"};
  for (const char* t : kTexts)
    if (m == t) return true;
  return false;
}

void ReadWholeFile(std::size_t size) {
  gLargest = 0;
  // Every input's refusal is written on its own, not counted as a repeat of the last.
  ResetErrorLogBurst();
  gWatching = true;
  WaveReader wave;
  const int opened = wave.Open(gFilePath);
  gWatching = false;
  const std::string openLog = ReadAndClearLog();
  if (!opened) {
    Check(IsRefusal(LastMessage(openLog)));
    Check(wave.DataSize() == 0);
    std::uint8_t probe[kBlock];
    Check(wave.ReadBlock(probe, kBlock) == 0);
    return;
  }
  Check(openLog.empty());
  const WaveFormat& format = wave.Format();
  Check(format.FormatTag == 1 && format.Channels != 0 && format.BlockAlign != 0);
  Check(wave.DataSize() != 0);

  // Every block consumes at least one byte of the file, so the reading must end within
  // as many blocks as the file has bytes.
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kBlock]);
  std::size_t blocks = 0;
  for (;;) {
    gWatching = true;
    const unsigned n = wave.ReadBlock(out.get(), kBlock);
    gWatching = false;
    Check(n <= kBlock);
    if (n == 0) break;
    Check(++blocks <= size);
  }
  const std::string readLog = ReadAndClearLog();
  // The only complaint reading may make about a file is a block that came out too large.
  if (!readLog.empty()) Check(LastMessage(readLog).rfind("READWAVE: Buffersize ", 0) == 0);
  Check(wave.ReadBlock(out.get(), kBlock) == 0);
  Check(wave.ReadBlock(out.get(), kBlock) == 0);
  wave.Close();
  Check(wave.ReadBlock(out.get(), kBlock) == 0);
  Check(gLargest <= size + kAllocationMargin);
}

void ConvertRaw(const std::uint8_t* data, std::size_t size) {
  const unsigned count = unsigned(std::min<std::size_t>(size, 1u << 16));
  if (count == 0) return;
  for (unsigned rate : {8000u, 11025u}) {
    for (unsigned width : {1u, 2u}) {
      std::vector<std::uint8_t> apart(count + 1);
      std::vector<std::uint8_t> inPlace(data, data + count);
      const unsigned a = ConvertToLine(data, count, rate, width, apart.data());
      const unsigned b = ConvertToLine(inPlace.data(), count, rate, width, inPlace.data());
      Check(a == b);
      Check(a <= count / width);
      Check(std::memcmp(apart.data(), inPlace.data(), a) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  ReplaceFile(data, size);
  ReadWholeFile(size);
  ConvertRaw(data, size);
  return 0;
}
