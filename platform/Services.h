// The outside world as the program logic sees it: clock, window timers, message boxes and
// status bar, sound, starting programs. The logic calls these through Services(); the
// program installs Qt implementations (platform/qt), tests install fakes (tests/support).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time; local time is derived with localtime_r.
  virtual std::time_t Now() const = 0;
  // Monotonic milliseconds, for intervals.
  virtual std::int64_t MonotonicMs() const = 0;
};

// Window timers kept by number, as the main window's timers are. Setting an id that is
// armed re-arms it. A timer fires repeatedly every `ms` until killed; the callback runs
// on the one program thread.
class Timers {
 public:
  using Callback = std::function<void()>;
  virtual ~Timers() = default;
  virtual void SetTimer(unsigned id, unsigned ms, Callback callback) = 0;
  virtual void KillTimer(unsigned id) = 0;
  virtual bool IsArmed(unsigned id) const = 0;
};

enum class BoxIcon { None, Information, Exclamation, Stop, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
// Answers as the Windows message box gives them.
enum BoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The desktop side the logic reaches: message boxes and the main window's status bar. The
// logic never waits for events itself: every wait is a state with a timer.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows a box and returns the answer. Unattended runs log it and take the default button.
  virtual int MessageBox(std::string_view text, std::string_view caption, BoxIcon icon,
                         BoxButtons buttons = BoxButtons::Ok) = 0;
  // Status bar part 0..3 of the main window.
  virtual void SetStatusText(int part, std::string_view text) = 0;
};

// Plays WAV files asynchronously. No default sound, no queue.
class Sound {
 public:
  virtual ~Sound() = default;
  // false when not started: another sound is still playing, the file is missing or
  // unreadable, or there is no sound device.
  virtual bool PlayAsync(const std::string& path) = 0;
  virtual bool IsPlaying() const = 0;
  virtual void Stop() = 0;
};

// Starts programs and opens files. Never through a shell.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // argv[0] is the program. Detached; true when it started.
  virtual bool StartDetached(const std::vector<std::string>& argv, std::string* error) = 0;
  // The same with the program's working directory (empty: this program's current one).
  // A launcher that cannot set one starts the program where it is.
  virtual bool StartDetachedIn(const std::vector<std::string>& argv,
                               const std::string& workingDirectory, std::string* error) {
    return StartDetached(argv, error);
  }
  // The same, giving the started program's process id in *pid (0 when this launcher
  // cannot tell it).
  virtual bool StartDetachedPid(const std::vector<std::string>& argv,
                                const std::string& workingDirectory, long* pid,
                                std::string* error) {
    *pid = 0;
    return StartDetachedIn(argv, workingDirectory, error);
  }
  // The desktop's opener for a file (xdg-open); false when it could not be asked.
  virtual bool OpenWithDesktop(const std::string& path) = 0;
};

struct ServiceSet {
  Clock* clock = nullptr;
  Timers* timers = nullptr;
  Desktop* desktop = nullptr;
  Sound* sound = nullptr;
  ProcessLauncher* launcher = nullptr;
};

// The installed services. Every pointer is non-null: until something is installed, plain
// implementations stand in (system clock, timers that never fire, boxes written to stderr,
// no sound, processes started with posix_spawn).
ServiceSet& Services();

// Installs a set; null members keep the plain implementations. Returns the previous set.
ServiceSet InstallServices(const ServiceSet& set);

// Local time of `t` as struct tm (localtime_r).
std::tm LocalTime(std::time_t t);

}  // namespace kalvo
