#include "lookup/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "platform/Services.h"

extern char** environ;

namespace kalvo {
namespace {

// A program told to end is watched until it has gone, then reaped. One that is still
// there kGraceMs after SIGTERM gets SIGKILL, checked by a timer while any is ending.
constexpr std::int64_t kGraceMs = 2000;
constexpr unsigned kCheckMs = 250;

struct Ending {
  IoWatcher* io;
  pid_t pid;
  int pidFd;
  std::int64_t killAt;  // monotonic ms; 0 once SIGKILL was sent
};
std::list<Ending>& EndingList() {
  static std::list<Ending> list;
  return list;
}

void Reap(pid_t pid, int pidFd, IoWatcher& io) {
  io.Unwatch(pidFd);
  ::close(pidFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool HasEnded(int pidFd) {
  pollfd p{pidFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void CheckEnding() {
  const std::int64_t now = Services().clock->MonotonicMs();
  for (Ending& e : EndingList())
    if (e.killAt != 0 && now >= e.killAt) {
      ::kill(e.pid, SIGKILL);
      e.killAt = 0;
    }
  if (EndingList().empty()) Services().timers->KillTimer(kChildReapTimerId);
}

}  // namespace

std::size_t ChildrenBeingEnded() {
  return EndingList().size();
}

std::unique_ptr<ChildProcess> ChildProcess::Start(IoWatcher& io,
                                                  const std::vector<std::string>& argv,
                                                  const std::string& workingDirectory,
                                                  std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    *error = "no program";
    return nullptr;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program gets the default signal handling, whatever this program changed.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // A path with a '/' is taken as it is; a bare name is looked up on PATH, as a user
  // who typed it into the settings would expect.
  const int rc = argv[0].find('/') != std::string::npos
                     ? ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                     : ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *error = std::strerror(rc);
    return nullptr;
  }
  // The child is ours until we reap it, so its pid cannot be taken by another process.
  // glibc 2.36's <sys/pidfd.h> cannot be used from C++ (no C linkage): the system call.
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    *error = std::string("pidfd_open: ") + std::strerror(errno);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return nullptr;
  }
  ::fcntl(pidFd, F_SETFD, FD_CLOEXEC);
  auto child = std::unique_ptr<ChildProcess>(new ChildProcess(io, pid, pidFd));
  io.Watch(pidFd, IoWatcher::kReadable, [c = child.get()](unsigned) { c->OnReadable(); });
  return child;
}

ChildProcess::ChildProcess(IoWatcher& io, pid_t pid, int pidFd)
    : io_(io), pid_(pid), pidFd_(pidFd) {}

ChildProcess::~ChildProcess() {
  if (pidFd_ < 0) return;
  io_.Unwatch(pidFd_);
  if (!running_) return;
  if (HasEnded(pidFd_)) {
    Reap(pid_, pidFd_, io_);
    return;
  }
  ::kill(pid_, SIGTERM);
  const std::int64_t killAt = Services().clock->MonotonicMs() + kGraceMs;
  EndingList().push_back({&io_, pid_, pidFd_, killAt == 0 ? 1 : killAt});
  auto it = std::prev(EndingList().end());
  const pid_t pid = pid_;
  const int fd = pidFd_;
  IoWatcher* io = &io_;
  io_.Watch(fd, IoWatcher::kReadable, [it, pid, fd, io](unsigned) {
    Reap(pid, fd, *io);
    EndingList().erase(it);
    if (EndingList().empty()) Services().timers->KillTimer(kChildReapTimerId);
  });
  Services().timers->SetTimer(kChildReapTimerId, kCheckMs, [] { CheckEnding(); });
}

void ChildProcess::OnReadable() {
  if (!running_) return;
  running_ = false;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  io_.Unwatch(pidFd_);
  ::close(pidFd_);
  pidFd_ = -1;
  const int code = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (auto ended = std::move(ended_)) ended(code);
}

}  // namespace kalvo
