// Call distribution over DDE with the real programs on loopback: a server kalvo32 taking
// calls from kalvo-line, a client kalvo32 taking them from the server's network share,
// kalvo-dde, and peers that send the server bad input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

constexpr const char* kCallItems[] = {"TimeDate",     "Called",   "CallerName",  "Type",
                                      "CallerNumber", "CIPValue", "CalledNumber"};

// A loopback port nothing listens on right now, for the share.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

// Server sides of established connections on `port` that have received bytes (ss from
// iproute2): a connection is up before its client has sent anything, as a client instance
// connects without blocking and sends CONNECT and its advise starts once the connect is done.
int ServerSidesThatReceived(int port) {
  const std::string command =
      "ss -tinH state established '( sport = :" + std::to_string(port) + " )' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  int sides = 0;
  const std::string key = "bytes_received:";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    if (std::strtoull(out.c_str() + at + key.size(), nullptr, 10) > 0) ++sides;
  }
  return sides;
}

// Established TCP connections to the share on `port` whose bytes have all been read on both
// ends (/proc/net/tcp) after their client has sent something: a client's CONNECT and advise
// starts have reached the server.
int IdleServerSides(int port);
int SettledConversations(int port) {
  return std::min(IdleServerSides(port), ServerSidesThatReceived(port));
}

int IdleServerSides(int port) {
  std::istringstream in(ReadFile("/proc/net/tcp"));
  std::string line;
  std::getline(in, line);  // heading
  int serverSides = 0;
  while (std::getline(in, line)) {
    char local[64], remote[64];
    unsigned state = 0, tx = 0, rx = 0;
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x %x:%x", local, remote, &state, &tx, &rx) != 5)
      continue;
    const std::string l = local;
    const unsigned localPort = std::stoul(l.substr(l.find(':') + 1), nullptr, 16);
    if (state == 1 && localPort == static_cast<unsigned>(port) && tx == 0 && rx == 0) ++serverSides;
  }
  return serverSides;
}

// Connected peers of the server's local socket (/proc/net/unix lists accepted sockets with
// the listening socket's path).
int LocalConversations(const std::string& socketPath) {
  std::istringstream in(ReadFile("/proc/net/unix"));
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string num, refs, proto, flags, type, st, inode, path;
    f >> num >> refs >> proto >> flags >> type >> st >> inode >> path;
    if (path == socketPath && st == "03") ++n;
  }
  return n;
}

// A raw peer of the share, speaking (or not) the protocol in its bytes.
class RawPeer {
 public:
  explicit RawPeer(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
  }
  ~RawPeer() { Close(); }
  RawPeer(RawPeer&& o) noexcept : fd_(o.fd_), in_(std::move(o.in_)) { o.fd_ = -1; }

  bool Valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Sends what the socket takes without waiting for the server (a flood may fill it).
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      ssize_t n =
          ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until `text` has arrived (true) or the server closed / the wait ended (false).
  bool WaitFor(const std::string& text, int timeoutMs = kWaitMs) {
    return e2e::WaitFor([&] { return Read() || in_.find(text) != std::string::npos; }, timeoutMs) &&
           in_.find(text) != std::string::npos;
  }
  // Waits until the server has closed the connection.
  bool WaitClosed(int timeoutMs = kWaitMs) {
    return e2e::WaitFor([&] { return Read(); }, timeoutMs);
  }
  const std::string& Received() const { return in_; }

 private:
  // Reads what has arrived; true once the connection is closed.
  bool Read() {
    if (fd_ < 0) return true;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        in_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
  }
  int fd_ = -1;
  std::string in_;
};

std::string Frame(const std::string& verbAndFields) {
  return verbAndFields + "\n";
}
std::string Name(const std::string& s) {
  return std::to_string(s.size()) + ":" + s;
}

std::vector<std::string> ServerSettings() {
  return {Dword("NumberOfMSN", 1), Dword("Language", 1),   MonitoredMsn(1, "4711", "Office"),
          Dword("MSN1Dde", 1),     Dword("NetworkDDE", 1), Dword("TimeToAnswer", 1)};
}

// Journal entries as fields without the date and time: called MSN, caller, service.
std::vector<std::string> EntriesWithoutTime(const std::string& journal) {
  std::vector<std::string> out;
  std::vector<std::string> lines = Lines(journal);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::size_t tab = lines[i].find('\t');
    if (tab != std::string::npos) out.push_back(lines[i].substr(tab + 1));
  }
  return out;
}

TEST(DdeE2e, ClientInstanceTakesTheServersCallsAndComesBackAfterARestart) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::vector<std::string> env = {"KALVO_DDE_PORT=" + std::to_string(port),
                                        "KALVO_DDE_BIND=127.0.0.1"};

  Sandbox serverBox;
  Exchange line(serverBox);
  ASSERT_TRUE(line.Start()) << line.Output();
  serverBox.WriteSettings(Store(ServerSettings()));
  auto server = std::make_unique<Program>(serverBox);
  ASSERT_TRUE(server->Start(env)) << server->Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();

  // The client has no CAPI of its own: no .capi20rc, and no library to find either.
  Sandbox clientBox;
  clientBox.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
             Dword("CallSource", 1), Text("DDE-Server", "127.0.0.1"), Dword("TimeToAnswer", 1)}));
  std::vector<std::string> clientEnv = env;
  clientEnv.push_back("KALVO_CAPI_LIBRARY=" + clientBox.Root() + "no-such-libcapi20.so");
  Program client(clientBox);
  ASSERT_TRUE(client.Start(clientEnv)) << client.Output();
  ASSERT_TRUE(WaitFor([&] { return SettledConversations(port) == 1; }))
      << ReadFile("/proc/net/tcp");

  EXPECT_EQ(line.Command("call called=4711 calling=0301234567 cip=1"), "ok call 1");
  ASSERT_TRUE(server->WaitForJournal("0301234567")) << serverBox.Journal() << serverBox.ErrorLog();
  ASSERT_TRUE(client.WaitForJournal("0301234567"))
      << clientBox.Journal() << clientBox.ErrorLog() << clientBox.Boxes();
  EXPECT_EQ(EntriesWithoutTime(clientBox.Journal()), EntriesWithoutTime(serverBox.Journal()));
  EXPECT_EQ(line.EventLines("register appl=").size(), 1u) << "only the server speaks CAPI";
  EXPECT_EQ(clientBox.Boxes(), "");

  // The server goes away for ten seconds; the client keeps trying and tells the user once.
  EXPECT_EQ(server->Stop(), 0) << server->Output();
  ASSERT_TRUE(line.WaitForEvent("release appl=")) << line.Events();
  server.reset();
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.WaitForBox("DMLERR_NO_CONV_ESTABLISHED")) << clientBox.Boxes();
  std::this_thread::sleep_until(stopped + std::chrono::seconds(10));
  server = std::make_unique<Program>(serverBox);
  ASSERT_TRUE(server->Start(env)) << server->Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=", 2)) << line.Events();
  ASSERT_TRUE(WaitFor([&] { return SettledConversations(port) == 1; }))
      << "the client did not come back";

  EXPECT_EQ(line.Command("call called=4711 calling=0309876 cip=16"), "ok call 2");
  ASSERT_TRUE(server->WaitForJournal("0309876")) << serverBox.Journal() << serverBox.ErrorLog();
  ASSERT_TRUE(client.WaitForJournal("0309876")) << clientBox.Journal() << clientBox.ErrorLog();
  EXPECT_EQ(EntriesWithoutTime(clientBox.Journal()), EntriesWithoutTime(serverBox.Journal()));
  EXPECT_EQ(Count(clientBox.Boxes(), "\n"), 1) << clientBox.Boxes();
  EXPECT_EQ(line.EventLines("register appl=").size(), 2u);

  EXPECT_EQ(client.Stop(), 0) << client.Output();
  EXPECT_EQ(server->Stop(), 0) << server->Output();
  EXPECT_EQ(clientBox.ErrorLog(), "");
}

// kalvo32 --set-share-password with `password` on its standard input; its exit code.
int SetSharePassword(const Sandbox& box, const std::string& password, const std::string& name) {
  WriteFile(box.Root() + name + ".in", password + "\n");
  Process p;
  if (!p.Spawn({"/bin/sh", "-c", "exec \"$0\" --set-share-password < \"$1\"",
                ProgramPath("kalvo32"), box.Root() + name + ".in"},
               box.Environment(), box.Root() + name + ".out"))
    return -1;
  return p.Wait();
}

// A share with a password: the server's store still has the password in clear as earlier
// versions kept it, the client's is set with --set-share-password. The client proves the
// key and takes the calls; a peer without it, or sending the password itself, is refused;
// neither store holds the password afterwards.
TEST(DdeE2e, SharePasswordAdmitsTheClientInstanceThatKnowsIt) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  const std::vector<std::string> env = {"KALVO_DDE_PORT=" + std::to_string(port),
                                        "KALVO_DDE_BIND=127.0.0.1"};
  Sandbox serverBox;
  Exchange line(serverBox);
  ASSERT_TRUE(line.Start()) << line.Output();
  std::vector<std::string> serverSettings = ServerSettings();
  serverSettings.push_back(Text("SharePassword", "s3cret"));
  serverBox.WriteSettings(Store(serverSettings));
  Program server(serverBox);
  ASSERT_TRUE(server.Start(env)) << server.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
  // The option does not write a store a running instance owns.
  EXPECT_EQ(SetSharePassword(serverBox, "other", "running"), 1);
  EXPECT_NE(ReadFile(serverBox.Root() + "running.out").find("is running"), std::string::npos);

  const std::string share =
      Frame("CONNECT " + Name("\\\\127.0.0.1\\NDDE$") + " " + Name("ISDNKalvo$"));
  RawPeer outsider(port);
  outsider.Send(share);
  ASSERT_TRUE(outsider.WaitFor("CHALLENGE 64:")) << outsider.Received();
  outsider.Send(Frame("CONNECT " + Name("\\\\127.0.0.1\\NDDE$") + " " + Name("ISDNKalvo$") + " " +
                      Name("s3cret")));
  EXPECT_TRUE(outsider.WaitFor("REFUSED\n")) << outsider.Received();

  Sandbox clientBox;
  clientBox.WriteSettings(
      Store({Dword("NumberOfMSN", 1), Dword("Language", 1), MonitoredMsn(1, "4711", "Office"),
             Dword("CallSource", 1), Text("DDE-Server", "127.0.0.1"), Dword("TimeToAnswer", 1)}));
  ASSERT_EQ(SetSharePassword(clientBox, "s3cret", "set"), 0)
      << ReadFile(clientBox.Root() + "set.out");
  std::vector<std::string> clientEnv = env;
  clientEnv.push_back("KALVO_CAPI_LIBRARY=" + clientBox.Root() + "no-such-libcapi20.so");
  Program client(clientBox);
  ASSERT_TRUE(client.Start(clientEnv)) << client.Output();
  ASSERT_TRUE(WaitFor([&] { return SettledConversations(port) == 1; }))
      << clientBox.ErrorLog() << clientBox.Boxes();
  EXPECT_EQ(line.Command("call called=4711 calling=0301234567 cip=1"), "ok call 1");
  ASSERT_TRUE(client.WaitForJournal("0301234567"))
      << clientBox.Journal() << clientBox.ErrorLog() << clientBox.Boxes();

  EXPECT_EQ(client.Stop(), 0) << client.Output();
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  for (const Sandbox* box : {&serverBox, &clientBox}) {
    EXPECT_EQ(box->Settings().find("s3cret"), std::string::npos) << box->Settings();
    EXPECT_NE(box->Settings().find("\"SharePasswordKey\"=\"pbkdf2-sha256:600000:"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(box->StorePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(clientBox.Boxes(), "");
}

TEST(DdeE2e, KalvoDdeSeesTheCallItemsInOrderWhileBadPeersHurtNoOne) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store(ServerSettings()));
  Program server(box);
  ASSERT_TRUE(server.Start({"KALVO_DDE_PORT=" + std::to_string(port), "KALVO_DDE_BIND=127.0.0.1"}))
      << server.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();

  // kalvo-dde on the local socket, all eight items; another on the share, two items.
  const std::string socketPath = box.RuntimeDir() + "kalvo32/dde.sock";
  ASSERT_TRUE(Program::WaitForFile(socketPath));
  Process allItems, twoItems;
  ASSERT_TRUE(
      allItems.Spawn({ProgramPath("kalvo-dde"), "advise", "TimeDate", "Called", "CallerName",
                      "Type", "CallerNumber", "CIPValue", "CalledNumber", "StatusInfo"},
                     box.Environment(), box.Root() + "all.out"));
  ASSERT_TRUE(twoItems.Spawn({ProgramPath("kalvo-dde"), "--server", "127.0.0.1", "--port",
                              std::to_string(port), "advise", "CalledNumber", "CallerNumber"},
                             box.Environment(), box.Root() + "two.out"));
  ASSERT_TRUE(WaitFor(
      [&] { return LocalConversations(socketPath) == 1 && SettledConversations(port) == 1; }));

  // Bad peers on the share. The server must drop each without harm to anyone else.
  std::vector<RawPeer> bad;
  const std::string connect =
      Frame("CONNECT " + Name("\\\\127.0.0.1\\NDDE$") + " " + Name("ISDNKalvo$"));
  const std::vector<std::string> inputs = {
      std::string(200000, 'A'),                                                   // overlong line
      Frame("HELLO there"),                                                       // unknown verb
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\xff\n", 13),      // binary junk
      connect + Frame("POKE 1 " + Name("StatusInfo") + " 1 4:\x07\x07\x07\x07"),  // no pokes here
      connect + Frame("EXECUTE 1 4:quit"),
      "CONNECT 99999999:" + std::string(5000, 'x'),  // overlong name
  };
  for (const std::string& input : inputs) {
    bad.emplace_back(port);
    ASSERT_TRUE(bad.back().Valid());
    bad.back().Send(input);
  }
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_TRUE(bad[i].WaitClosed()) << "bad input " << i;
  {
    RawPeer vanishing(port);  // goes away in the middle of a frame
    vanishing.Send(connect + "ADVSTART 1 12:Calle");
  }
  // A peer that advises everything and then never reads.
  RawPeer deaf(port, 4096);
  std::string advises = connect;
  for (int i = 0; i < 8; ++i)
    advises += Frame("ADVSTART " + std::to_string(i + 1) + " " +
                     Name(i < 7 ? kCallItems[i] : "StatusInfo") + " 1");
  deaf.Send(advises);
  // Hundreds of connections at once that never say anything.
  std::vector<RawPeer> idle;
  for (int i = 0; i < 300; ++i) idle.emplace_back(port);

  // A well-behaved client still gets in and is served.
  RawPeer good(port);
  ASSERT_TRUE(good.Valid());
  good.Send(connect + Frame("ADVSTART 7 " + Name("CallerNumber") + " 1") +
            Frame("REQUEST 8 " + Name("Called") + " 1"));
  ASSERT_TRUE(good.WaitFor("ACK 7\n")) << good.Received();
  ASSERT_TRUE(good.WaitFor("DATA 8 6:Called 1 41:")) << good.Received();

  EXPECT_EQ(line.Command("call called=4711 calling=0301234567 cip=1"), "ok call 1");
  EXPECT_TRUE(good.WaitFor("ADVDATA 12:CallerNumber 1 41:0301234567")) << good.Received();
  ASSERT_TRUE(server.WaitForJournal("0301234567")) << box.Journal() << box.ErrorLog();
  ASSERT_TRUE(Program::WaitForFile(box.Root() + "all.out", "CalledNumber\t"));
  ASSERT_TRUE(Program::WaitForFile(box.Root() + "two.out", "CalledNumber\t"));

  // kalvo-dde: the seven call items in index order, CalledNumber last; no StatusInfo with
  // a call. The one with two items gets exactly those, CallerNumber first.
  std::vector<std::string> lines = Lines(ReadFile(box.Root() + "all.out"));
  ASSERT_EQ(lines.size(), 7u) << ReadFile(box.Root() + "all.out");
  for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), kCallItems[i]);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("TimeDate\t\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d:\\d\\d")))
      << lines[0];
  EXPECT_EQ(lines[1], "Called\tOffice");
  EXPECT_EQ(lines[4], "CallerNumber\t0301234567");
  EXPECT_EQ(lines[5], "CIPValue\t1");
  EXPECT_EQ(lines[6], "CalledNumber\t4711");
  EXPECT_EQ(Lines(ReadFile(box.Root() + "two.out")),
            (std::vector<std::string>{"CallerNumber\t0301234567", "CalledNumber\t4711"}));

  // Nothing a peer sent changed anything; the server ends normally and so do its clients.
  EXPECT_EQ(Count(box.Journal(), "0301234567"), 1);
  EXPECT_EQ(box.Boxes(), "");
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_EQ(allItems.Wait(), 0);
  EXPECT_EQ(twoItems.Wait(), 0);
}

}  // namespace
}  // namespace kalvo::e2e
