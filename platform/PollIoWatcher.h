// IoWatcher on poll(2), in plain C++: the owner runs it with RunOnce.
#pragma once

#include <map>

#include "platform/IoWatcher.h"

namespace kalvo {

class PollIoWatcher final : public IoWatcher {
 public:
  void Watch(int fd, unsigned events, Callback callback) override;
  void SetEvents(int fd, unsigned events) override;
  void Unwatch(int fd) override;

  // Waits at most `timeoutMs` (-1 without bound, 0 not at all) for a watched fd to become
  // ready and runs the callbacks of the ready ones. Returns the number of callbacks run,
  // 0 on timeout, -1 when poll failed (errno set) or nothing is watched with a wait of -1.
  int RunOnce(int timeoutMs);
  bool Empty() const { return watches_.empty(); }

 private:
  struct Entry {
    unsigned events;
    Callback callback;
    unsigned long generation;  // tells a re-watched fd from the one poll() reported on
  };
  std::map<int, Entry> watches_;
  unsigned long nextGeneration_ = 1;
};

}  // namespace kalvo
