// IoWatcher on QSocketNotifier, so the program's sockets are served by the Qt event loop.
#pragma once

#include <map>
#include <memory>

#include "platform/IoWatcher.h"

class QSocketNotifier;

namespace kalvo {

class QtIoWatcher final : public IoWatcher {
 public:
  QtIoWatcher();
  ~QtIoWatcher() override;
  void Watch(int fd, unsigned events, Callback callback) override;
  void SetEvents(int fd, unsigned events) override;
  void Unwatch(int fd) override;

 private:
  struct Entry;
  void Dispatch(int fd, unsigned long generation, unsigned event);
  std::map<int, std::unique_ptr<Entry>> watches_;
  unsigned long nextGeneration_ = 1;
};

}  // namespace kalvo
