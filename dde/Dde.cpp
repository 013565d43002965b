#include "dde/Dde.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ErrorLog.h"
#include "base/Language.h"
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

namespace {

std::string ServerText(const Settings& settings, unsigned id) {
  return Format(LoadText(id), settings.DdeServer);
}

// The network DDE service of the server's computer, as a client names it.
std::string ClientServiceName(const Settings& settings) {
  const char* server = settings.DdeServer;
  return Format(server[0] == '\\' ? "%s\\NDDE$" : "\\\\%s\\NDDE$", server);
}

// The computer named in "\\HOST\NDDE$".
std::string HostOfService(const std::string& service) {
  std::size_t start = service.find_first_not_of('\\');
  if (start == std::string::npos) return "";
  std::size_t end = service.find('\\', start);
  return service.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Status(const std::string& text) {
  Services().desktop->SetStatusText(1, text);
}

// The share's key from the settings (empty: no password). A stored key that cannot be
// read shuts the share rather than opening it: the server then holds a key of the wrong
// size, which admits no one, and a client instance has none to offer.
std::string ShareKeyOfSettings(const Settings& settings, bool server) {
  if (!settings.SharePasswordKey[0]) return {};
  std::string key;
  if (ParseShareKeyText(settings.SharePasswordKey, &key)) return key;
  WriteErrorLog(
      "DDE: the stored share key \"SharePasswordKey\" is damaged; set the share password again");
  return server ? std::string(1, '\0') : std::string();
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

struct DdeService::Impl {
  const SettingsRecord& settings;
  LineEvents* line = nullptr;
  DdeWindow* window = nullptr;
  TcpConnector::Resolver resolver;

  int instance = 0;  // 0 none, else the role
  DdeItemTable items;
  std::unique_ptr<DdeServer> server;
  std::unique_ptr<DdeConversation> client;
  // A client conversation that has just ended, kept until the event that ended it (which
  // runs on its stack) has been handled.
  std::unique_ptr<DdeConversation> endedClient;
  std::unique_ptr<TcpConnector> connector;  // the client's connection on its way
  std::uint32_t lastError = DMLERR_NO_ERROR;
  // Set once the user has been told of a failed client start; the retries that follow
  // report to the status bar only, until a conversation is established again.
  bool failureShown = false;
  unsigned lineState = 0;  // as the client's server reported it
  bool reconnectArmed = false;

  DdeService& self;
  Impl(DdeService& service, const SettingsRecord& record) : settings(record), self(service) {}

  const Settings& Values() const { return settings.values; }

  std::string Caption() const { return window ? window->ProgramTitle() : InternalName; }

  void CreateItemHandles() {
    for (int i = 0; i < kDdeItemCount; ++i) items[i].Handle = static_cast<std::uint32_t>(i + 1);
  }
  void FreeItemHandles() {
    for (auto& item : items) item.Handle = 0;
  }

  void StartReconnectTimer();
  void ClientStartFailed();
  void OnAdviseData(const std::string& itemName, std::uint32_t format, const std::string& data);
  void OnClientEnded(bool refused, const std::string& reason);
  int StartServer();
  void BeginConversation(int fd, const std::string& service);
  int StartClient();
};

// Timer 32773: after the server went away, after a failed start, and while a started
// conversation waits for the server's answer. Whatever has not been answered within five
// seconds counts as a failed DdeConnect, and the client tries again.
void DdeService::Impl::StartReconnectTimer() {
  reconnectArmed = true;
  Services().timers->SetTimer(kDdeReconnectTimerId, kDdeReconnectMs, [this] {
    Services().timers->KillTimer(kDdeReconnectTimerId);
    reconnectArmed = false;
    // A connection still on its way after five seconds counts as failed, too.
    const bool stillConnecting = connector && connector->Busy();
    connector.reset();
    if (stillConnecting || (client && !client->IsConnected())) {
      client.reset();
      lastError = DMLERR_NO_CONV_ESTABLISHED;
      Status(self.DdeErrorText(failureShown ? -1 : instance));
      failureShown = true;
    }
    self.StartDde(kDdeClientRole);
  });
}

// A client start that found no server: tell the user once, then keep trying every five
// seconds until the server answers.
void DdeService::Impl::ClientStartFailed() {
  Status(self.DdeErrorText(failureShown ? -1 : instance));
  failureShown = true;
  StartReconnectTimer();
}

// Client callback, XTYP_ADVDATA.
void DdeService::Impl::OnAdviseData(const std::string& itemName, std::uint32_t format,
                                    const std::string& data) {
  if (format != kCfText) return;
  int index = FindDdeItem(itemName.substr(0, std::min<std::size_t>(itemName.size(), 39)));
  if (index < 0) return;
  DdeItem& item = items[index];
  std::memset(item.Value, 0, sizeof item.Value);
  std::memcpy(item.Value, data.data(), std::min(data.size(), sizeof item.Value));
  if (index == kItemStatusInfo) {
    const auto* b = reinterpret_cast<const unsigned char*>(item.Value);
    const unsigned state = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
    // Only the six states the tray has icons for; anything else is a broken server.
    if (state > 5) return;
    lineState = state;
    const bool shown = window && window->TrayShowsLineState(state);
    if (!shown && window) {
      window->ShowLineStateIcon(state);
      if (Values().StatusBeep) window->MessageBeep();
    }
  } else if (index == kItemCalledNumber) {
    // Values are texts of at most 39 characters, whatever the server sent.
    auto text = [this](int i) {
      return std::string(items[i].Value, ::strnlen(items[i].Value, 39));
    };
    const std::string called = text(kItemCalledNumber);
    const std::string caller = text(kItemCallerNumber);
    const int cip = std::atoi(text(kItemCIPValue).c_str());
    // A call reported by the server takes the line's door up into the call flow.
    if (line)
      line->IncomingCall(-1, called.c_str(), caller.c_str(),
                         cip < 0 ? 0u : static_cast<unsigned>(cip), 0);
  }
}

// Client callback, XTYP_DISCONNECT, or a conversation that was never established.
void DdeService::Impl::OnClientEnded(bool refused, const std::string& reason) {
  if (refused) {
    // The server's computer answered but no conversation came about (no server running
    // there, the share closed, or the service refused): as a failed DdeConnect.
    lastError = DMLERR_NO_CONV_ESTABLISHED;
    self.StopDde();
    ClientStartFailed();
    return;
  }
  Status(LoadText(4015));
  self.StopDde();
  StartReconnectTimer();
}

int DdeService::Impl::StartServer() {
  // DdeInitializeA: one instance, either role.
  if (!instance) instance = kDdeServerRole;
  if (!server) server = std::make_unique<DdeServer>(Io(), items);
  CreateItemHandles();
  std::string error;
  std::string path = DdeLocalSocketPath(&error);
  if (path.empty() || !server->RegisterService(path, &error)) {
    // No service to offer (the runtime directory is unusable, or another server of this
    // user already answers there): as a failed DdeInitializeA, no DDE at all.
    WriteErrorLog("DDE: the local service cannot be offered: %s", error.c_str());
    server.reset();
    instance = 0;
    const char* text = LoadText(4016);
    Services().desktop->MessageBox(text, Caption(), BoxIcon::Exclamation);
    Status(text);
    return 0;
  }
  server->SetShareKey(ShareKeyOfSettings(Values(), /*server=*/true));
  if (Values().NetworkDDE) {
    self.AddNetDdeShare();
    self.EnsureNetDde();
  } else {
    self.RemoveNetDdeShare();
  }
  return 1;
}

// The conversation once its connection is up: CONNECT and the eight advise starts.
void DdeService::Impl::BeginConversation(int fd, const std::string& service) {
  client = std::make_unique<DdeConversation>(Io());
  client->SetShareKey(ShareKeyOfSettings(Values(), /*server=*/false));
  DdeConversation::Handlers handlers;
  handlers.connected = [this] {
    Services().timers->KillTimer(kDdeReconnectTimerId);
    reconnectArmed = false;
    failureShown = false;
    lastError = DMLERR_NO_ERROR;
  };
  handlers.complete = [this](std::uint32_t, bool, const std::string&, const std::string&) {
    Status(ServerText(Values(), 4014));  // XTYP_XACT_COMPLETE
  };
  handlers.advise = [this](const std::string& item, std::uint32_t format, const std::string& data) {
    OnAdviseData(item, format, data);
  };
  handlers.ended = [this](bool refused, const std::string& reason) {
    // The conversation object is on the stack of this call: keep it alive until the
    // event that ended it has been handled.
    endedClient = std::move(client);
    OnClientEnded(refused, reason);
  };
  if (!client->ConnectFd(fd, service, kNetDdeShare, std::move(handlers))) {
    if (!client) return;  // ended at once, and reported by its handler
    client.reset();
    lastError = DMLERR_NO_CONV_ESTABLISHED;
    ClientStartFailed();
    return;
  }
  for (int i = 0; i < kDdeItemCount; ++i) {
    if (client->AdviseStart(items[i].Name, kCfText) == 0) {
      // A stream that failed while sending has already ended the conversation and
      // reported it (the retry timer runs); only a refusal without it is told here.
      if (!client) return;
      lastError = DMLERR_NO_CONV_ESTABLISHED;
      Status(self.DdeErrorText(instance));
      return;
    }
  }
}

int DdeService::Impl::StartClient() {
  if (self.EnsureNetDde() != 1) return 2;
  if (!instance) instance = kDdeClientRole;
  const std::string service = ClientServiceName(Values());
  const std::string host = HostOfService(service);
  client.reset();
  if (host.empty()) {
    lastError = DMLERR_NO_CONV_ESTABLISHED;
    ClientStartFailed();
    return 0;
  }
  CreateItemHandles();
  // The name is resolved and the connection made while the program goes on: a slow name
  // server or a computer that does not answer must not hold the window. Every address of
  // the name is tried in turn.
  if (!connector) connector = std::make_unique<TcpConnector>(Io(), resolver);
  connector->Start(host, NetDdePort(), [this, service](int fd, const std::string& error) {
    if (fd < 0) {
      (void)error;
      lastError = DMLERR_NO_CONV_ESTABLISHED;
      ClientStartFailed();
      return;
    }
    BeginConversation(fd, service);
  });
  Status(ServerText(Values(), 4017));
  StartReconnectTimer();  // until the server answers
  return 2;
}

DdeService::DdeService(const SettingsRecord& settings, LineEvents* line, DdeWindow* window)
    : impl_(std::make_unique<Impl>(*this, settings)) {
  impl_->line = line;
  impl_->window = window;
}

DdeService::~DdeService() {
  if (impl_->reconnectArmed) Services().timers->KillTimer(kDdeReconnectTimerId);
  DdeUninitialize();
  impl_->endedClient.reset();
}

void DdeService::SetLineEvents(LineEvents* line) {
  impl_->line = line;
}

void DdeService::SetWindow(DdeWindow* window) {
  impl_->window = window;
}

void DdeService::SetResolver(TcpConnector::Resolver resolver) {
  impl_->resolver = std::move(resolver);
  impl_->connector.reset();
}

int DdeService::DdeInstance() const {
  return impl_->instance;
}

std::uint32_t DdeService::DdeGetLastError() const {
  return impl_->lastError;
}

std::string DdeService::DdeErrorText(int instance) {
  std::string text = DdeErrorTextOf(impl_->lastError);
  // -1: the text alone, for the retries that are not shown in a box.
  if (instance != -1) Services().desktop->MessageBox(text, impl_->Caption(), BoxIcon::Exclamation);
  return text;
}

int DdeService::StartDde(int mode) {
  if (mode == kDdeServerRole) return impl_->StartServer();
  if (mode == kDdeClientRole) return impl_->StartClient();
  return 0;
}

void DdeService::StopDde() {
  Impl& d = *impl_;
  d.connector.reset();
  if (!d.instance) return;
  if (d.client) {
    for (const auto& item : d.items)
      if (item.Handle) d.client->AdviseStop(item.Name, kCfText);
  }
  if (d.server) d.server->UnregisterService();
  d.FreeItemHandles();
  if (d.client) {
    d.client->Disconnect();
    d.client.reset();
  }
}

void DdeService::DdeUninitialize() {
  Impl& d = *impl_;
  d.connector.reset();
  d.client.reset();
  if (d.server) d.server->DisconnectAll();
  d.server.reset();
  d.instance = 0;
}

void DdeService::PublishCall(const CallData& call) {
  Impl& d = *impl_;
  const std::string timeDate = Format("%s  %s", call.Date, call.Time);
  const char* values[kItemCalledNumber + 1] = {timeDate.c_str(), call.Called,       call.CallerName,
                                               call.Type,        call.CallerNumber, call.CIPValue,
                                               call.CalledNumber};
  for (int i = 0; i <= kItemCalledNumber; ++i) {
    // Zeroed first, so no byte of an earlier, longer value goes out after the terminator.
    std::memset(d.items[i].Value, 0, sizeof d.items[i].Value);
    CopyText(d.items[i].Value, values[i]);
  }
  if (!d.server) return;
  for (int i = 0; i <= kItemCalledNumber; ++i)
    if (d.items[i].Advise == 1) d.server->PostAdvise(i);
}

void DdeService::PublishLineState(unsigned state) {
  Impl& d = *impl_;
  DdeItem& item = d.items[kItemStatusInfo];
  std::memset(item.Value, 0, sizeof item.Value);
  item.Value[0] = static_cast<char>(state & 0xFF);
  item.Value[1] = static_cast<char>((state >> 8) & 0xFF);
  item.Value[2] = static_cast<char>((state >> 16) & 0xFF);
  item.Value[3] = static_cast<char>((state >> 24) & 0xFF);
  if (item.Advise == 1 && d.server) d.server->PostAdvise(kItemStatusInfo);
}

unsigned DdeService::LineState() const {
  return impl_->lineState;
}

int DdeService::EnsureNetDde() {
  Impl& d = *impl_;
  // The agent here is the program's own share listener; only a server needs it.
  if (d.instance != kDdeServerRole || !d.server || !d.Values().NetworkDDE) return 1;
  if (d.server->ShareOpen() || AddNetDdeShare() == 1) return 1;
  const char* text = LoadText(4010);
  Services().desktop->MessageBox(text, d.Caption(), BoxIcon::Exclamation);
  Status(LoadText(4010));
  return 0;
}

int DdeService::AddNetDdeShare() {
  Impl& d = *impl_;
  if (PlatformCode != 0) return 0;
  if (!d.server) return 0;
  if (d.server->ShareOpen()) return 1;
  std::string error;
  if (!d.server->OpenShare(NetDdeBindAddress(), NetDdePort(), &error)) {
    WriteErrorLog("DDE: the network share ISDNKalvo$ cannot be opened: %s", error.c_str());
    return 0;
  }
  return 1;
}

void DdeService::RemoveNetDdeShare() {
  if (impl_->server) impl_->server->CloseShare();
}

int DdeService::WriteShareRegistry() {
  return 0;
}
int DdeService::DeleteShareRegistry() {
  return 0;
}

std::uint16_t DdeService::NetDdeSharePort() const {
  return impl_->server ? impl_->server->SharePort() : 0;
}

std::size_t DdeService::DdeServerConversationCount() const {
  return impl_->server ? impl_->server->ConversationCount() : 0;
}

int DdeService::ClientCount() const {
  return impl_->server ? impl_->server->ClientCount() : 0;
}

const DdeItemTable& DdeService::DdeItems() const {
  return impl_->items;
}

}  // namespace kalvo
