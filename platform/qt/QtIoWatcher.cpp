/*
 * Serves IoWatcher through the Qt event loop: each watched descriptor gets a read and a write
 * QSocketNotifier, enabled according to the requested events, whose signals come back through
 * Dispatch to the entry's single callback. Each Watch stamps its entry with a new generation, so a
 * signal from an earlier watch of the same descriptor is recognised and dropped.
 */
#include "platform/qt/QtIoWatcher.h"

#include <QSocketNotifier>

namespace kalvo {

struct QtIoWatcher::Entry {
  Callback callback;
  unsigned long generation = 0;
  std::unique_ptr<QSocketNotifier> read;
  std::unique_ptr<QSocketNotifier> write;
};

QtIoWatcher::QtIoWatcher() = default;

QtIoWatcher::~QtIoWatcher() = default;

void QtIoWatcher::Watch(int fd, unsigned events, Callback callback) {
  // A negative descriptor is ignored; watching a descriptor that is already watched replaces its
  // entry and callback.
  if (fd < 0) return;
  Unwatch(fd);
  auto entry = std::make_unique<Entry>();
  entry->callback = std::move(callback);
  entry->generation = nextGeneration_++;
  const unsigned long generation = entry->generation;
  entry->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  entry->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  QObject::connect(entry->read.get(), &QSocketNotifier::activated, entry->read.get(),
                   [this, fd, generation] { Dispatch(fd, generation, kReadable); });
  QObject::connect(entry->write.get(), &QSocketNotifier::activated, entry->write.get(),
                   [this, fd, generation] { Dispatch(fd, generation, kWritable); });
  watches_[fd] = std::move(entry);
  SetEvents(fd, events);
}

void QtIoWatcher::SetEvents(int fd, unsigned events) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  it->second->read->setEnabled((events & kReadable) != 0);
  it->second->write->setEnabled((events & kWritable) != 0);
}

void QtIoWatcher::Unwatch(int fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  // The notifier may be the one whose signal is running now: let Qt delete it later.
  std::unique_ptr<Entry> entry = std::move(it->second);
  watches_.erase(it);
  entry->read->setEnabled(false);
  entry->write->setEnabled(false);
  // release hands ownership to Qt, so the unique_ptr does not delete the notifier while its signal
  // may still be on the stack.
  entry->read.release()->deleteLater();
  entry->write.release()->deleteLater();
}

void QtIoWatcher::Dispatch(int fd, unsigned long generation, unsigned event) {
  auto it = watches_.find(fd);
  // A signal from a removed or replaced watch finds no entry, or an entry with a newer generation,
  // and is ignored.
  if (it == watches_.end() || it->second->generation != generation) return;
  Callback cb = it->second->callback;  // the callback may unwatch itself
  cb(event);
}

}  // namespace kalvo
