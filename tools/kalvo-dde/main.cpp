// kalvo-dde: a client of the program's call-data server.
//
//   kalvo-dde [--server HOST] [--port PORT] advise ITEM...
//   kalvo-dde [--server HOST] [--port PORT] request ITEM
//   kalvo-dde [--server HOST] [--port PORT] --json
//
// --json advises every item and prints one JSON object per call and per line state, one
// line each, flushed (docs/dde-protocol.md). Exit codes: 0 the server ended the advise
// loops or a signal came; 1 no server, refused or no answer; 2 usage.
// Without --server it talks to the server of this user on this computer (the local
// socket); with --server to the network share ISDNKalvo$ of HOST. See docs/dde-protocol.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dde/DdeConversation.h"
#include "dde/DdeItems.h"
#include "dde/DdeProtocol.h"
#include "dde/DdeSocket.h"
#include "integrations/CallEvents.h"
#include "platform/PollIoWatcher.h"
#include "platform/Text.h"

using namespace kalvo;

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

constexpr const char* kUsage =
    "usage: kalvo-dde [--server HOST] [--port PORT] advise ITEM...\n"
    "       kalvo-dde [--server HOST] [--port PORT] request ITEM\n"
    "       kalvo-dde [--server HOST] [--port PORT] --json\n"
    "       kalvo-dde --help | --version\n"
    "items: TimeDate Called CallerName Type CallerNumber CIPValue CalledNumber "
    "StatusInfo\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

#ifndef KALVO_VERSION
#define KALVO_VERSION "1.0.0"
#endif

// --json: the items of a call are kept until CalledNumber, the last one the server sends
// for a call, completes it.
class JsonPrinter {
 public:
  void Item(const std::string& item, const std::string& value) {
    const std::string text = value.substr(0, value.find('\0'));
    if (item == "StatusInfo") {
      unsigned char b[4] = {};
      std::memcpy(b, value.data(), std::min<std::size_t>(value.size(), 4));
      Print(LineEventJson(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24)));
      return;
    }
    if (item == "TimeDate") {
      // "DD.MM.YYYY  HH:MM:SS"
      const std::size_t gap = text.find(' ');
      CopyText(call_.Date, text.substr(0, gap));
      CopyText(call_.Time,
               gap == std::string::npos ? "" : text.substr(text.find_first_not_of(' ', gap)));
    } else if (item == "Called") {
      CopyText(call_.Called, text);
    } else if (item == "CallerName") {
      CopyText(call_.CallerName, text);
    } else if (item == "Type") {
      CopyText(call_.Type, text);
    } else if (item == "CallerNumber") {
      CopyText(call_.CallerNumber, text);
    } else if (item == "CIPValue") {
      CopyText(call_.CIPValue, text);
    } else if (item == "CalledNumber") {
      CopyText(call_.CalledNumber, text);
      Print(CallEventJson(call_));
      ClearCallData(call_);
    }
  }

 private:
  static void Print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  CallData call_{};
};

// One line of output: the text up to its terminator, as UTF-8, control characters
// shown as '?', so every value stays on its own line; StatusInfo as its number.
std::string Printable(const std::string& item, const std::string& value) {
  if (item == "StatusInfo") {
    unsigned char b[4] = {};
    std::memcpy(b, value.data(), std::min<std::size_t>(value.size(), 4));
    return std::to_string(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
  }
  std::string text = value.substr(0, value.find('\0'));
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return Cp1252ToUtf8(text);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host;
  std::uint16_t port = NetDdePort();
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--server" && i + 1 < argc) {
      host = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end || p < 1 || p > 65535) return Usage();
      port = static_cast<std::uint16_t>(p);
    } else if ((a == "--help" || a == "-h") && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version" && argc == 2) {
      std::printf("kalvo-dde %s\n", KALVO_VERSION);
      return 0;
    } else {
      break;
    }
  }
  if (i >= argc) return Usage();
  std::string command = argv[i++];
  std::vector<std::string> items(argv + i, argv + argc);
  const bool json = command == "--json";
  if (json) {
    if (!items.empty()) return Usage();
    command = "advise";
    for (int k = 0; k < kDdeItemCount; ++k) items.push_back(kDdeItemNames[k]);
  }
  if ((command != "advise" && command != "request") || items.empty() ||
      (command == "request" && items.size() != 1))
    return Usage();
  for (const auto& item : items)
    if (FindDdeItem(item) < 0) {
      std::fprintf(stderr, "kalvo-dde: unknown item %s\n", item.c_str());
      return Usage();
    }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);

  PollIoWatcher io;
  DdeConversation conversation(io);
  int exitCode = -1;
  DdeConversation::Handlers h;
  h.connected = [] {};
  h.complete = [&](std::uint32_t, bool ack, const std::string& item, const std::string& value) {
    if (!ack) {
      std::fprintf(stderr, "kalvo-dde: the server refused the %s\n",
                   command == "advise" ? "advise loop" : "request");
      exitCode = 1;
      return;
    }
    if (command == "request") {
      std::printf("%s\n", Printable(item, value).c_str());
      std::fflush(stdout);
      exitCode = 0;
    }
  };
  JsonPrinter printer;
  h.advise = [&](const std::string& item, std::uint32_t, const std::string& value) {
    if (json) return printer.Item(item, value);
    std::printf("%s\t%s\n", item.c_str(), Printable(item, value).c_str());
    std::fflush(stdout);
  };
  h.ended = [&](bool refused, const std::string& reason) {
    std::fprintf(stderr, "kalvo-dde: %s\n", reason.c_str());
    exitCode = refused ? 1 : (command == "advise" ? 0 : 1);
  };

  std::string error;
  bool ok;
  if (host.empty()) {
    std::string path = DdeLocalSocketPath(&error);
    ok = !path.empty() && conversation.ConnectLocal(path, kDdeService, kDdeTopic, h, &error);
  } else {
    std::string service = (host[0] == '\\' ? "" : "\\\\") + host + "\\NDDE$";
    std::string name = host.substr(host.find_first_not_of('\\') == std::string::npos
                                       ? host.size()
                                       : host.find_first_not_of('\\'));
    ok = conversation.ConnectTcp(name, port, 5000, service, kNetDdeShare, h, &error);
  }
  if (!ok) {
    std::fprintf(stderr, "kalvo-dde: no DDE server: %s\n", error.c_str());
    return 1;
  }
  for (const auto& item : items) {
    std::uint32_t id = command == "advise" ? conversation.AdviseStart(item, kCfText)
                                           : conversation.Request(item, kCfText);
    if (id == 0) break;
  }
  // A request is answered at once; advise loops run until the server ends or a signal.
  const int deadlineRounds = command == "request" ? 100 : -1;  // 100 x 100 ms
  for (int round = 0; exitCode < 0 && !gStop; ++round) {
    if (deadlineRounds >= 0 && round >= deadlineRounds) {
      std::fprintf(stderr, "kalvo-dde: no answer from the server\n");
      exitCode = 1;
      break;
    }
    if (io.RunOnce(100) < 0) {
      exitCode = 1;
      break;
    }
  }
  if (conversation.IsOpen()) {
    conversation.Disconnect();
    // Let the DISCONNECT go out.
    for (int n = 0; n < 10 && !io.Empty(); ++n) io.RunOnce(50);
  }
  return exitCode < 0 ? 0 : exitCode;
}
