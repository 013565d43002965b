// Measures the real kalvo32 against the virtual exchange kalvo-line, from outside, and prints
// the figures of docs/performance.md ("The line and the call list, from outside"):
//
//   - CONNECT_IND -> ALERT_REQ: the time from the exchange writing a call's CONNECT_IND to it
//     reading the program's ALERT_REQ for that PLCI (kalvo-line --trace-us), over 200 calls
//     placed at uneven intervals of 37 to 59 ms; median, p99 and maximum;
//   - calls per second without a call lost: bursts of calls at rising rates (each call with
//     its own caller number, ringing --ring seconds), every call looked for in the journal;
//     the highest rate at which all of them arrived, with an empty journal and with a journal
//     of 100,000 lines (and a names file of 100,000 entries);
//   - with each journal: the start-up to the window showing the full list (with the long
//     journal also as the median of five more starts; the program's start to its first
//     screenshot, KALVO_SCREENSHOT_AFTER=0, which is taken when the event
//     loop first runs, after the list was filled), the peak and steady memory (VmHWM / VmRSS
//     of /proc) once the list is shown, and the program's CPU time per call at 10 calls a
//     second, less its idle CPU time over as long (both from the threads' schedstat), once
//     with the window shown and once started minimized and kept so (nothing drawn).
//
// Build and run (release build, as the other benchmarks):
//
//   cmake --build build --target line_bench kalvo32 kalvo-line
//   KALVO_BUILD_DIR=$PWD/build nice -n 19 build/bench/line_bench
//
// Options: --no-latency (skip the 200 calls), --no-rates (skip the search for the highest
// rate), --rows N (journal lines, 100000), --ring S (ring time of the calls placed in the
// rate search and the CPU measurement, 0.05), --seconds S (length of each burst, 3).
// Nothing here is a test: it prints figures and exits 0, or 1 when a program would not start.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/E2e.h"

namespace {

using namespace kalvo::e2e;
using Clock = std::chrono::steady_clock;

struct Options {
  bool latency = true, throughput = true;
  int rows = 100000;
  double ring = 0.05;
  double seconds = 3;
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Settings() {
  return Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
                Dword("ReadLog", -1)});
}

// CPU time of a process in nanoseconds: the first field of /proc/PID/task/TID/schedstat
// summed over its threads (a clock tick of /proc/PID/stat is 10 ms, too coarse per call).
long long CpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long long total = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  closedir(dir);
  return total;
}

// A "VmHWM:" / "VmRSS:" value of /proc/PID/status in kB.
long long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size());
  return -1;
}

// The caller numbers in the journal (third field of each entry line, trimmed).
std::set<std::string> JournalNumbers(const Sandbox& box) {
  std::set<std::string> numbers;
  const std::vector<std::string> lines = Lines(box.Journal());
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::size_t a = lines[i].find('\t');
    if (a == std::string::npos) continue;
    std::size_t b = lines[i].find('\t', a + 1);
    if (b == std::string::npos) continue;
    std::size_t c = lines[i].find('\t', b + 1);
    std::string field =
        lines[i].substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    numbers.insert(field);
  }
  return numbers;
}

bool Journalled(const std::set<std::string>& numbers, const std::string& digits) {
  // The program may put a "0" before a national number.
  return numbers.count(digits) || numbers.count("0" + digits);
}

// A journal of `rows` calls and a names file of as many entries, for the long-list runs.
void WriteLongFiles(const Sandbox& box, int rows) {
  std::string names;
  names.reserve(static_cast<std::size_t>(rows) * 48);
  char line[160];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line, "0301%07d|Caller %d of the long list|X|-||||\r\n", i, i);
    names += line;
  }
  box.WriteNames(names);
  std::string journal =
      "Date        \tCalled MSN                         \tCaller                             "
      "\tService\tMessage\r\n" +
      std::string(102, '-') + "\r\n";
  journal.reserve(static_cast<std::size_t>(rows) * 110);
  for (int i = 0; i < rows; ++i) {
    // Oldest first, one call a minute from 1 January 2020 on.
    const int minute = i;
    const int day = minute / 1440;
    std::snprintf(line, sizeof line,
                  "%02d.%02d.%04d  %02d:%02d:%02d\t%-35s\t0301%07d%24s\t%s\t\r\n", 1 + day % 28,
                  1 + day / 28 % 12, 2020 + day / 336, minute / 60 % 24, minute % 60, 0, "Office",
                  i, "", "Telephony");
    journal += line;
  }
  WriteFile(box.JournalPath(), journal);
}

// Latency of the program's ALERT_REQ after the exchange's CONNECT_IND, in ms. An ALERT_REQ
// belongs to the latest CONNECT_IND of its PLCI (kalvo-line hands a PLCI out again once its
// call is over, and a call the program had no position for is never alerted, so an older
// CONNECT_IND must not stay waiting for a later call's ALERT_REQ). An ALERT_REQ that comes
// after its call's DISCONNECT_IND still counts: a late reaction is what this measures.
std::vector<double> AlertLatencies(const std::string& trace) {
  std::map<std::string, long long> connectAt;  // PLCI -> time (us) of its latest CONNECT_IND
  std::vector<double> latencies;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    long long us = 0;
    std::string direction, name;
    if (!(words >> us >> direction >> name)) continue;
    const std::size_t addr = line.find(" addr=");
    if (addr == std::string::npos) continue;
    const std::string plci = line.substr(addr + 6, line.find(' ', addr + 6) - addr - 6);
    if (direction == "<-" && name == "CONNECT_IND") connectAt[plci] = us;
    if (direction == "->" && name == "ALERT_REQ") {
      const auto at = connectAt.find(plci);
      if (at == connectAt.end()) continue;
      latencies.push_back(static_cast<double>(us - at->second) / 1000.0);
      connectAt.erase(at);
    }
  }
  return latencies;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t i =
      std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct Run {
  Sandbox box;
  Exchange line{box};
  Program kalvo{box};
};

bool StartRun(Run& run, const std::vector<std::string>& lineOptions) {
  if (!run.line.Start(lineOptions)) {
    std::fprintf(stderr, "kalvo-line did not start:\n%s\n", run.line.Output().c_str());
    return false;
  }
  run.box.WriteSettings(Settings());
  return true;
}

bool StartProgram(Run& run, const std::vector<std::string>& env = {}) {
  if (!run.kalvo.Start(env)) {
    std::fprintf(stderr, "kalvo32 did not start:\n%s\n", run.kalvo.Output().c_str());
    return false;
  }
  if (!run.line.WaitForEvent("listen appl=", 1, 60000)) {
    std::fprintf(stderr, "kalvo32 did not listen:\n%s\n", run.line.Events().c_str());
    return false;
  }
  return true;
}

void SleepUntil(Clock::time_point t) {
  std::this_thread::sleep_until(t);
}

int MeasureLatency() {
  Run run;
  if (!StartRun(run, {"--trace-us"}) || !StartProgram(run)) return 1;
  const int calls = 200;
  Clock::time_point at = Clock::now();
  for (int i = 0; i < calls; ++i) {
    at += std::chrono::milliseconds(37 + (i * 7) % 23);
    SleepUntil(at);
    char command[128];
    std::snprintf(command, sizeof command, "call called=4711 calling=55%06d ring=%.3f", i, 0.3);
    run.line.Command(command);
  }
  WaitFor([&] { return run.line.Command("status").find("calls=none") != std::string::npos; },
          20000);
  const std::vector<double> l = AlertLatencies(ReadFile(run.line.TracePath()));
  std::printf(
      "CONNECT_IND -> ALERT_REQ over %zu of %d calls: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
      l.size(), calls, Percentile(l, 0.5), Percentile(l, 0.99),
      l.empty() ? -1.0 : *std::max_element(l.begin(), l.end()));
  run.kalvo.Stop();
  run.line.Stop();
  return 0;
}

// Places `count` calls at `rate` a second; the number of them missing from the journal.
int Burst(Run& run, int rate, int count, double ring, int series) {
  std::vector<std::string> numbers;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    SleepUntil(start + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / rate));
    char digits[32];
    std::snprintf(digits, sizeof digits, "7%02d%03d%04d", series % 100, rate % 1000, i);
    numbers.push_back(digits);
    char command[128];
    std::snprintf(command, sizeof command, "call called=4711 calling=%s ring=%.3f", digits, ring);
    run.line.Command(command);
  }
  WaitFor([&] { return run.line.Command("status").find("calls=none") != std::string::npos; },
          30000);
  int missing = count;
  // The journal lines may trail the calls; give them a few seconds once the line is idle.
  WaitFor(
      [&] {
        const std::set<std::string> found = JournalNumbers(run.box);
        missing = 0;
        for (const std::string& n : numbers) missing += Journalled(found, n) ? 0 : 1;
        return missing == 0;
      },
      5000, 100);
  return missing;
}

// CPU time per call at 10 calls a second, less what the program spends idle over as long;
// printed.
void CpuPerCall(Run& run, pid_t pid, const Options& o, const std::string& what) {
  const long long idle0 = CpuNs(pid);
  const Clock::time_point i0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long long idle1 = CpuNs(pid);
  const double idleSeconds = Ms(Clock::now() - i0) / 1000.0;
  const int calls = 100;
  const long long busy0 = CpuNs(pid);
  const Clock::time_point b0 = Clock::now();
  const int lost = Burst(run, 10, calls, o.ring, 99);
  const double burstSeconds = Ms(Clock::now() - b0) / 1000.0;
  const long long busy1 = CpuNs(pid);
  const double idleNsPerSecond = static_cast<double>(idle1 - idle0) / idleSeconds;
  const double cpuMs =
      (static_cast<double>(busy1 - busy0) - idleNsPerSecond * burstSeconds) / 1e6 / calls;
  std::printf(
      "CPU per call, %s (%d calls at 10/s, idle CPU taken off): %.2f ms (idle %.1f ms/s)%s\n",
      what.c_str(), calls, cpuMs, idleNsPerSecond / 1e6, lost ? " (calls were lost)" : "");
}

// The same with the window minimized from the start and kept so (Minimize -1): what a call
// costs without any drawing.
int CpuPerCallMinimized(const Options& o, bool longList) {
  Run run;
  if (!run.line.Start({"--ring", "1"})) return 1;
  run.box.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
             Dword("ReadLog", -1), Dword("Minimize", -1)}));
  if (longList) WriteLongFiles(run.box, o.rows);
  // The line is listened on before the journal is read: the idle time is measured only once
  // the list is filled (the first screenshot is taken then), or it would count the loading.
  const std::string shot = run.box.Root() + "start.png";
  if (!run.kalvo.Start({"KALVO_SCREENSHOT=" + shot, "KALVO_SCREENSHOT_AFTER=0"}, {"-m"}) ||
      !run.line.WaitForEvent("listen appl=", 1, 60000)) {
    std::fprintf(stderr, "kalvo32 -m did not start:\n%s\n", run.kalvo.Output().c_str());
    return 1;
  }
  struct stat st {};
  WaitFor([&] { return stat(shot.c_str(), &st) == 0 && st.st_size > 0; }, 60000, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  CpuPerCall(
      run, run.kalvo.Pid(), o,
      std::string(longList ? "journal of " + std::to_string(o.rows) + " lines" : "empty journal") +
          ", window minimized");
  run.kalvo.Stop();
  run.line.Stop();
  return 0;
}

// Start-up to the full list, five times: the median and every run.
int MeasureStartUp(const Options& o) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    Run run;
    if (!StartRun(run, {"--ring", "1"})) return 1;
    WriteLongFiles(run.box, o.rows);
    const std::string shot = run.box.Root() + "start.png";
    const Clock::time_point t0 = Clock::now();
    if (!StartProgram(run, {"KALVO_SCREENSHOT=" + shot, "KALVO_SCREENSHOT_AFTER=0"})) return 1;
    struct stat st {};
    WaitFor([&] { return stat(shot.c_str(), &st) == 0 && st.st_size > 0; }, 60000, 2);
    times.push_back(Ms(Clock::now() - t0));
    run.kalvo.Stop();
    run.line.Stop();
  }
  std::string all;
  for (double t : times) all += " " + std::to_string(static_cast<int>(t + 0.5));
  std::printf(
      "start-up to the full list (%d lines x %d names), median of 5: %.0f ms (runs:%s ms)\n",
      o.rows, o.rows, Percentile(times, 0.5), all.c_str());
  return 0;
}

int MeasureThroughput(const Options& o, bool longList) {
  Run run;
  if (!StartRun(run, {"--ring", "1"})) return 1;
  if (longList) WriteLongFiles(run.box, o.rows);
  const std::string shot = run.box.Root() + "start.png";
  const Clock::time_point t0 = Clock::now();
  if (!StartProgram(run, {"KALVO_SCREENSHOT=" + shot, "KALVO_SCREENSHOT_AFTER=0"})) return 1;
  const pid_t pid = run.kalvo.Pid();
  const std::string whatText =
      longList ? "journal of " + std::to_string(o.rows) + " lines" : "empty journal";
  const char* what = whatText.c_str();
  {
    struct stat st {};
    WaitFor([&] { return stat(shot.c_str(), &st) == 0 && st.st_size > 0; }, 60000, 2);
    const double startMs = Ms(Clock::now() - t0);
    // The screenshot is written when the event loop first runs; memory once it settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long hwm = StatusKb(pid, "VmHWM:"), rss = StatusKb(pid, "VmRSS:");
    if (longList) {
      std::printf("start-up to the full list (%d lines x %d names): %.0f ms\n", o.rows, o.rows,
                  startMs);
    } else {
      std::printf("start-up to the window, empty journal: %.0f ms\n", startMs);
    }
    std::printf("memory with the list shown, %s: peak %.1f MB, steady %.1f MB, peak/steady %.2f\n",
                what, static_cast<double>(hwm) / 1024, static_cast<double>(rss) / 1024,
                rss > 0 ? static_cast<double>(hwm) / static_cast<double>(rss) : 0.0);
    CpuPerCall(run, pid, o, what);
  }
  if (!o.throughput) {
    run.kalvo.Stop();
    run.line.Stop();
    return 0;
  }
  const int rates[] = {10, 20, 35, 50, 70, 100, 140, 200, 280};
  int best = 0;
  int series = 0;
  for (int rate : rates) {
    const int count = std::max(30, static_cast<int>(rate * o.seconds));
    const int missing = Burst(run, rate, count, o.ring, ++series);
    std::printf("  %s: %d calls at %d/s: %d not journalled\n", what, count, rate, missing);
    std::fflush(stdout);
    if (missing > 0) break;
    best = rate;
  }
  std::printf("calls per second without a call lost, %s: %d%s\n", what, best,
              best == rates[std::size(rates) - 1] ? " (the highest rate tried)" : "");
  run.kalvo.Stop();
  run.line.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-rates") {
      o.throughput = false;
    } else if (a == "--no-latency") {
      o.latency = false;
    } else if (a == "--rows" && i + 1 < argc) {
      o.rows = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--ring" && i + 1 < argc) {
      o.ring = std::atof(argv[++i]);
    } else if (a == "--seconds" && i + 1 < argc) {
      o.seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: line_bench [--no-latency] [--no-rates] [--rows N] [--ring S] "
                   "[--seconds S]\n(KALVO_BUILD_DIR must name the build directory)\n");
      return 2;
    }
  }
  if (!std::getenv("KALVO_BUILD_DIR")) {
    std::fprintf(stderr, "KALVO_BUILD_DIR must name the build directory\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (o.latency && MeasureLatency() != 0) return 1;
  if (MeasureThroughput(o, false) != 0) return 1;
  if (MeasureThroughput(o, true) != 0) return 1;
  if (CpuPerCallMinimized(o, false) != 0) return 1;
  if (CpuPerCallMinimized(o, true) != 0) return 1;
  if (MeasureStartUp(o) != 0) return 1;
  return 0;
}
