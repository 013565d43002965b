// kalvo32 --headless, the line server, in an environment without any display variable and
// without QT_QPA_PLATFORM or KALVO_UNATTENDED: it takes the calls of kalvo-line, answers
// one and records the message, publishes the calls over the network share to a client
// instance (headless too), writes every box to its error log and standard error instead
// of waiting for somebody, and ends on SIGTERM as Exit does.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/answering/LineAudio.h"
#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

using test::line::Speech;
using test::line::WriteWave;

// A loopback port nothing listens on right now, for the share.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

// Established connections to the share on `port` whose bytes were all read on both ends
// after the client sent its CONNECT and advise starts (ss from iproute2 for the bytes a
// side received, /proc/net/tcp for the queues).
bool ClientSettled(int port) {
  const std::string command =
      "ss -tinH state established '( sport = :" + std::to_string(port) + " )' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  const std::size_t at = out.find("bytes_received:");
  if (at == std::string::npos || std::strtoull(out.c_str() + at + 15, nullptr, 10) == 0)
    return false;
  std::istringstream in(ReadFile("/proc/net/tcp"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    char local[64], remote[64];
    unsigned state = 0, tx = 0, rx = 0;
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x %x:%x", local, remote, &state, &tx, &rx) != 5)
      continue;
    const std::string l = local;
    if (state == 1 &&
        std::stoul(l.substr(l.find(':') + 1), nullptr, 16) == static_cast<unsigned long>(port) &&
        tx == 0 && rx == 0)
      return true;
  }
  return false;
}

std::vector<std::string> WaveFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() == 16 && name.compare(12, 4, ".wav") == 0) out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

// Nothing that names a display or a platform plugin, no unattended log.
std::vector<std::string> PlainEnvironment(int sharePort) {
  return {"QT_QPA_PLATFORM=",
          "KALVO_UNATTENDED=",
          "DISPLAY=",
          "WAYLAND_DISPLAY=",
          "XDG_SESSION_TYPE=",
          "XAUTHORITY=",
          "KALVO_DDE_PORT=" + std::to_string(sharePort),
          "KALVO_DDE_BIND=127.0.0.1"};
}

TEST(HeadlessE2e, LineServerAnswersPublishesLogsItsBoxesAndEndsOnSigterm) {
  const int port = FreePort();
  ASSERT_NE(port, 0);

  Sandbox serverBox;
  Exchange line(serverBox);
  ASSERT_TRUE(line.Start()) << line.Output();
  const std::string announcement = serverBox.KalvoHome() + "answer.wav";
  WriteWave(announcement, Speech(4000, 1));
  WriteWave(serverBox.KalvoHome() + "beep.wav", Speech(800, 3));
  WriteWave(serverBox.Root() + "caller.wav", Speech(8000 * 2, 2));
  serverBox.WriteSettings(Store(
      {Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
       Dword("MSN1Dde", 1), Dword("NetworkDDE", 1), Dword("AnsweringMachine", 2),
       Dword("TimeToAnswer", 0), Dword("MaxAnswerTime", 30), Text("MSN1AnswerWave", announcement),
       Text("Beep", serverBox.KalvoHome() + "beep.wav")}));
  Program server(serverBox);
  ASSERT_TRUE(server.Start(PlainEnvironment(port), {"--headless"})) << server.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << server.Output();

  // The client instance has no CAPI of its own and takes its calls from the share.
  Sandbox clientBox;
  clientBox.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
             Dword("CallSource", 1), Text("DDE-Server", "127.0.0.1")}));
  std::vector<std::string> clientEnv = PlainEnvironment(port);
  clientEnv.push_back("KALVO_CAPI_LIBRARY=" + clientBox.Root() + "no-such-libcapi20.so");
  Program client(clientBox);
  ASSERT_TRUE(client.Start(clientEnv, {"--headless"})) << client.Output();
  ASSERT_TRUE(WaitFor([&] { return ClientSettled(port); })) << client.Output();

  // An answered call with a message, and a call to an MSN that is not monitored.
  EXPECT_EQ(line.Command("call called=4711 calling=0301234 hangup-after-audio=0.2 audio=" +
                         serverBox.Root() + "caller.wav"),
            "ok call 1");
  ASSERT_TRUE(line.WaitForEvent("call-end id=1", 1, 40000)) << line.Events();
  ASSERT_EQ(line.EventLines("connect-resp id=1").size(), 1u) << line.Events();
  EXPECT_NE(line.EventLines("connect-resp id=1")[0].find("reject=0"), std::string::npos);
  ASSERT_TRUE(server.WaitForJournal("0301234")) << serverBox.ErrorLog() << server.Output();
  EXPECT_NE(serverBox.Journal().find(".wav"), std::string::npos) << serverBox.Journal();
  EXPECT_EQ(WaveFiles(serverBox.KalvoHome()).size(), 1u);
  EXPECT_EQ(line.Command("call called=4713 calling=0309999"), "ok call 2");
  ASSERT_TRUE(line.WaitForEvent("connect-resp id=2")) << line.Events();
  EXPECT_EQ(line.Command("hangup 2"), "ok");

  // Published over the share: the client journals the call.
  ASSERT_TRUE(client.WaitForJournal("0301234")) << clientBox.ErrorLog() << client.Output();
  EXPECT_EQ(serverBox.ErrorLog(), "");
  EXPECT_EQ(server.Output().find("This plugin does not support"), std::string::npos)
      << server.Output();

  // SIGTERM ends the server as Exit does: the line is released, the settings saved.
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_TRUE(line.WaitForEvent("release appl=")) << line.Events();
  EXPECT_NE(serverBox.Settings().find("\"StartAtLogin\"=dword:00000000"), std::string::npos)
      << serverBox.Settings();

  // The client's box about the lost server waits for nobody: it is in its error log and on
  // its standard error, and the client runs on until its own SIGTERM.
  EXPECT_TRUE(client.WaitForErrorLog("DMLERR_NO_CONV_ESTABLISHED")) << client.Output();
  EXPECT_NE(client.Output().find("DMLERR_NO_CONV_ESTABLISHED"), std::string::npos)
      << client.Output();
  EXPECT_TRUE(client.Running());
  EXPECT_FALSE(FileExists(serverBox.BoxLogPath()));
  EXPECT_FALSE(FileExists(clientBox.BoxLogPath()));
  EXPECT_EQ(client.Stop(), 0) << client.Output();
}

}  // namespace
}  // namespace kalvo::e2e
