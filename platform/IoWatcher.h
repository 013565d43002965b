// Watching file descriptors for readiness on the one program thread. The program installs
// the Qt implementation (platform/qt/QtIoWatcher.h) so sockets are served by the Qt event
// loop; command-line tools and tests use PollIoWatcher and drive it themselves.
#pragma once

#include <functional>

namespace kalvo {

class IoWatcher {
 public:
  enum Event : unsigned { kReadable = 1, kWritable = 2 };
  // `events` holds the Event bits that are ready (an error or hang-up counts as readable,
  // so the owner learns of it from read()).
  using Callback = std::function<void(unsigned events)>;

  virtual ~IoWatcher() = default;
  // Watches `fd` for the Event bits of `events`, replacing an earlier watch of the same fd.
  // `events` 0 keeps the fd known but idle. The callback may watch or unwatch any fd,
  // including its own, and may close its fd after unwatching it.
  virtual void Watch(int fd, unsigned events, Callback callback) = 0;
  // Changes only the events of a watched fd; nothing when the fd is not watched.
  virtual void SetEvents(int fd, unsigned events) = 0;
  // Forgets `fd`; its callback is not called again. Call before closing the fd.
  virtual void Unwatch(int fd) = 0;
};

// The installed watcher. Until one is installed, a process-wide PollIoWatcher stands in
// (nothing runs it unless its owner calls RunOnce).
IoWatcher& Io();
// Installs `watcher` (null restores the stand-in); returns the previous one.
IoWatcher* InstallIoWatcher(IoWatcher* watcher);

}  // namespace kalvo
