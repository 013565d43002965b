#include "dde/DdeServer.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstring>

#include "base/Language.h"
#include "dde/DdeItems.h"
#include "dde/DdeSocket.h"
#include "platform/Crypto.h"
#include "platform/Services.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"

namespace kalvo {

struct DdeServer::Conversation {
  std::unique_ptr<DdeStream> stream;
  bool network = false;     // came through the share
  bool connected = false;   // CONNECT accepted
  bool challenged = false;  // a CHALLENGE was sent (at most one per connection)
  std::string nonce;        // the challenge's nonce until a proof has been checked against it
  bool ended = false;
  std::string topic;  // topic of the conversation (the share maps to CallData)
  std::bitset<kDdeItemCount> loops;
  std::int64_t acceptedMs = 0;
  unsigned char address[16] = {};  // the remote address of a network peer
};

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A client asks a computer's network DDE service for the share: "\\HOST\NDDE$" (or plain
// "NDDE$"), topic "ISDNKalvo$". Windows compares these names without regard to case.
bool IsShareRequest(std::string_view service, std::string_view topic) {
  std::string_view nddeTail = kNetDdeService;
  if (service.size() > nddeTail.size() && service[service.size() - nddeTail.size() - 1] == '\\')
    service = service.substr(service.size() - nddeTail.size());
  return EqualsNoCase(service, nddeTail) && EqualsNoCase(topic, kNetDdeShare);
}

// Names are read back as DdeQueryStringA does into a 32-byte buffer: at most 31 characters.
std::string_view QueriedName(std::string_view name) {
  return name.substr(0, std::min<std::size_t>(name.size(), 31));
}

}  // namespace

std::string DdeItemData(const DdeItem& item) {
  std::string data(kDdeDataSize, '\0');
  std::memcpy(data.data(), item.Value, sizeof item.Value);
  return data;
}

DdeServer::DdeServer(IoWatcher& io, DdeItemTable& items) : io_(io), items_(items) {}

void DdeServer::ShowClientCount() const {
  Services().desktop->SetStatusText(1, Format(LoadText(4013), clientCount_));
}

DdeServer::~DdeServer() {
  Services().timers->KillTimer(kDdeHandshakeTimerId);
  DisconnectAll();
  UnregisterService();
  CloseShare();
  graveyard_.clear();
}

bool DdeServer::RegisterService(const std::string& path, std::string* error) {
  if (localFd_ >= 0) return true;
  localFd_ = ListenLocal(path, error);
  if (localFd_ < 0) return false;
  localPath_ = path;
  const int fd = localFd_;
  io_.Watch(fd, IoWatcher::kReadable, [this, fd](unsigned) { OnAcceptable(fd, false); });
  return true;
}

void DdeServer::UnregisterService() {
  if (localFd_ < 0) return;
  io_.Unwatch(localFd_);
  CloseFd(localFd_);
  localFd_ = -1;
  ::unlink(localPath_.c_str());
}

bool DdeServer::OpenShare(const std::string& address, std::uint16_t port, std::string* error) {
  if (shareFd_ >= 0) return true;
  shareFd_ = ListenTcp(address, port, error);
  if (shareFd_ < 0) return false;
  sharePort_ = BoundPort(shareFd_);
  const int fd = shareFd_;
  io_.Watch(fd, IoWatcher::kReadable, [this, fd](unsigned) { OnAcceptable(fd, true); });
  return true;
}

void DdeServer::CloseShare() {
  if (shareFd_ >= 0) {
    io_.Unwatch(shareFd_);
    CloseFd(shareFd_);
    shareFd_ = -1;
    sharePort_ = 0;
  }
  ++depth_;
  for (auto& c : conversations_)
    if (c->network && !c->ended) {
      c->stream->Send(MakeDdeReply(DdeVerb::Disconnect));
      c->stream->CloseAfterFlush();
      End(*c);
    }
  --depth_;
  Sweep();
}

std::size_t DdeServer::ConversationCount() const {
  std::size_t n = 0;
  for (const auto& c : conversations_) n += !c->ended;
  return n;
}

// Connections of one kind (local, or network; with `address`, from that address only)
// that still hold their socket: ended ones stay in the list until the next sweep.
std::size_t DdeServer::LiveConversations(bool network, const unsigned char* address) const {
  std::size_t n = 0;
  for (const auto& c : conversations_) {
    if (c->network != network || (c->ended && !c->stream->IsOpen())) continue;
    if (address && std::memcmp(c->address, address, sizeof c->address) != 0) continue;
    ++n;
  }
  return n;
}

bool DdeServer::EvictOneUnconnected(bool network, const unsigned char* address) {
  // A peer that opens a connection and never completes CONNECT must not keep others out.
  Conversation* oldest = nullptr;
  for (auto& c : conversations_) {
    if (c->network != network || c->connected || c->ended || !c->stream->IsOpen()) continue;
    if (address && std::memcmp(c->address, address, sizeof c->address) != 0) continue;
    if (!oldest || c->acceptedMs < oldest->acceptedMs) oldest = c.get();
  }
  if (!oldest) return false;
  oldest->stream->Close();
  End(*oldest);
  return true;
}

// Room for one more connection of its kind: within the places of the kind and, through
// the share, within those of one address. The oldest connection still short of CONNECT
// makes room; conversations are never pushed out.
bool DdeServer::MakeRoom(bool network, const unsigned char* address) {
  const std::size_t places = network ? kMaxConversations : kMaxLocalConversations;
  if (network && LiveConversations(true, address) >= kMaxPerAddress) {
    EvictOneUnconnected(true, address);
    if (LiveConversations(true, address) >= kMaxPerAddress) return false;
  }
  if (LiveConversations(network, nullptr) >= places) {
    EvictOneUnconnected(network, nullptr);
    if (LiveConversations(network, nullptr) >= places) return false;
  }
  return true;
}

void DdeServer::CloseLateHandshakes() {
  ++depth_;
  const std::int64_t now = Services().clock->MonotonicMs();
  bool waiting = false;
  for (auto& c : conversations_) {
    if (c->connected || c->ended) continue;
    if (now - c->acceptedMs >= kConnectDeadlineMs) {
      c->stream->Close();
      End(*c);
    } else {
      waiting = true;
    }
  }
  if (!waiting) Services().timers->KillTimer(kDdeHandshakeTimerId);
  --depth_;
  Sweep();
}

void DdeServer::OnAcceptable(int listenFd, bool network) {
  ++depth_;
  // A bounded number per wake-up keeps the other conversations served under a flood.
  for (int n = 0; n < 16; ++n) {
    int fd = AcceptConnection(listenFd);
    if (fd < 0) break;
    if (network ? !PeerMayUseShare(fd) : !PeerIsThisUser(fd)) {
      CloseFd(fd);
      continue;
    }
    unsigned char address[16] = {};
    if (network && !PeerAddress(fd, address)) {
      CloseFd(fd);
      continue;
    }
    if (!MakeRoom(network, address)) {
      CloseFd(fd);
      continue;
    }
    if (network) SetKeepAlive(fd);
    auto c = std::make_unique<Conversation>();
    std::memcpy(c->address, address, sizeof c->address);
    c->network = network;
    c->acceptedMs = Services().clock->MonotonicMs();
    c->stream = std::make_unique<DdeStream>(io_, fd);
    Conversation* raw = c.get();
    conversations_.push_back(std::move(c));
    raw->stream->Start([this, raw](const DdeFrame& f) { OnFrame(*raw, f); },
                       [this, raw](const std::string&) {
                         ++depth_;
                         End(*raw);
                         --depth_;
                         Sweep();
                       });
    if (!Services().timers->IsArmed(kDdeHandshakeTimerId))
      Services().timers->SetTimer(kDdeHandshakeTimerId, 1000, [this] { CloseLateHandshakes(); });
  }
  --depth_;
  Sweep();
}

void DdeServer::OnFrame(Conversation& c, const DdeFrame& frame) {
  if (c.ended) return;
  ++depth_;
  switch (frame.verb) {
    case DdeVerb::Connect:
      OnConnect(c, frame);
      break;
    case DdeVerb::AdvStart:
    case DdeVerb::AdvStop:
      if (c.connected)
        OnAdvise(c, frame, frame.verb == DdeVerb::AdvStart);
      else
        c.stream->Close(), End(c);
      break;
    case DdeVerb::Request:
      if (c.connected)
        OnRequest(c, frame);
      else
        c.stream->Close(), End(c);
      break;
    case DdeVerb::Disconnect:
      c.stream->Close();
      End(c);
      break;
    default:
      // A server's verb from a client: the peer does not speak this protocol. An EXECUTE
      // ends the same way: this server is read-only and carries out no commands.
      c.stream->Close();
      End(c);
      break;
  }
  --depth_;
  Sweep();
}

void DdeServer::OnConnect(Conversation& c, const DdeFrame& frame) {
  if (c.connected) {
    c.stream->Close();
    End(c);
    return;
  }
  std::string_view service = QueriedName(frame.name1);
  std::string_view topic = QueriedName(frame.name2);
  if (c.network) {
    // The share leads to the service and topic of this server; nothing else is reachable.
    if (IsShareRequest(frame.name1, frame.name2)) {
      service = kDdeService;
      topic = kDdeTopic;
    } else {
      service = topic = "";
    }
  }
  auto refuse = [&] {
    c.stream->Send(MakeDdeReply(DdeVerb::Refused));
    c.stream->CloseAfterFlush();
    End(c);
  };
  if (!ServiceRegistered() || service != kDdeService || topic != kDdeTopic) return refuse();
  // With a password on the share, the client proves it knows the key: a first CONNECT is
  // answered with a fresh challenge, the second must carry the proof for exactly that
  // challenge and these names. A proof without a challenge of this connection (one seen on
  // another connection, or a password sent as it is by an older client) is refused.
  if (c.network && !shareKey_.empty()) {
    if (shareKey_.size() != kShareKeySize) return refuse();  // a damaged key admits no one
    if (!c.challenged && frame.value.empty()) {
      c.nonce = MakeShareNonce();
      if (c.nonce.empty()) return refuse();  // no random bytes: nothing safe to ask
      c.challenged = true;
      c.stream->Send(MakeDdeChallenge(c.nonce));
      return;
    }
    const std::string nonce = std::move(c.nonce);
    c.nonce.clear();
    if (nonce.empty() || frame.value.empty() ||
        !EqualConstantTime(frame.value, ShareProof(shareKey_, nonce, frame.name1, frame.name2)))
      return refuse();
  }
  c.connected = true;
  c.topic = std::string(topic);
  // Counted before the answer goes out: a peer that is already gone makes the send fail,
  // which ends the conversation and takes the count back.
  clientCount_ += 1;
  ShowClientCount();
  c.stream->Send(MakeDdeReply(DdeVerb::Connected));
}

void DdeServer::OnAdvise(Conversation& c, const DdeFrame& frame, bool start) {
  int item = FindDdeItem(frame.name1);
  if (c.topic != kDdeTopic || item < 0) {
    c.stream->Send(MakeDdeReply(DdeVerb::Nack, frame.id));
    return;
  }
  c.loops[item] = start;
  if (start)
    items_[item].Advise = 1;
  else
    RecomputeAdvise(item);
  c.stream->Send(MakeDdeReply(DdeVerb::Ack, frame.id));
}

void DdeServer::OnRequest(Conversation& c, const DdeFrame& frame) {
  int item = FindDdeItem(frame.name1);
  if (item < 0) {
    c.stream->Send(MakeDdeReply(DdeVerb::Nack, frame.id));
    return;
  }
  c.stream->Send(
      MakeDdeData(DdeVerb::Data, frame.id, items_[item].Name, DdeItemData(items_[item])));
}

void DdeServer::RecomputeAdvise(int item) {
  // The flag stays 1 while any conversation still holds a loop on the item, so one
  // client stopping its loop does not end another client's.
  bool any = false;
  for (auto& other : conversations_)
    if (!other->ended && other->loops[item]) any = true;
  items_[item].Advise = any ? 1 : 0;
}

void DdeServer::End(Conversation& c) {
  if (c.ended) return;
  c.ended = true;
  const bool wasConnected = c.connected;
  const auto loops = c.loops;
  c.connected = false;
  c.loops.reset();
  for (int i = 0; i < kDdeItemCount; ++i)
    if (loops[i]) RecomputeAdvise(i);
  if (wasConnected && clientCount_ > 0) {
    clientCount_ -= 1;
    ShowClientCount();
  }
  // Removed from the list at the next Sweep, when no callback of it runs any more.
}

void DdeServer::Sweep() {
  if (depth_ > 0) return;
  auto keep = std::stable_partition(conversations_.begin(), conversations_.end(),
                                    [](const auto& c) { return !c->ended || c->stream->IsOpen(); });
  // Ended conversations still flushing a last frame stay until the stream is closed.
  for (auto it = keep; it != conversations_.end(); ++it) graveyard_.push_back(std::move(*it));
  conversations_.erase(keep, conversations_.end());
  graveyard_.clear();
}

void DdeServer::PostAdvise(int item) {
  if (item < 0 || item >= kDdeItemCount) return;
  ++depth_;
  const std::string data = DdeItemData(items_[item]);
  for (std::size_t i = 0; i < conversations_.size(); ++i) {
    Conversation& c = *conversations_[i];
    if (c.ended || !c.connected || !c.loops[item]) continue;
    c.stream->Send(MakeDdeData(DdeVerb::AdvData, 0, items_[item].Name, data));
  }
  --depth_;
  Sweep();
}

void DdeServer::DisconnectAll() {
  ++depth_;
  for (auto& c : conversations_) {
    if (c->ended) continue;
    if (c->connected) c->stream->Send(MakeDdeReply(DdeVerb::Disconnect));
    c->stream->CloseAfterFlush();
    End(*c);
  }
  --depth_;
  Sweep();
}

}  // namespace kalvo
