// The router side fuzzed for minutes (not part of the test suite: bench/router-fuzz.sh runs
// it). kalvo-line sends random and mutated indications through the real libcapi20 into the
// driver host, with a well-formed call between every few pieces of junk; at the end kalvo32
// must still run and every well-formed call placed while the line was up must be in the
// journal. Prints the figures recorded in docs/capi-driver.md.
//
//   router_fuzz [seconds=600] [seed=1]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/E2e.h"

using namespace kalvo::e2e;

namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Indications the exchange may send (COMMON-ISDN-API 2.0 command, IND), with plausible
// lengths, then mutated.
std::vector<unsigned char> Indication(std::mt19937& rng) {
  static const unsigned char commands[] = {0x02, 0x03, 0x04, 0x08, 0x82, 0x83, 0x84,
                                           0x86, 0x87, 0x88, 0x80, 0xFF, 0x41};
  std::uniform_int_distribution<int> byte(0, 255);
  const unsigned char command = commands[std::uniform_int_distribution<int>(0, 12)(rng)];
  std::size_t length = std::uniform_int_distribution<int>(8, 64)(rng);
  std::vector<unsigned char> m(length);
  for (auto& b : m) b = static_cast<unsigned char>(byte(rng));
  m[0] = static_cast<unsigned char>(length);
  m[1] = 0;
  m[4] = command;
  m[5] = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? static_cast<unsigned char>(byte(rng))
                                                            : 0x82;
  if (command == 0x86 && length >= 22) {
    // DATA_B3_IND with DataLength kept within 2048 and the block behind it (mostly).
    const unsigned dataLength = std::uniform_int_distribution<unsigned>(0, 2048)(rng);
    m[16] = static_cast<unsigned char>(dataLength);
    m[17] = static_cast<unsigned char>(dataLength >> 8);
    std::size_t behind = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                             ? std::uniform_int_distribution<std::size_t>(0, dataLength)(rng)
                             : dataLength;
    for (std::size_t i = 0; i < behind; ++i) m.push_back(static_cast<unsigned char>(byte(rng)));
  }
  // A few random byte flips, sometimes in the length word.
  for (int flips = std::uniform_int_distribution<int>(0, 3)(rng); flips > 0; --flips)
    m[std::uniform_int_distribution<std::size_t>(0, m.size() - 1)(rng)] =
        static_cast<unsigned char>(byte(rng));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  std::mt19937 rng(seed);
  Sandbox box;
  Exchange line(box);
  if (!line.Start()) {
    std::fprintf(stderr, "kalvo-line did not start: %s\n", line.Output().c_str());
    return 2;
  }
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711")}));
  Program kalvo(box);
  if (!kalvo.Start({"KALVO_LINE_TIMING=retry=200,max=2000"})) {
    std::fprintf(stderr, "kalvo32 did not start: %s\n", kalvo.Output().c_str());
    return 2;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int junk = 0, calls = 0, journalled = 0, notUp = 0, swallowed = 0;
  std::vector<std::string> missing;
  while (std::chrono::steady_clock::now() < end && kalvo.Running()) {
    for (int i = std::uniform_int_distribution<int>(1, 5)(rng); i > 0; --i) {
      std::string command;
      if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
        std::vector<unsigned char> frame(std::uniform_int_distribution<int>(1, 48)(rng));
        for (auto& b : frame) b = static_cast<unsigned char>(rng());
        command = "raw-frame " + Hex(frame);
      } else {
        command = "raw-message " + Hex(Indication(rng));
      }
      line.Command(command, 2000);
      ++junk;
    }
    // A well-formed call once the junk has had its effect (a frame left incomplete counts
    // as a broken stream after 2 s) and the line is (again) registered and listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (!WaitFor(
            [&] {
              return line.Command("status", 2000).find("apps=1 listening=yes") != std::string::npos;
            },
            40000)) {
      ++notUp;
      continue;
    }
    const std::string caller = "0" + std::to_string(1000000 + calls);
    ++calls;
    line.Command("call called=4711 calling=" + caller + " cip=1 ring=1", 2000);
    const int lostBefore = Count(box.ErrorLog(), "line lost");
    if (kalvo.WaitForJournal(caller, 10000)) {
      ++journalled;
    } else if (Count(box.ErrorLog(), "line lost") > lostBefore) {
      ++swallowed;  // the junk's broken stream took it; the loss was noticed and mended
    } else {
      missing.push_back(caller);
    }
  }
  const bool alive = kalvo.Running();
  const std::string log = box.ErrorLog();
  std::printf(
      "seconds=%d seed=%u junk=%d calls=%d journalled=%d lost-with-the-line=%d silently-lost=%zu "
      "line-not-up=%d alive=%s\n",
      seconds, seed, junk, calls, journalled, swallowed, missing.size(), notUp,
      alive ? "yes" : "no");
  std::printf("line-lost=%d line-back=%d host-restarts-by-crash-or-hang=%d error-log-lines=%zu\n",
              Count(log, "line lost"), Count(log, "line back"),
              Count(log, "driver host ended") + Count(log, "did not answer") +
                  Count(log, "broke the protocol"),
              Lines(log).size());
  for (const std::string& m : missing) std::printf("not journalled: %s\n", m.c_str());
  if (std::getenv("ROUTER_FUZZ_VERBOSE")) {
    std::printf("--- error log\n%s\n--- events\n%s\n", log.c_str(), line.Events().c_str());
  }
  const int rc = alive && missing.empty() ? 0 : 1;
  kalvo.Stop();
  line.Stop();
  return rc;
}
