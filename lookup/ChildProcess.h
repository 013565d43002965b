// A directory program started by the lookup and watched until it ends, without waiting:
// its end is an event of the program's IoWatcher (a pidfd becomes readable), so the
// window stays live while the program runs. Started from an argument vector, never
// through a shell. The child is reaped when it ends, also after it was told to end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TimerIds.h"
#include "platform/IoWatcher.h"

namespace kalvo {

// kChildReapTimerId (base/TimerIds.h) sends SIGKILL to a program that outlived SIGTERM.

class ChildProcess {
 public:
  // The exit status: the code of a normal end, or -1 when a signal ended it.
  using Ended = std::function<void(int exitCode)>;

  // Starts argv[0] with `argv` in `workingDirectory` (empty: this program's). false with
  // the reason when it could not be started (missing, not executable, no such directory).
  static std::unique_ptr<ChildProcess> Start(IoWatcher& io, const std::vector<std::string>& argv,
                                             const std::string& workingDirectory,
                                             std::string* error);
  // Ends the program if it still runs (SIGTERM, then SIGKILL after a short grace) and
  // reaps it in the background; no callback runs afterwards.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `ended` runs once, on the program thread, when the program has ended (never inside
  // this call).
  void OnEnded(Ended ended) { ended_ = std::move(ended); }
  bool Running() const { return running_; }
  pid_t Pid() const { return pid_; }

 private:
  ChildProcess(IoWatcher& io, pid_t pid, int pidFd);
  void OnReadable();

  IoWatcher& io_;
  pid_t pid_;
  int pidFd_;
  bool running_ = true;
  Ended ended_;
};

// The programs told to end that have not yet been reaped (for tests).
std::size_t ChildrenBeingEnded();

}  // namespace kalvo
