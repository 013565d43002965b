// The call-data server: the local listener (service Kalvo32.exe, topic CallData on the
// user's private socket), the network share's listener (topic ISDNKalvo$ of the network
// DDE service, leading to the same service and topic), and their conversations.
//
// The server is read-only: a client may connect, start and stop advise loops and request
// items; nothing it sends changes the program's data. Each conversation is bounded in
// what it may make the server hold (one frame of input, kDefaultMaxOutput of output), and
// the number of conversations is limited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/TimerIds.h"
#include "dde/DdeItems.h"
#include "dde/DdeStream.h"
#include "platform/IoWatcher.h"

namespace kalvo {

class DdeServer {
 public:
  // Connections through the share at a time, and from one remote address among them.
  static constexpr std::size_t kMaxConversations = 64;
  static constexpr std::size_t kMaxPerAddress = 8;
  // Connections on the local socket at a time: places of their own, which no network
  // peer can take.
  static constexpr std::size_t kMaxLocalConversations = 16;
  // A connection that has not completed CONNECT within this time is closed.
  static constexpr std::int64_t kConnectDeadlineMs = 10 * 1000;

  // `items` holds the values it serves and receives the Advise flags; it outlives the
  // server.
  DdeServer(IoWatcher& io, DdeItemTable& items);
  ~DdeServer();
  DdeServer(const DdeServer&) = delete;
  DdeServer& operator=(const DdeServer&) = delete;

  // Registers the service: starts listening on the local socket at `path`.
  bool RegisterService(const std::string& path, std::string* error);
  // Unregisters it: no new local conversations; existing ones go on.
  void UnregisterService();
  bool ServiceRegistered() const { return localFd_ >= 0; }

  // The network share's listener.
  bool OpenShare(const std::string& address, std::uint16_t port, std::string* error);
  // Closes the listener and ends the conversations that came through it.
  void CloseShare();
  bool ShareOpen() const { return shareFd_ >= 0; }
  std::uint16_t SharePort() const { return sharePort_; }

  // The share's key (platform/ShareKey.h; empty: no password). With a key, a CONNECT
  // through the share is answered with a CHALLENGE, and only a second CONNECT carrying
  // the proof for that challenge is admitted; any other answer is refused. One challenge
  // per connection; the CONNECT deadline covers both. A key of another size than
  // kShareKeySize (a damaged stored key) admits no one through the share.
  void SetShareKey(std::string key) { shareKey_ = std::move(key); }

  // Sends the item's data to every conversation holding an advise loop on it.
  void PostAdvise(int item);
  // Ends every conversation (the peers see a DISCONNECT).
  void DisconnectAll();
  std::size_t ConversationCount() const;
  // Conversations connected (CONNECT accepted), as the status bar shows them.
  int ClientCount() const { return clientCount_; }

 private:
  struct Conversation;
  void OnAcceptable(int listenFd, bool network);
  void OnFrame(Conversation& c, const DdeFrame& frame);
  void OnConnect(Conversation& c, const DdeFrame& frame);
  void OnAdvise(Conversation& c, const DdeFrame& frame, bool start);
  void OnRequest(Conversation& c, const DdeFrame& frame);
  void End(Conversation& c);
  void Sweep();
  void RecomputeAdvise(int item);
  bool EvictOneUnconnected(bool network, const unsigned char* address);
  std::size_t LiveConversations(bool network, const unsigned char* address) const;
  bool MakeRoom(bool network, const unsigned char* address);
  void CloseLateHandshakes();
  void ShowClientCount() const;

  IoWatcher& io_;
  DdeItemTable& items_;
  int clientCount_ = 0;
  int localFd_ = -1;
  int shareFd_ = -1;
  std::uint16_t sharePort_ = 0;
  std::string localPath_;
  std::string shareKey_;
  std::vector<std::unique_ptr<Conversation>> conversations_;
  std::vector<std::unique_ptr<Conversation>> graveyard_;
  int depth_ = 0;  // nesting of entry points; the graveyard is emptied at depth 0
};

// The 41 bytes a request or an advise of `item` carries.
std::string DdeItemData(const DdeItem& item);

}  // namespace kalvo
