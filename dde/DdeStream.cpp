/*
 * Wraps one non-blocking socket served by the IoWatcher. Send encodes a frame onto output_, Flush
 * writes from outputStart_ until the socket would block, and UpdateEvents asks for writability
 * only while bytes are waiting. Readable events append to input_ and hand each complete frame to
 * onFrame_. Handlers may destroy the stream, so weak_ptr copies of alive_, which expire with the
 * object, are checked after every call out.
 */
#include "dde/DdeStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dde/DdeSocket.h"

namespace kalvo {

DdeStream::DdeStream(IoWatcher& io, int fd, std::size_t maxOutput)
    : io_(io), fd_(fd), maxOutput_(maxOutput) {}

DdeStream::~DdeStream() {
  *alive_ = false;
  Close();
}

void DdeStream::Start(FrameHandler onFrame, CloseHandler onClose) {
  onFrame_ = std::move(onFrame);
  onClose_ = std::move(onClose);
  if (fd_ < 0) return;
  io_.Watch(fd_, IoWatcher::kReadable, [this](unsigned events) { OnEvents(events); });
}

void DdeStream::Close() {
  if (fd_ < 0) return;
  io_.Unwatch(fd_);
  CloseFd(fd_);
  fd_ = -1;
  output_.clear();
  outputStart_ = 0;
}

void DdeStream::CloseAfterFlush() {
  if (fd_ < 0) return;
  closing_ = true;
  Flush();
  if (fd_ >= 0 && PendingOutput() == 0)
    Close();
  else
    UpdateEvents();
}

void DdeStream::Fail(const std::string& reason) {
  if (fd_ < 0) return;
  Close();
  if (onClose_) {
    CloseHandler handler = onClose_;  // may destroy this stream
    handler(reason);
  }
}

bool DdeStream::Send(const DdeFrame& frame) {
  if (fd_ < 0 || closing_) return false;
  std::string bytes = EncodeDdeFrame(frame);
  // With the 64 KiB default, 60000 bytes unsent plus a 6000-byte frame exceed the bound, so the
  // stream is failed instead of the frame being queued.
  if (PendingOutput() + bytes.size() > maxOutput_) {
    Fail("peer does not read its data");
    return false;
  }
  // The sent prefix is dropped only once everything has gone out, so the buffer is never shifted
  // after each partial write.
  if (outputStart_ > 0 && outputStart_ == output_.size()) {
    output_.clear();
    outputStart_ = 0;
  }
  output_ += bytes;
  std::weak_ptr<bool> alive = alive_;
  Flush();
  if (alive.expired() || fd_ < 0) return false;
  UpdateEvents();
  return true;
}

void DdeStream::Flush() {
  // A short send advances outputStart_ and loops; EAGAIN leaves the rest for the next writable
  // event.
  while (fd_ >= 0 && PendingOutput() > 0) {
    ssize_t n = ::send(fd_, output_.data() + outputStart_, PendingOutput(), MSG_NOSIGNAL);
    if (n > 0) {
      outputStart_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // While closing, a write error ends the stream silently, as CloseAfterFlush promises, without
    // calling onClose_.
    if (closing_)
      Close();
    else
      Fail(n < 0 ? std::string("write failed: ") + std::strerror(errno) : "write failed");
    return;
  }
  if (fd_ >= 0 && PendingOutput() == 0) {
    output_.clear();
    outputStart_ = 0;
    if (closing_) Close();
  }
}

void DdeStream::UpdateEvents() {
  if (fd_ < 0) return;
  // Once closing, read interest is dropped; only pending output keeps the fd watched.
  unsigned events = closing_ ? 0u : IoWatcher::kReadable;
  if (PendingOutput() > 0) events |= IoWatcher::kWritable;
  io_.SetEvents(fd_, events);
}

void DdeStream::OnEvents(unsigned events) {
  std::weak_ptr<bool> alive = alive_;
  if (events & IoWatcher::kWritable) {
    Flush();
    if (alive.expired() || fd_ < 0) return;
    UpdateEvents();
  }
  if ((events & IoWatcher::kReadable) && !closing_) OnReadable();
}

void DdeStream::OnReadable() {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    Fail(n == 0 ? "connection closed" : std::string("read failed: ") + std::strerror(errno));
    return;
  }
  input_.append(buffer, static_cast<std::size_t>(n));
  // A handler that runs the event loop may bring us here again: the outer loop parses
  // what the inner call read.
  if (parsing_) return;
  parsing_ = true;
  std::weak_ptr<bool> alive = alive_;
  while (fd_ >= 0 && !closing_) {
    DdeParseResult r = ParseDdeFrame(input_);
    if (r.status == DdeParseStatus::Incomplete) break;
    if (r.status == DdeParseStatus::Bad) {
      parsing_ = false;
      Fail("malformed frame: " + r.message);
      return;
    }
    // The frame is removed before its handler runs, so a nested OnReadable never sees it again.
    input_.erase(0, r.frameSize);
    if (onFrame_) {
      FrameHandler handler = onFrame_;
      handler(r.frame);
      if (alive.expired()) return;
    }
  }
  parsing_ = false;
  // The parser refuses any frame longer than kDdeMaxFrame, so input_ stays below that.
}

}  // namespace kalvo
