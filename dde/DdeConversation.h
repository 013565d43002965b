// The client end of one DDE conversation: connects to a server, asks for a service and
// topic, and runs asynchronous transactions (advise start and stop, requests) whose
// completion is reported by id. Used by the program's client mode and by kalvo-dde.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dde/DdeStream.h"
#include "platform/IoWatcher.h"

namespace kalvo {

class DdeConversation {
 public:
  struct Handlers {
    // The server accepted the service and topic.
    std::function<void()> connected;
    // A transaction completed: ack true when the server acknowledged it. For a request,
    // `value` holds the data (empty when refused).
    std::function<void(std::uint32_t id, bool ack, const std::string& item,
                       const std::string& value)>
        complete;
    // Data of an advise loop.
    std::function<void(const std::string& item, std::uint32_t format, const std::string& value)>
        advise;
    // The conversation ended: refused (the server refused the service or topic, or closed
    // before answering), or ended by the server or the connection after it was accepted.
    // Not called after Disconnect(). The conversation may be destroyed inside.
    std::function<void(bool refused, const std::string& reason)> ended;
  };

  explicit DdeConversation(IoWatcher& io);
  ~DdeConversation();
  DdeConversation(const DdeConversation&) = delete;
  DdeConversation& operator=(const DdeConversation&) = delete;

  // Opens the stream and sends CONNECT; the answer comes through the handlers. false
  // with the reason when no connection could be made.
  bool ConnectLocal(const std::string& path, const std::string& service, const std::string& topic,
                    Handlers handlers, std::string* error);
  bool ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                  const std::string& service, const std::string& topic, Handlers handlers,
                  std::string* error);

  // The share's key (platform/ShareKey.h; empty: none), to answer a server's CHALLENGE.
  // With a key, transactions wait until the server has admitted the conversation (they
  // would come before the proof otherwise); without one every byte goes out as it always
  // has. Set before connecting.
  void SetShareKey(std::string key) { shareKey_ = std::move(key); }
  // Takes an fd already connected (or connecting) and sends CONNECT.
  bool ConnectFd(int fd, const std::string& service, const std::string& topic, Handlers handlers);

  // Starts a transaction; its id, or 0 when the stream is closed.
  std::uint32_t AdviseStart(const std::string& item, std::uint32_t format);
  std::uint32_t AdviseStop(const std::string& item, std::uint32_t format);
  std::uint32_t Request(const std::string& item, std::uint32_t format);
  // An execute: `command` for the server to carry out; its ACK or NACK completes it.
  std::uint32_t Execute(const std::string& command);

  // Sends DISCONNECT and closes the stream; no handler runs afterwards.
  void Disconnect();
  bool IsOpen() const { return stream_ && stream_->IsOpen(); }
  bool IsConnected() const { return connected_ && IsOpen(); }

 private:
  bool Begin(int fd, const std::string& service, const std::string& topic, Handlers handlers);
  std::uint32_t Transact(int verb, const std::string& item, std::uint32_t format);
  std::uint32_t Queue(DdeFrame frame);
  void OnFrame(const DdeFrame& frame);
  void OnClosed(const std::string& reason);
  void OnChallenge(const std::string& nonce);
  void SendHeld();

  IoWatcher& io_;
  std::unique_ptr<DdeStream> stream_;
  Handlers handlers_;
  bool connected_ = false;
  std::string shareKey_;
  std::string service_, topic_;  // of the CONNECT, for the proof
  bool proofSent_ = false;
  std::vector<DdeFrame> held_;  // transactions waiting for the server's admission
  std::uint32_t nextId_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kalvo
