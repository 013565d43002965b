/*
 * Implements the harness declared in the header: helpers for files, text and polling, then
 * Sandbox, Process, Exchange and Program. A Sandbox builds a temporary directory tree and the
 * environment each child gets. Process wraps posix_spawn and waitpid and caches the exit code,
 * with -2 meaning started but not yet reaped. Exchange and Program each own a Process, start it
 * with the sandbox's environment, then poll for files the child creates before reporting success.
 * Exchange::Start must come before Program::Start, since it writes the .capi20rc that points
 * libcapi20 at the exchange's port, and it holds a machine-wide id range through a lock file until
 * the Exchange is destroyed.
 */
#include "tests/e2e/support/E2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kalvo::e2e {
namespace {

// The steady clock keeps deadlines unaffected by changes to the wall clock.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Errors are ignored; a missing directory shows up later when a program fails to use it. chmod
// sets the mode exactly, which create_directories leaves to the umask.
void MakeDir(const std::string& path, mode_t mode = 0755) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  chmod(path.c_str(), mode);
}

// Application ids are unique per machine (libcapi20 keeps them in a table shared by every
// process), so each running exchange takes one of 63 ranges of 16 ids, reserved with a lock
// file that the system releases when the holder ends, whatever way it ends.
constexpr int kIdRanges = 63;
constexpr int kIdsPerRange = 16;

// Returns the locked descriptor and stores the range number, or -1 once 200 passes over all 63
// files, with 100 ms sleeps between them (about 20 seconds), found none free. The range stays
// reserved only while the descriptor is open.
int ReserveIdRange(int* range) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/kalvo-e2e-ids-" +
                    std::to_string(getuid());
  // A directory per user keeps users apart; failure because it already exists is expected.
  mkdir(dir.c_str(), 0700);
  // Start at a point that differs between processes, so parallel tests rarely contend.
  int start = static_cast<int>(getpid() % kIdRanges);
  for (int attempt = 0; attempt < 200; ++attempt) {
    for (int i = 0; i < kIdRanges; ++i) {
      int r = (start + i) % kIdRanges;
      std::string path = dir + "/range-" + std::to_string(r);
      // O_CLOEXEC keeps the descriptor, and with it the lock, out of spawned programs.
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      // LOCK_NB makes a range held by another process fail at once, so the next one is tried.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        *range = r;
        return fd;
      }
      close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

// The part before the first '='; an entry without '=' is its own name.
std::string EnvName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

// An empty KALVO_BUILD_DIR counts as unset and falls back to the current directory.
std::string ProgramPath(const std::string& name) {
  const char* build = std::getenv("KALVO_BUILD_DIR");
  std::string dir = build && *build ? build : ".";
  return dir + "/bin/" + name;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
  const std::int64_t end = NowMs() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    if (NowMs() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives "", the same as an empty one.
  if (!in) return "";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream state is checked after writing, so failing to open or to write throws.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// A trailing newline adds no empty last line: "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives
// {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

int Count(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int n = 0;
  // Matches do not overlap: Count("aaaa", "aa") is 2.
  for (std::size_t p = text.find(needle); p != std::string::npos;
       p = text.find(needle, p + needle.size()))
    ++n;
  return n;
}

std::string Dword(const std::string& name, long long value) {
  char hex[16];
  // The value is cut to 32 bits and written as eight lowercase hex digits: 26 gives "0000001a".
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(value));
  return "\"" + name + "\"=dword:" + hex;
}

std::string Text(const std::string& name, const std::string& value) {
  std::string escaped;
  for (char c : value) {
    // Backslash and double quote get a backslash before them, as the value is written between
    // quotes.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return "\"" + name + "\"=\"" + escaped + "\"";
}

std::string MonitoredMsn(int n, const std::string& number, const std::string& text) {
  const std::string msn = "MSN" + std::to_string(n);
  // Example: MonitoredMsn(1, "4711") gives "MSN1"="4711||", "MSN1Check"=dword:00000001 and
  // "MSN1Log"=dword:00000001, joined by CR LF.
  return Text(msn, number + "|" + text + "|") + "\r\n" + Dword(msn + "Check", 1) + "\r\n" +
         Dword(msn + "Log", 1);
}

std::string Store(const std::vector<std::string>& valueLines) {
  // CR LF line ends throughout; the text ends with a blank line after the last value.
  std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n";
  for (const std::string& line : valueLines) text += line + "\r\n";
  return text + "\r\n";
}

std::string Store(std::initializer_list<std::string> valueLines) {
  return Store(std::vector<std::string>(valueLines));
}

// ---- Sandbox ----

Sandbox::Sandbox() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kalvo-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so tmpl holds the created name
  // afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl + "/";
  MakeDir(Home());
  MakeDir(KalvoHome());
  MakeDir(ConfigHome() + "Morvane Software");
  MakeDir(RuntimeDir(), 0700);
  MakeDir(LineDir());
  MakeDir(root_ + "data");
}

Sandbox::~Sandbox() {
  // A non-empty KALVO_E2E_KEEP leaves the directory in place for inspection and prints its path.
  if (const char* keep = std::getenv("KALVO_E2E_KEEP"); keep && *keep) {
    std::fprintf(stderr, "e2e: kept %s\n", root_.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void Sandbox::WriteSettings(const std::string& storeText) const {
  WriteFile(StorePath(), storeText);
}

void Sandbox::WriteNames(const std::string& text) const {
  WriteFile(NamesPath(), text);
}

void Sandbox::PointCapiAt(int port) const {
  // libcapi20 drops the last character of every line: the file must end with a newline.
  WriteFile(Home() + ".capi20rc",
            "REMOTE fritzbox 127.0.0.1 " + std::to_string(port) + "\nTRACELEVEL 0\n");
}

// The map holds the latest entry for each name while order keeps the order names were first seen,
// so a replaced variable stays at its original place and erased names are skipped when the result
// is built.
std::vector<std::string> Sandbox::Environment(const std::vector<std::string>& extra) const {
  std::map<std::string, std::string> env;
  std::vector<std::string> order;
  auto set = [&](const std::string& entry) {
    std::string name = EnvName(entry);
    if (!env.count(name)) order.push_back(name);
    env[name] = entry;
  };
  for (char** e = environ; *e; ++e) set(*e);
  for (const char* drop :
       {"KALVO_CAPI_LIBRARY", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
    env.erase(drop);
  set("HOME=" + Home());
  set("KALVO_HOME=" + KalvoHome());
  set("XDG_CONFIG_HOME=" + ConfigHome());
  set("XDG_DATA_HOME=" + root_ + "data");
  set("XDG_RUNTIME_DIR=" + RuntimeDir());
  set("QT_QPA_PLATFORM=offscreen");
  set("KALVO_UNATTENDED=" + BoxLogPath());
  set("TZ=UTC");
  for (const std::string& entry : extra) {
    // Example: "KALVO_X=" has size 8 and a name of length 7, so KALVO_X is removed; "KALVO_X=0" is
    // set.
    if (entry.size() == EnvName(entry).size() + 1 && entry.back() == '=') {
      env.erase(EnvName(entry));
    } else {
      set(entry);
    }
  }
  std::vector<std::string> result;
  for (const std::string& name : order)
    if (env.count(name)) result.push_back(env[name]);
  return result;
}

// ---- Process ----

Process::~Process() {
  // -2 means not yet reaped; a still-running child is killed and waited for.
  if (pid_ > 0 && exitCode_ == -2) Stop(SIGKILL, 5000);
}

bool Process::Spawn(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const std::string& outputPath,
                    const std::string& workingDirectory) {
  // The pointers point into argv and environment, which outlive the posix_spawn call below.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null; output is appended to outputPath and standard error is
  // duplicated onto it, so both streams of every run collect in one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A clean signal state: the test runner's ignored signals must not leak into the child.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // args[0] is used as a path with no PATH search, so argv[0] must name the file itself.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  pid_ = pid;
  exitCode_ = -2;
  return true;
}

// Example: ended by SIGTERM (15) gives 143; any other status leaves exitCode_ as it was.
void Process::Reap(int status) {
  if (WIFEXITED(status)) {
    // Exit codes are 8 bits: -1 arrives as 255.
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128 + WTERMSIG(status);
  }
}

int Process::ExitCode() {
  // -1 when nothing was ever spawned.
  if (pid_ <= 0) return -1;
  if (exitCode_ != -2) return exitCode_;
  int status = 0;
  // WNOHANG returns at once while the child runs; after reaping, the cached code is used and
  // waitpid is not called again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return exitCode_;
}

bool Process::Running() {
  return pid_ > 0 && ExitCode() == -2;
}

int Process::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  // Polls every 10 ms; exitCode_ is still -2 if the process outlived the limit.
  WaitFor([&] { return ExitCode() != -2; }, timeoutMs, 10);
  return exitCode_;
}

int Process::Stop(int signal, int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (ExitCode() != -2) return exitCode_;
  kill(pid_, signal);
  // After the limit, SIGKILL and a blocking waitpid reap the process before returning.
  if (Wait(timeoutMs) == -2) {
    kill(pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) Reap(status);
  }
  return exitCode_;
}

// ---- Exchange ----

Exchange::Exchange(Sandbox& sandbox)
    : sandbox_(sandbox),
      dir_(sandbox.LineDir()),
      outputPath_(sandbox.Root() + "kalvo-line.out"),
      controlPath_(sandbox.Root() + "line.sock") {}

Exchange::~Exchange() {
  // The lock descriptor is closed after the child was stopped, so the id range is released only
  // once the exchange has ended.
  if (process_.Running()) Stop();
  if (idLockFd_ >= 0) close(idLockFd_);
}

bool Exchange::Start(const std::vector<std::string>& options, const std::string& script) {
  int range = 0;
  // The range is reserved once per Exchange and kept across restarts. Example: range 4 gives ids
  // 4*16+1 to 4*16+16, that is 65-80.
  if (idLockFd_ < 0) idLockFd_ = ReserveIdRange(&range);
  if (idLockFd_ < 0) return false;
  const std::string portFile = dir_ + "port";
  // The old port file is removed so the wait below sees only the one this run writes.
  std::remove(portFile.c_str());
  std::vector<std::string> argv = {ProgramPath("kalvo-line"),
                                   "--no-stdin",
                                   "--port-file",
                                   portFile,
                                   "--control",
                                   controlPath_,
                                   "--events",
                                   EventsPath(),
                                   "--trace",
                                   TracePath(),
                                   "--record-dir",
                                   dir_,
                                   "--appl-ids",
                                   std::to_string(range * kIdsPerRange + 1) + "-" +
                                       std::to_string(range * kIdsPerRange + kIdsPerRange)};
  if (!script.empty()) {
    WriteFile(dir_ + "script.txt", script);
    argv.push_back("--script");
    argv.push_back(dir_ + "script.txt");
  }
  // Test options are appended after the defaults, so a test's --appl-ids follows the reserved
  // range in the arguments.
  argv.insert(argv.end(), options.begin(), options.end());
  if (!process_.Spawn(argv, sandbox_.Environment(), outputPath_, dir_)) return false;
  bool up = WaitFor(
      [&] { return !process_.Running() || (FileExists(portFile) && FileExists(controlPath_)); });
  if (!up || !process_.Running()) return false;
  // atoi gives 0 for an empty or non-numeric file, which the next check rejects.
  port_ = std::atoi(ReadFile(portFile).c_str());
  if (port_ <= 0) return false;
  sandbox_.PointCapiAt(port_);
  return true;
}

std::string Exchange::Command(const std::string& line, int timeoutMs) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "error socket";
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", controlPath_.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "error cannot connect to the control socket";
  }
  // A 100 ms receive timeout lets the loop check its own deadline between recv calls rather than
  // block past timeoutMs.
  timeval tv = {0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request = line + "\n";
  (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  const std::int64_t end = NowMs() + timeoutMs;
  while (answer.find('\n') == std::string::npos && NowMs() < end) {
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // 0 means the exchange closed the connection; a negative result (timeout) retries until the
    // deadline.
    if (n == 0) break;
    if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  std::size_t nl = answer.find('\n');
  // A partial answer without a newline is returned as it is.
  if (nl == std::string::npos) return answer.empty() ? "error no answer" : answer;
  return answer.substr(0, nl);
}

bool Exchange::WaitForEvent(const std::string& text, int count, int timeoutMs) const {
  return WaitFor([&] { return static_cast<int>(EventLines(text).size()) >= count; }, timeoutMs);
}

std::vector<std::string> Exchange::EventLines(const std::string& text) const {
  std::vector<std::string> found;
  for (const std::string& line : Lines(Events())) {
    // Drops the leading "<ms> " time stamp; a line without a space is kept whole.
    std::size_t blank = line.find(' ');
    std::string event = blank == std::string::npos ? line : line.substr(blank + 1);
    if (event.find(text) != std::string::npos) found.push_back(event);
  }
  return found;
}

int Exchange::Stop() {
  if (!process_.Running()) return process_.ExitCode();
  Command("quit", 5000);
  // After "quit", up to 10 s for a clean end, then SIGTERM with the default limit.
  if (process_.Wait(10000) == -2) return process_.Stop(SIGTERM);
  return process_.ExitCode();
}

// ---- Program ----

Program::Program(Sandbox& sandbox)
    : sandbox_(sandbox), outputPath_(sandbox.Root() + "kalvo32.out") {}

Program::~Program() {
  // Up to 10 s after SIGTERM, then Process::Stop uses SIGKILL.
  if (process_.Running()) process_.Stop(SIGTERM, 10000);
}

bool Program::Start(const std::vector<std::string>& extraEnv,
                    const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ProgramPath("kalvo32")};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!process_.Spawn(argv, sandbox_.Environment(extraEnv), outputPath_, sandbox_.Root()))
    return false;
  // The instance lock is taken and the journal created before the main window (and with it
  // the ISDN side) starts.
  const std::string lock = sandbox_.RuntimeDir() + "ISDNKalvo";
  // As in Exchange::Start: stop waiting when the child ends, and fail if it is no longer running.
  return WaitFor([&] {
           return !process_.Running() || (FileExists(lock) && FileExists(sandbox_.JournalPath()));
         }) &&
         process_.Running();
}

bool Program::WaitForJournal(const std::string& text, int timeoutMs) const {
  return WaitForFile(sandbox_.JournalPath(), text, timeoutMs);
}

bool Program::WaitForErrorLog(const std::string& text, int timeoutMs) const {
  return WaitForFile(sandbox_.ErrorLogPath(), text, timeoutMs);
}

bool Program::WaitForBox(const std::string& text, int timeoutMs) const {
  return WaitForFile(sandbox_.BoxLogPath(), text, timeoutMs);
}

bool Program::WaitForFile(const std::string& path, const std::string& text, int timeoutMs) {
  return WaitFor(
      [&] {
        // With empty text, the wait is only for the file to exist.
        if (!FileExists(path)) return false;
        return text.empty() || ReadFile(path).find(text) != std::string::npos;
      },
      timeoutMs);
}

int Program::Stop(int timeoutMs) {
  return process_.Stop(SIGTERM, timeoutMs);
}

}  // namespace kalvo::e2e
