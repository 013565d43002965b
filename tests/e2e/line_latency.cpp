// Measures, from outside, how fast kalvo32 reacts to the line (not a test: run by
// bench/line-latency.sh): CONNECT_IND -> ALERT_REQ over N calls, as kalvo-line's event log
// times them (ms), and kalvo32's idle wakeups (voluntary context switches per second of its
// threads while nothing happens).
//
//   line_latency [calls=200] [idle-seconds=20]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/E2e.h"

using namespace kalvo::e2e;

namespace {

// Voluntary context switches of every thread of `pid`, and of its main thread.
std::pair<long, long> Switches(pid_t pid) {
  long all = 0, main = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task/";
  DIR* d = opendir(dir.c_str());
  if (!d) return {0, 0};
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string status = ReadFile(dir + e->d_name + "/status");
    const std::size_t at = status.find("voluntary_ctxt_switches:");
    if (at == std::string::npos) continue;
    const long n = std::atol(status.c_str() + at + 24);
    all += n;
    if (std::to_string(pid) == e->d_name) main = n;
  }
  closedir(d);
  return {all, main};
}

long long Stamp(const std::string& line) {
  return std::atoll(line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
  Sandbox box;
  Exchange line(box);
  if (!line.Start()) return 2;
  box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711")}));
  Program kalvo(box);
  if (!kalvo.Start()) return 2;
  if (!line.WaitForEvent("listen appl=")) return 2;
  // Let start-up settle, then count wakeups while the line is idle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto before = Switches(kalvo.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const auto after = Switches(kalvo.Pid());
  // Calls one after another, each over before the next (the caller gives up after 0.1 s).
  for (int i = 0; i < calls; ++i) {
    line.Command("call called=4711 calling=0" + std::to_string(5000000 + i) + " cip=1 ring=0.1");
    WaitFor(
        [&] { return line.EventLines("call-end id=" + std::to_string(i + 1) + " ").size() == 1; },
        5000, 5);
  }
  std::map<int, long long> offered, alerted;
  for (const std::string& l : Lines(line.Events())) {
    const std::size_t call = l.find(" call id="), alert = l.find(" alert id=");
    if (call != std::string::npos) offered[std::atoi(l.c_str() + call + 9)] = Stamp(l);
    if (alert != std::string::npos) alerted[std::atoi(l.c_str() + alert + 10)] = Stamp(l);
  }
  std::vector<long long> ms;
  for (const auto& [id, t] : offered)
    if (alerted.count(id)) ms.push_back(alerted[id] - t);
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) {
    return ms.empty() ? -1 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
  };
  std::printf(
      "connect_ind_to_alert_req calls=%d alerted=%zu median_ms=%lld p99_ms=%lld max_ms=%lld\n",
      calls, ms.size(), pct(0.5), pct(0.99), ms.empty() ? -1 : ms.back());
  std::map<long long, int> histogram;
  for (long long v : ms) ++histogram[v];
  std::printf("histogram_ms");
  for (const auto& [v, n] : histogram) std::printf(" %lld:%d", v, n);
  std::printf("\n");
  std::printf("idle_wakeups_per_s all_threads=%.1f main_thread=%.1f over=%ds\n",
              static_cast<double>(after.first - before.first) / idleSeconds,
              static_cast<double>(after.second - before.second) / idleSeconds, idleSeconds);
  kalvo.Stop();
  line.Stop();
  return 0;
}
