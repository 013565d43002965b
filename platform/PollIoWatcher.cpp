/*
 * Implements the IoWatcher on poll(2). Watch, SetEvents and Unwatch edit a map from descriptor to
 * wanted events, callback and generation. RunOnce snapshots that map into a pollfd array, polls,
 * then dispatches, using the recorded generation to skip a descriptor that an earlier callback in
 * the same round unwatched or watched anew. Io() returns the installed watcher, or a process-wide
 * PollIoWatcher while none is installed.
 */
#include "platform/PollIoWatcher.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace kalvo {

void PollIoWatcher::Watch(int fd, unsigned events, Callback callback) {
  if (fd < 0) return;
  // Watching an fd again replaces its entry under a new generation, so a report already gathered
  // for the old watch is dropped.
  watches_[fd] = Entry{events, std::move(callback), nextGeneration_++};
}

void PollIoWatcher::SetEvents(int fd, unsigned events) {
  auto it = watches_.find(fd);
  if (it != watches_.end()) it->second.events = events;
}

void PollIoWatcher::Unwatch(int fd) {
  watches_.erase(fd);
}

int PollIoWatcher::RunOnce(int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<unsigned long> generations;
  for (const auto& [fd, e] : watches_) {
    short want = 0;
    if (e.events & kReadable) want |= POLLIN;
    if (e.events & kWritable) want |= POLLOUT;
    if (want == 0) continue;
    fds.push_back(pollfd{fd, want, 0});
    generations.push_back(e.generation);
  }
  // Nothing to poll combined with an unbounded wait would block forever, so -1 is returned
  // instead.
  if (fds.empty() && timeoutMs < 0) return -1;
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return n;
  int ran = 0;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // An earlier callback of this round may have dropped or replaced this watch.
    auto it = watches_.find(fds[i].fd);
    if (it == watches_.end() || it->second.generation != generations[i]) continue;
    unsigned ready = 0;
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready |= kReadable;
    if (fds[i].revents & POLLOUT) ready |= kWritable;
    if (fds[i].revents & (POLLERR | POLLNVAL) && (it->second.events & kWritable))
      ready |= kWritable;
    // Only the requested events pass, except that hangup or error always passes kReadable; for
    // example, a kWritable-only watch that gets POLLHUP receives kReadable.
    ready &=
        it->second.events | ((fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) ? kReadable : 0u);
    if (ready == 0) continue;
    Callback cb = it->second.callback;  // the callback may unwatch itself
    cb(ready);
    ++ran;
  }
  return ran;
}

namespace {
PollIoWatcher& StandIn() {
  static PollIoWatcher watcher;
  return watcher;
}
IoWatcher* gInstalled = nullptr;
}  // namespace

IoWatcher& Io() {
  return gInstalled ? *gInstalled : StandIn();
}

IoWatcher* InstallIoWatcher(IoWatcher* watcher) {
  IoWatcher* previous = gInstalled ? gInstalled : &StandIn();
  gInstalled = watcher;
  return previous;
}

}  // namespace kalvo
