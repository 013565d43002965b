// One end of a DDE conversation: a non-blocking socket that reads frames and writes them,
// served by an IoWatcher. Output waiting for a slow peer is bounded; past the bound the
// stream is dropped rather than let one peer hold the program's memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "dde/DdeProtocol.h"
#include "platform/IoWatcher.h"

namespace kalvo {

class DdeStream {
 public:
  using FrameHandler = std::function<void(const DdeFrame&)>;
  // Called once when the stream ends by itself: the peer closed it, a read or write
  // failed, a malformed frame arrived, or the output bound was passed. Not called after
  // Close(). The stream may be destroyed inside either handler.
  using CloseHandler = std::function<void(const std::string& reason)>;

  static constexpr std::size_t kDefaultMaxOutput = 64 * 1024;

  // Takes ownership of `fd` (non-blocking).
  DdeStream(IoWatcher& io, int fd, std::size_t maxOutput = kDefaultMaxOutput);
  ~DdeStream();
  DdeStream(const DdeStream&) = delete;
  DdeStream& operator=(const DdeStream&) = delete;

  void Start(FrameHandler onFrame, CloseHandler onClose);
  // Queues a frame. false when the stream is closed or the frame passed the output bound
  // (the stream is then ended and CloseHandler called).
  bool Send(const DdeFrame& frame);
  // Ends at once; no handler runs.
  void Close();
  // Stops reading, writes what is queued (bounded by the peer), then ends silently.
  void CloseAfterFlush();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::size_t PendingOutput() const { return output_.size() - outputStart_; }

 private:
  void OnEvents(unsigned events);
  void OnReadable();
  void Flush();
  void Fail(const std::string& reason);
  void UpdateEvents();

  IoWatcher& io_;
  int fd_;
  std::size_t maxOutput_;
  std::string input_;
  std::string output_;
  std::size_t outputStart_ = 0;
  bool closing_ = false;
  bool parsing_ = false;
  FrameHandler onFrame_;
  CloseHandler onClose_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kalvo
