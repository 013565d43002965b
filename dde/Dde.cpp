#include "dde/Dde.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "capi/Line.h"
#include "dde/DdeConnect.h"
#include "dde/DdeConversation.h"
#include "dde/DdeItems.h"
#include "dde/DdeProtocol.h"
#include "dde/DdeServer.h"
#include "dde/DdeSocket.h"
#include "platform/IoWatcher.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

DdeHooks gDdeHooks;
int DdeInstance = 0;

namespace {

// See SetDdeLine.
Line* gLine = nullptr;
std::unique_ptr<DdeServer> gServer;
std::unique_ptr<DdeConversation> gClient;
std::unique_ptr<TcpConnector> gConnector;  // the client's connection on its way
std::uint32_t gLastError = DMLERR_NO_ERROR;
// Set once the user has been told of a failed client start; the retries that follow
// report to the status bar only, until a conversation is established again.
bool gFailureShown = false;

std::string Caption() {
  if (gDdeHooks.ProgramTitle) return gDdeHooks.ProgramTitle();
  return InternalName;
}

void Status(const std::string& text) {
  Services().desktop->SetStatusText(1, text);
}

std::string ServerText(unsigned id) {
  return Format(LoadText(id), gSettings.DdeServer);
}

// The network DDE service of the server's computer, as a client names it.
std::string ClientServiceName() {
  const char* server = gSettings.DdeServer;
  return Format(server[0] == '\\' ? "%s\\NDDE$" : "\\\\%s\\NDDE$", server);
}

// The computer named in "\\HOST\NDDE$".
std::string HostOfService(const std::string& service) {
  std::size_t start = service.find_first_not_of('\\');
  if (start == std::string::npos) return "";
  std::size_t end = service.find('\\', start);
  return service.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void CreateItemHandles() {
  for (int i = 0; i < kDdeItemCount; ++i) DdeItems[i].Handle = static_cast<std::uint32_t>(i + 1);
}

void FreeItemHandles() {
  for (auto& item : DdeItems) item.Handle = 0;
}

// At exit the installed IoWatcher may be gone before these globals: the process
// ending closes the sockets, nothing else is left to do for them.
void ForgetAtExit() {
  (void)gServer.release();
  (void)gClient.release();
  (void)gConnector.release();
}

void RegisterExitHandler() {
  static const bool registered = std::atexit(ForgetAtExit) == 0;
  (void)registered;
}

// Timer 32773: after the server went away, after a failed start, and while a started
// conversation waits for the server's answer. Whatever has not been answered within five
// seconds counts as a failed DdeConnect, and the client tries again.
void StartReconnectTimer() {
  Services().timers->SetTimer(kDdeReconnectTimerId, kDdeReconnectMs, [] {
    Services().timers->KillTimer(kDdeReconnectTimerId);
    // A connection still on its way after five seconds counts as failed, too.
    const bool stillConnecting = gConnector && gConnector->Busy();
    gConnector.reset();
    if (stillConnecting || (gClient && !gClient->IsConnected())) {
      gClient.reset();
      gLastError = DMLERR_NO_CONV_ESTABLISHED;
      Status(DdeErrorText(gFailureShown ? -1 : DdeInstance));
      gFailureShown = true;
    }
    StartDde(kDdeClientRole);
  });
}

// A client start that found no server: tell the user once, then keep trying every five
// seconds until the server answers.
void ClientStartFailed() {
  Status(DdeErrorText(gFailureShown ? -1 : DdeInstance));
  gFailureShown = true;
  StartReconnectTimer();
}

// Client callback, XTYP_ADVDATA.
void OnAdviseData(const std::string& itemName, std::uint32_t format, const std::string& data) {
  if (format != kCfText) return;
  int index = FindDdeItem(itemName.substr(0, std::min<std::size_t>(itemName.size(), 39)));
  if (index < 0) return;
  DdeItem& item = DdeItems[index];
  std::memset(item.Value, 0, sizeof item.Value);
  std::memcpy(item.Value, data.data(), std::min(data.size(), sizeof item.Value));
  if (index == kItemStatusInfo) {
    const auto* b = reinterpret_cast<const unsigned char*>(item.Value);
    const unsigned state = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
    // Only the six states the tray has icons for; anything else is a broken server.
    if (state > 5) return;
    if (gLine) gLine->LineState = state;
    const bool shown = gDdeHooks.TrayShowsLineState && gDdeHooks.TrayShowsLineState(state);
    if (!shown) {
      if (gDdeHooks.ShowLineStateIcon) gDdeHooks.ShowLineStateIcon(state);
      if (gSettings.StatusBeep && gDdeHooks.MessageBeep) gDdeHooks.MessageBeep();
    }
  } else if (index == kItemCalledNumber) {
    // Values are texts of at most 39 characters, whatever the server sent.
    auto text = [](int i) {
      return std::string(DdeItems[i].Value, ::strnlen(DdeItems[i].Value, 39));
    };
    const std::string called = text(kItemCalledNumber);
    const std::string caller = text(kItemCallerNumber);
    const int cip = std::atoi(text(kItemCIPValue).c_str());
    // A call reported by the server takes the line's door up into the call flow.
    if (gLine && gLine->Events()) {
      gLine->Events()->IncomingCall(-1, called.c_str(), caller.c_str(),
                                    cip < 0 ? 0u : static_cast<unsigned>(cip), 0);
    }
  }
}

// Client callback, XTYP_DISCONNECT, or a conversation that was never established.
void OnClientEnded(bool refused, const std::string& reason) {
  if (refused) {
    // The server's computer answered but no conversation came about (no server running
    // there, the share closed, or the service refused): as a failed DdeConnect.
    gLastError = DMLERR_NO_CONV_ESTABLISHED;
    StopDde();
    ClientStartFailed();
    return;
  }
  Status(LoadText(4015));
  StopDde();
  StartReconnectTimer();
}

// The share's key from the settings (empty: no password). A stored key that cannot be
// read shuts the share rather than opening it: the server then holds a key of the wrong
// size, which admits no one, and a client instance has none to offer.
std::string ShareKeyOfSettings(bool server) {
  if (!gSettings.SharePasswordKey[0]) return {};
  std::string key;
  if (ParseShareKeyText(gSettings.SharePasswordKey, &key)) return key;
  WriteErrorLog(
      "DDE: the stored share key \"SharePasswordKey\" is damaged; set the share password again");
  return server ? std::string(1, '\0') : std::string();
}

int StartServer() {
  // DdeInitializeA: one instance, either role.
  if (!DdeInstance) DdeInstance = kDdeServerRole;
  RegisterExitHandler();
  if (!gServer) gServer = std::make_unique<DdeServer>(Io());
  CreateItemHandles();
  std::string error;
  std::string path = DdeLocalSocketPath(&error);
  if (path.empty() || !gServer->RegisterService(path, &error)) {
    // No service to offer (the runtime directory is unusable, or another server of this
    // user already answers there): as a failed DdeInitializeA, no DDE at all.
    WriteErrorLog("DDE: the local service cannot be offered: %s", error.c_str());
    gServer.reset();
    DdeInstance = 0;
    const char* text = LoadText(4016);
    Services().desktop->MessageBox(text, Caption(), BoxIcon::Exclamation);
    Status(text);
    return 0;
  }
  gServer->SetShareKey(ShareKeyOfSettings(/*server=*/true));
  if (gSettings.NetworkDDE) {
    AddNetDdeShare();
    EnsureNetDde();
  } else {
    RemoveNetDdeShare();
  }
  return 1;
}

// The conversation once its connection is up: CONNECT and the eight advise starts.
void BeginConversation(int fd, const std::string& service) {
  gClient = std::make_unique<DdeConversation>(Io());
  gClient->SetShareKey(ShareKeyOfSettings(/*server=*/false));
  DdeConversation::Handlers handlers;
  handlers.connected = [] {
    Services().timers->KillTimer(kDdeReconnectTimerId);
    gFailureShown = false;
    gLastError = DMLERR_NO_ERROR;
  };
  handlers.complete = [](std::uint32_t, bool, const std::string&, const std::string&) {
    Status(ServerText(4014));  // XTYP_XACT_COMPLETE
  };
  handlers.advise = OnAdviseData;
  handlers.ended = [](bool refused, const std::string& reason) {
    // The conversation object is on the stack of this call: keep it alive until the
    // event that ended it has been handled.
    static std::unique_ptr<DdeConversation> ended;
    ended = std::move(gClient);
    OnClientEnded(refused, reason);
  };
  if (!gClient->ConnectFd(fd, service, kNetDdeShare, std::move(handlers))) {
    if (!gClient) return;  // ended at once, and reported by its handler
    gClient.reset();
    gLastError = DMLERR_NO_CONV_ESTABLISHED;
    ClientStartFailed();
    return;
  }
  for (int i = 0; i < kDdeItemCount; ++i) {
    if (gClient->AdviseStart(DdeItems[i].Name, kCfText) == 0) {
      // A stream that failed while sending has already ended the conversation and
      // reported it (the retry timer runs); only a refusal without it is told here.
      if (!gClient) return;
      gLastError = DMLERR_NO_CONV_ESTABLISHED;
      Status(DdeErrorText(DdeInstance));
      return;
    }
  }
}

int StartClient() {
  if (EnsureNetDde() != 1) return 2;
  if (!DdeInstance) DdeInstance = kDdeClientRole;
  const std::string service = ClientServiceName();
  const std::string host = HostOfService(service);
  RegisterExitHandler();
  gClient.reset();
  if (host.empty()) {
    gLastError = DMLERR_NO_CONV_ESTABLISHED;
    ClientStartFailed();
    return 0;
  }
  CreateItemHandles();
  // The name is resolved and the connection made while the program goes on: a slow name
  // server or a computer that does not answer must not hold the window. Every address of
  // the name is tried in turn.
  if (!gConnector) gConnector = std::make_unique<TcpConnector>(Io());
  gConnector->Start(host, NetDdePort(), [service](int fd, const std::string& error) {
    if (fd < 0) {
      (void)error;
      gLastError = DMLERR_NO_CONV_ESTABLISHED;
      ClientStartFailed();
      return;
    }
    BeginConversation(fd, service);
  });
  Status(ServerText(4017));
  StartReconnectTimer();  // until the server answers
  return 2;
}

const char* const kErrorNames[] = {
    "DDE Server Timeout",
    "DMLERR_BUSY",
    "DMLERR_DATAACKTIMEOUT",
    "DMLERR_DLL_NOT_INITIALIZED",
    "DMLERR_DLL_USAGE",
    "DMLERR_EXECACKTIMEOUT",
    "DMLERR_INVALIDPARAMETER",
    "DMLERR_LOW_MEMORY",
    "DMLERR_MEMORY_ERROR",
    nullptr,  // DMLERR_NOTPROCESSED: a text of the catalogue
    "DMLERR_NO_CONV_ESTABLISHED",
    "DMLERR_POKEACKTIMEOUT",
    "DMLERR_POSTMSG_FAILED",
    "DMLERR_REENTRANCY",
    "DMLERR_SERVER_DIED",
    "DMLERR_SYS_ERROR",
    "DMLERR_UNADVACKTIMEOUT",
    "DMLERR_UNFOUND_QUEUE_ID",
};

}  // namespace

std::string DdeErrorTextOf(std::uint32_t error) {
  if (error == DMLERR_NO_ERROR) return "DMLERR_NO_ERROR";
  if (error == DMLERR_NOTPROCESSED) {
    char buffer[128];
    LoadString(4011, buffer, sizeof buffer);
    return buffer;
  }
  if (error >= DMLERR_ADVACKTIMEOUT && error <= DMLERR_UNFOUND_QUEUE_ID)
    return kErrorNames[error - DMLERR_ADVACKTIMEOUT];
  return Format(LoadText(4012), static_cast<unsigned>(error));
}

std::uint32_t DdeGetLastError(int) {
  return gLastError;
}

std::string DdeErrorText(int instance) {
  std::string text = DdeErrorTextOf(gLastError);
  // -1: the text alone, for the retries that are not shown in a box.
  if (instance != -1) Services().desktop->MessageBox(text, Caption(), BoxIcon::Exclamation);
  return text;
}

int StartDde(int mode) {
  if (mode == kDdeServerRole) return StartServer();
  if (mode == kDdeClientRole) return StartClient();
  return 0;
}

void StopDde() {
  gConnector.reset();
  if (!DdeInstance) return;
  if (gClient) {
    for (const auto& item : DdeItems)
      if (item.Handle) gClient->AdviseStop(item.Name, kCfText);
  }
  if (gServer) gServer->UnregisterService();
  FreeItemHandles();
  if (gClient) {
    gClient->Disconnect();
    gClient.reset();
  }
}

void DdeUninitialize() {
  gConnector.reset();
  gClient.reset();
  if (gServer) gServer->DisconnectAll();
  gServer.reset();
  DdeInstance = 0;
}

void PublishCall(const CallData& call) {
  const std::string timeDate = Format("%s  %s", call.Date, call.Time);
  const char* values[kItemCalledNumber + 1] = {timeDate.c_str(), call.Called,       call.CallerName,
                                               call.Type,        call.CallerNumber, call.CIPValue,
                                               call.CalledNumber};
  for (int i = 0; i <= kItemCalledNumber; ++i) {
    // Zeroed first, so no byte of an earlier, longer value goes out after the terminator.
    std::memset(DdeItems[i].Value, 0, sizeof DdeItems[i].Value);
    CopyText(DdeItems[i].Value, values[i]);
  }
  if (!gServer) return;
  for (int i = 0; i <= kItemCalledNumber; ++i)
    if (DdeItems[i].Advise == 1) gServer->PostAdvise(i);
}

void PublishLineState(unsigned state) {
  DdeItem& item = DdeItems[kItemStatusInfo];
  std::memset(item.Value, 0, sizeof item.Value);
  item.Value[0] = static_cast<char>(state & 0xFF);
  item.Value[1] = static_cast<char>((state >> 8) & 0xFF);
  item.Value[2] = static_cast<char>((state >> 16) & 0xFF);
  item.Value[3] = static_cast<char>((state >> 24) & 0xFF);
  if (item.Advise == 1 && gServer) gServer->PostAdvise(kItemStatusInfo);
}

int EnsureNetDde() {
  // The agent here is the program's own share listener; only a server needs it.
  if (DdeInstance != kDdeServerRole || !gServer || !gSettings.NetworkDDE) return 1;
  if (gServer->ShareOpen() || AddNetDdeShare() == 1) return 1;
  const char* text = LoadText(4010);
  Services().desktop->MessageBox(text, Caption(), BoxIcon::Exclamation);
  Status(LoadText(4010));
  return 0;
}

int AddNetDdeShare() {
  if (PlatformCode != 0) return 0;
  if (!gServer) return 0;
  if (gServer->ShareOpen()) return 1;
  std::string error;
  if (!gServer->OpenShare(NetDdeBindAddress(), NetDdePort(), &error)) {
    WriteErrorLog("DDE: the network share ISDNKalvo$ cannot be opened: %s", error.c_str());
    return 0;
  }
  return 1;
}

void RemoveNetDdeShare() {
  if (gServer) gServer->CloseShare();
}

int WriteShareRegistry() {
  return 0;
}
int DeleteShareRegistry() {
  return 0;
}

std::uint16_t NetDdeSharePort() {
  return gServer ? gServer->SharePort() : 0;
}

std::size_t DdeServerConversationCount() {
  return gServer ? gServer->ConversationCount() : 0;
}

void SetDdeLine(Line* line) {
  gLine = line;
}

}  // namespace kalvo
