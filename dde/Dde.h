// Call distribution over DDE: the server that publishes every call and the line state to
// its clients, and the client mode that takes calls and line state from another instance.
// One role at a time (the instance); all on the program's one thread, sockets served by
// the installed IoWatcher (platform/IoWatcher.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/TimerIds.h"
#include "calls/CallData.h"
#include "capi/LineEvents.h"
#include "dde/DdeConnect.h"
#include "dde/DdeItems.h"
#include "settings/Settings.h"

namespace kalvo {

inline constexpr unsigned kDdeReconnectMs = 5000;

// Roles of StartDde and of the instance.
inline constexpr int kDdeServerRole = 1;
inline constexpr int kDdeClientRole = 2;

// Error numbers as DDEML gives them; DdeService::DdeGetLastError reports the last one.
enum DdeError : std::uint32_t {
  DMLERR_NO_ERROR = 0,
  DMLERR_ADVACKTIMEOUT = 0x4000,
  DMLERR_BUSY = 0x4001,
  DMLERR_DATAACKTIMEOUT = 0x4002,
  DMLERR_DLL_NOT_INITIALIZED = 0x4003,
  DMLERR_DLL_USAGE = 0x4004,
  DMLERR_EXECACKTIMEOUT = 0x4005,
  DMLERR_INVALIDPARAMETER = 0x4006,
  DMLERR_LOW_MEMORY = 0x4007,
  DMLERR_MEMORY_ERROR = 0x4008,
  DMLERR_NOTPROCESSED = 0x4009,
  DMLERR_NO_CONV_ESTABLISHED = 0x400A,
  DMLERR_POKEACKTIMEOUT = 0x400B,
  DMLERR_POSTMSG_FAILED = 0x400C,
  DMLERR_REENTRANCY = 0x400D,
  DMLERR_SERVER_DIED = 0x400E,
  DMLERR_SYS_ERROR = 0x400F,
  DMLERR_UNADVACKTIMEOUT = 0x4010,
  DMLERR_UNFOUND_QUEUE_ID = 0x4011,
};

// What DDE shows in the main window: the tray icon's line state, a beep, the caption of its
// message boxes. The shell implements it on the main window; tests record the calls.
class DdeWindow {
 public:
  virtual ~DdeWindow() = default;
  // Whether the tray icon shows the icon of line state `state` (normal or alternate).
  virtual bool TrayShowsLineState(unsigned state) = 0;
  // Shows the normal tray icon of line state `state` (0..5).
  virtual void ShowLineStateIcon(unsigned state) = 0;
  // MessageBeep(0).
  virtual void MessageBeep() = 0;
  // Caption of DDE's message boxes: the program title.
  virtual std::string ProgramTitle() = 0;
};

// The text of DDE error number `error`, as DdeErrorText forms it.
std::string DdeErrorTextOf(std::uint32_t error);

// The program's DDE: one instance, either the server or the client. Its timers and socket
// callbacks belong to it; destroying it ends whatever runs (conversations, listeners,
// the connection on its way, the reconnect timer).
class DdeService {
 public:
  // `settings` (the call source's server, the share and its key, the status beep) outlives
  // the service. `line` receives the calls a server reports to the client (slot -1);
  // `window` shows the line state. Either may be null: nothing is told (ProgramTitle: the
  // internal name).
  explicit DdeService(const SettingsRecord& settings, LineEvents* line = nullptr,
                      DdeWindow* window = nullptr);
  ~DdeService();
  DdeService(const DdeService&) = delete;
  DdeService& operator=(const DdeService&) = delete;

  void SetLineEvents(LineEvents* line);
  void SetWindow(DdeWindow* window);
  // Resolves the client's server names in place of getaddrinfo (tests); null: getaddrinfo.
  void SetResolver(TcpConnector::Resolver resolver);

  // The instance: 0 none, else its role (kDdeServerRole or kDdeClientRole).
  int DdeInstance() const;
  // The client's last failure: the retry timer keeps running until the server answers.
  std::uint32_t DdeGetLastError() const;

  // mode 1: server (result 1); mode 2: client (result 2 once the conversation is started,
  // 0 when it could not be, 2 without a conversation when network DDE is missing).
  int StartDde(int mode);
  // Ends the client's advise loops and conversation, or the server's registration; frees
  // the item handles. The instance stays until DdeUninitialize.
  void StopDde();
  // Ends the instance: every conversation, the listeners. The main window calls it at
  // shut-down and before the settings sheet opens.
  void DdeUninitialize();

  // Publishes a call: items 0..6 filled from `call`, posted in index order to the clients
  // holding advise loops, so CalledNumber comes last.
  void PublishCall(const CallData& call);
  // Publishes the line state as item StatusInfo (4 bytes, little-endian).
  void PublishLineState(unsigned state);

  // The line state the client's server reported last (0 until it reports one).
  unsigned LineState() const;

  // 1 when the network share can be served (or is not needed), 0 after telling the user.
  int EnsureNetDde();
  // The text of the last error, after showing it in a box (instance -1: without the box,
  // for the client's quiet retries).
  std::string DdeErrorText(int instance);

  // The network share ISDNKalvo$: a TCP listener (docs/dde-protocol.md) that leads to
  // service Kalvo32.exe, topic CallData of the running server. 1 when it is open.
  int AddNetDdeShare();
  void RemoveNetDdeShare();
  // The registry share of another operating-system family; nothing to do here (0).
  int WriteShareRegistry();
  int DeleteShareRegistry();

  // Port the share listens on (0 while closed); for tests and diagnostics.
  std::uint16_t NetDdeSharePort() const;
  // Number of conversations of the server, and of those connected (ClientCount).
  std::size_t DdeServerConversationCount() const;
  int ClientCount() const;
  // The items with their values and, on the server, their Advise flags.
  const DdeItemTable& DdeItems() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo
