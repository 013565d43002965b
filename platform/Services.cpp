/*
 * Supplies the plain service implementations and the global ServiceSet that the program logic
 * reaches through Services(). The defaults are static objects in this file: a system clock, timers
 * that only record which ids are armed and never fire, message boxes printed to stderr with an
 * automatic answer, no sound, and a launcher built on posix_spawn. InstallServices replaces the
 * set member by member and puts a default back for each null pointer, so Services() never hands
 * out a null.
 */
#include "platform/Services.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

extern char** environ;

namespace kalvo {
namespace {

class SystemClock final : public Clock {
 public:
  std::time_t Now() const override { return std::time(nullptr); }
  std::int64_t MonotonicMs() const override {
    using namespace std::chrono;
    // steady_clock is unaffected by changes to the wall clock, so differences between two readings
    // are true intervals.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

class InertTimers final : public Timers {
 public:
  // No callback is kept, so an armed id is recorded but never fires.
  void SetTimer(unsigned id, unsigned, Callback) override { armed_.insert(id); }
  void KillTimer(unsigned id) override { armed_.erase(id); }
  bool IsArmed(unsigned id) const override { return armed_.count(id) != 0; }

 private:
  std::set<unsigned> armed_;
};

class StderrDesktop final : public Desktop {
 public:
  int MessageBox(std::string_view text, std::string_view caption, BoxIcon,
                 BoxButtons buttons) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    // Answers at once without waiting: Yes for YesNo and YesNoCancel, OK for everything else,
    // including OkCancel.
    return buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel ? kIdYes : kIdOk;
  }
  void SetStatusText(int, std::string_view) override {}
};

class NoSound final : public Sound {
 public:
  bool PlayAsync(const std::string&) override { return false; }
  bool IsPlaying() const override { return false; }
  void Stop() override {}
};

class SpawnLauncher final : public ProcessLauncher {
 public:
  bool StartDetached(const std::vector<std::string>& argv, std::string* error) override {
    return StartDetachedIn(argv, std::string(), error);
  }
  bool StartDetachedIn(const std::vector<std::string>& argv, const std::string& workingDirectory,
                       std::string* error) override {
    long pid = 0;
    return StartDetachedPid(argv, workingDirectory, &pid, error);
  }
  bool StartDetachedPid(const std::vector<std::string>& argv, const std::string& workingDirectory,
                        long* startedPid, std::string* error) override {
    *startedPid = 0;
    // An empty argv or an empty program name is refused before any argument array is built.
    if (argv.empty() || argv[0].empty()) {
      if (error) *error = "no program";
      return false;
    }
    std::vector<char*> args;
    // posix_spawn takes non-const char pointers; the strings in argv outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the child in a new session of its own.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty()) {
      // posix_spawn_file_actions_addchdir_np is a GNU extension; the child changes directory
      // before it runs the program.
      posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    pid_t pid = 0;
    // A name without '/' is searched on PATH with posix_spawnp; one with '/' is taken as a path,
    // so "xdg-open" is searched and "./tool" is not.
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                 : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      // The posix_spawn functions return the error number instead of setting errno.
      if (error) *error = std::strerror(rc);
      return false;
    }
    *startedPid = pid;
    // Reap it in the background so it never lingers as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
  }
  bool OpenWithDesktop(const std::string& path) override {
    // With a null error pointer, the reason for a failure is dropped.
    return StartDetached({"xdg-open", path}, nullptr);
  }
};

SystemClock gSystemClock;
InertTimers gInertTimers;
StderrDesktop gStderrDesktop;
NoSound gNoSound;
SpawnLauncher gSpawnLauncher;

ServiceSet Defaults() {
  return {&gSystemClock, &gInertTimers, &gStderrDesktop, &gNoSound, &gSpawnLauncher};
}

// Defined after the default objects in this file, so their addresses are ready when this is
// initialised.
ServiceSet gServices = Defaults();

}  // namespace

ServiceSet& Services() {
  return gServices;
}

ServiceSet InstallServices(const ServiceSet& set) {
  ServiceSet previous = gServices;
  ServiceSet d = Defaults();
  gServices.clock = set.clock ? set.clock : d.clock;
  gServices.timers = set.timers ? set.timers : d.timers;
  gServices.desktop = set.desktop ? set.desktop : d.desktop;
  gServices.sound = set.sound ? set.sound : d.sound;
  gServices.launcher = set.launcher ? set.launcher : d.launcher;
  return previous;
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // localtime_r fills the caller's tm instead of a shared buffer; the tm is zero-initialised
  // beforehand.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace kalvo
