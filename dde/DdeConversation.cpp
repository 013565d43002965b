/*
 * Runs the client side of one conversation over a DdeStream. Begin resets the state, starts the
 * stream with OnFrame and OnClosed as its callbacks, and sends CONNECT. The server answers
 * Connected or Refused, or for a keyed share Challenge, which OnChallenge answers once with a
 * proof. Queue numbers each transaction and, when a key is set, keeps it in held_ until Connected
 * releases it through SendHeld. Completions, advise data and the end reach the caller through the
 * Handlers.
 */
#include "dde/DdeConversation.h"

#include "dde/DdeSocket.h"
#include "platform/ShareKey.h"

namespace kalvo {

DdeConversation::DdeConversation(IoWatcher& io) : io_(io) {}

DdeConversation::~DdeConversation() {
  *alive_ = false;
  if (stream_) stream_->Close();
}

bool DdeConversation::Begin(int fd, const std::string& service, const std::string& topic,
                            Handlers handlers) {
  handlers_ = std::move(handlers);
  // Begin may reuse a conversation, so the admission, proof and held frames of an earlier one are
  // dropped.
  connected_ = false;
  proofSent_ = false;
  held_.clear();
  service_ = service;
  topic_ = topic;
  stream_ = std::make_unique<DdeStream>(io_, fd);
  stream_->Start([this](const DdeFrame& f) { OnFrame(f); },
                 [this](const std::string& reason) { OnClosed(reason); });
  // False when CONNECT could not be sent; ConnectLocal and ConnectTcp then report that the
  // connection closed at once.
  return stream_->Send(MakeDdeConnect(service, topic));
}

bool DdeConversation::ConnectFd(int fd, const std::string& service, const std::string& topic,
                                Handlers handlers) {
  return Begin(fd, service, topic, std::move(handlers));
}

bool DdeConversation::ConnectLocal(const std::string& path, const std::string& service,
                                   const std::string& topic, Handlers handlers,
                                   std::string* error) {
  int fd = kalvo::ConnectLocal(path, error);
  if (fd < 0) return false;
  if (!Begin(fd, service, topic, std::move(handlers))) {
    *error = "the connection closed at once";
    return false;
  }
  return true;
}

bool DdeConversation::ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                                 const std::string& service, const std::string& topic,
                                 Handlers handlers, std::string* error) {
  int fd = kalvo::ConnectTcp(host, port, timeoutMs, error);
  if (fd < 0) return false;
  if (!Begin(fd, service, topic, std::move(handlers))) {
    *error = "the connection closed at once";
    return false;
  }
  return true;
}

std::uint32_t DdeConversation::Transact(int verb, const std::string& item, std::uint32_t format) {
  return Queue(MakeDdeTransaction(static_cast<DdeVerb>(verb), 0, item, format));
}

std::uint32_t DdeConversation::Execute(const std::string& command) {
  return Queue(MakeDdeExecute(0, command));
}

std::uint32_t DdeConversation::Queue(DdeFrame frame) {
  if (!IsOpen()) return 0;
  // Ids skip 0, which callers read as failure: after 0xFFFFFFFF the next id is 1.
  std::uint32_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  frame.id = id;
  // With a key, frames sent before admission would reach the server ahead of the proof, so they
  // wait; the caller still gets its id at once.
  if (!shareKey_.empty() && !connected_) {
    held_.push_back(std::move(frame));
    return id;
  }
  if (!stream_->Send(frame)) return 0;
  return id;
}

void DdeConversation::SendHeld() {
  // Swapping empties held_ before sending; a failed send stops the loop and drops the rest.
  std::vector<DdeFrame> held;
  held.swap(held_);
  for (const auto& frame : held)
    if (!stream_ || !stream_->Send(frame)) return;
}

void DdeConversation::OnChallenge(const std::string& nonce) {
  // One challenge is answered, once, and only with a key: a server asking again, or
  // asking a client that has no key, gets no second chance to learn anything.
  if (connected_ || proofSent_ || shareKey_.empty()) {
    stream_->Close();
    OnClosed(shareKey_.empty() ? "the server's share asks for a password"
                               : "unexpected frame from the server");
    return;
  }
  proofSent_ = true;
  // The proof is computed from the key, this nonce, and the service and topic, and CONNECT is sent
  // again carrying it.
  stream_->Send(MakeDdeConnect(service_, topic_, ShareProof(shareKey_, nonce, service_, topic_)));
}

std::uint32_t DdeConversation::AdviseStart(const std::string& item, std::uint32_t format) {
  return Transact(static_cast<int>(DdeVerb::AdvStart), item, format);
}

std::uint32_t DdeConversation::AdviseStop(const std::string& item, std::uint32_t format) {
  return Transact(static_cast<int>(DdeVerb::AdvStop), item, format);
}

std::uint32_t DdeConversation::Request(const std::string& item, std::uint32_t format) {
  return Transact(static_cast<int>(DdeVerb::Request), item, format);
}

void DdeConversation::Disconnect() {
  if (!stream_) return;
  if (stream_->IsOpen()) {
    stream_->Send(MakeDdeReply(DdeVerb::Disconnect));
    // CloseAfterFlush lets the DISCONNECT frame reach the server before the stream closes.
    stream_->CloseAfterFlush();
  }
  connected_ = false;
  held_.clear();
  // Clearing the handlers keeps ended from running for this close.
  handlers_ = {};
}

void DdeConversation::OnFrame(const DdeFrame& frame) {
  // A handler or a failed send may destroy this conversation; the weak copy expires then, since
  // alive_ dies with it.
  std::weak_ptr<bool> alive = alive_;
  switch (frame.verb) {
    case DdeVerb::Connected:
      // A repeated Connected is ignored, so the held frames and the connected handler run once per
      // admission.
      if (connected_) break;
      connected_ = true;
      SendHeld();
      if (alive.expired() || !connected_) break;  // a failed send ended the conversation
      if (handlers_.connected) handlers_.connected();
      break;
    case DdeVerb::Challenge:
      OnChallenge(frame.name1);
      break;
    case DdeVerb::Refused:
      stream_->Close();
      // Reported as refused; the reason tells a rejected password (a proof was sent) from a
      // rejected service or topic.
      if (auto h = handlers_.ended)
        h(true, proofSent_ ? "the server refused the share password"
                           : "the server refused the service or topic");
      break;
    case DdeVerb::Ack:
    case DdeVerb::Nack:
      if (auto h = handlers_.complete) h(frame.id, frame.verb == DdeVerb::Ack, "", "");
      break;
    case DdeVerb::Data:
      if (auto h = handlers_.complete) h(frame.id, true, frame.name1, frame.value);
      break;
    case DdeVerb::AdvData:
      // Advise data before admission is dropped.
      if (!connected_) break;
      if (auto h = handlers_.advise) h(frame.name1, frame.format, frame.value);
      break;
    case DdeVerb::Disconnect:
      stream_->Close();
      OnClosed("the server ended the conversation");
      break;
    default:
      // A client's verb from the server: it does not speak this protocol.
      stream_->Close();
      OnClosed("unexpected frame from the server");
      break;
  }
  (void)alive;
}

void DdeConversation::OnClosed(const std::string& reason) {
  // An end before Connected counts as refused: a stream that closes right after CONNECT gives
  // ended(true, reason).
  const bool refused = !connected_;
  connected_ = false;
  if (auto h = handlers_.ended) h(refused, reason);
}

}  // namespace kalvo
