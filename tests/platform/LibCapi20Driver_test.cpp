// The libcapi20 binding's own logic: reading the library's configuration as the library
// reads it, probing the exchange, and refusing files that are no usable driver. The real
// library against kalvo-line is exercised in tests/e2e.
#include "platform/LibCapi20Driver.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using ::testing::HasSubstr;

struct ConfigCase {
  const char* text;
  bool present;
  const char* host;
  int port;
};

// libcapi20 drops the last character of every line: on a last line without newline that
// is a digit of the port.
TEST(CapiRemoteConfig, ReadAsTheLibraryReadsIt) {
  const ConfigCase cases[] = {
      {"REMOTE fritzbox 127.0.0.1 5001\nTRACELEVEL 0\n", true, "127.0.0.1", 5001},
      {"REMOTE fritzbox 127.0.0.1 5001", true, "127.0.0.1", 500},
      {"TRACELEVEL 0\nREMOTE fritzbox 10.0.0.1 0\n", true, "10.0.0.1", 2662},
      {"REMOTE fritzbox 127.0.0.1 junk\n", true, "127.0.0.1", 2662},
      {"REMOTE fritzbox host\n", true, "host", 2662},
      {"remote fritzbox 127.0.0.1 5001\n", false, "", 2662},  // keywords are case-sensitive
      {"REMOTE fritzbox\n", false, "", 2662},
      {"TRACELEVEL 0\n", false, "", 2662},
      {"", false, "", 2662},
  };
  for (const ConfigCase& c : cases) {
    CapiRemote r = ReadCapiRemoteConfig(c.text);
    EXPECT_EQ(r.present, c.present) << c.text;
    if (!c.present) continue;
    EXPECT_EQ(r.host, c.host) << c.text;
    EXPECT_EQ(r.port, c.port) << c.text;
  }
}

TEST(CapiRemoteConfig, ProbeTellsAListeningPortFromAClosedOne) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  std::string error;
  EXPECT_TRUE(ProbeTcp("127.0.0.1", port, 3000, &error)) << error;
  close(fd);
  EXPECT_FALSE(ProbeTcp("127.0.0.1", port, 3000, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LibCapi20DriverLoad, RefusesWhatIsNoDriver) {
  test::TempDir dir;
  test::WriteFile(dir.file("notalibrary.so"), "plain text");
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {dir.file("missing.so"), "no such file"},
      {dir.file("notalibrary.so"), "notalibrary.so"},
      {"libc.so.6", "operation capi20_"},
  };
  for (const Case& c : cases) {
    setenv("KALVO_CAPI_LIBRARY", c.path.c_str(), 1);
    std::string error;
    EXPECT_EQ(LibCapi20Driver::Load(&error), nullptr) << c.path;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.path;
  }
  unsetenv("KALVO_CAPI_LIBRARY");
}

#ifdef KALVO_FAKE_CAPI20
// The stand-in library of FakeCapi20Library.cpp: it blocks in capi20_get_message until a
// whole frame has arrived, as libcapi20 does.
class FakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", dir.path().c_str(), 1);  // no .capi20rc: nothing to probe
    setenv("KALVO_CAPI_LIBRARY", KALVO_FAKE_CAPI20, 1);
    std::string error;
    driver = LibCapi20Driver::Load(&error);
    unsetenv("KALVO_CAPI_LIBRARY");
    ASSERT_NE(driver, nullptr) << error;
    void* lib = dlopen(KALVO_FAKE_CAPI20, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    peer = reinterpret_cast<int (*)()>(dlsym(lib, "fake_peer"));
    getCalls = reinterpret_cast<int (*)()>(dlsym(lib, "fake_get_calls"));
    putCount = reinterpret_cast<int (*)()>(dlsym(lib, "fake_put_count"));
    put = reinterpret_cast<const unsigned char* (*)(int)>(dlsym(lib, "fake_put"));
    driver->SetConnectionLostHandler([this] { ++lost; });
    ASSERT_EQ(driver->Installed(), 0u);
    unsigned id = 0;
    ASSERT_EQ(driver->Register(3072, 2, 7, 2048, &id), 0u);
    ASSERT_EQ(id, 1u);
  }
  void Send(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(peer(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  static std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> f = {0x80, static_cast<std::uint8_t>(body.size()),
                                   static_cast<std::uint8_t>(body.size() >> 8)};
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
  // DATA_B3_IND (30-byte form) of NCCI 0x10101 with `handle` and a 2-byte block behind it.
  static std::vector<std::uint8_t> DataB3Ind(unsigned handle) {
    std::vector<std::uint8_t> m = {30,
                                   0,
                                   1,
                                   0,
                                   0x86,
                                   0x82,
                                   5,
                                   0,
                                   0x01,
                                   0x01,
                                   0x01,
                                   0x00,
                                   0,
                                   0,
                                   0,
                                   0,
                                   2,
                                   0,
                                   static_cast<std::uint8_t>(handle),
                                   static_cast<std::uint8_t>(handle >> 8),
                                   0,
                                   0};
    m.resize(30, 0);
    m.push_back(0xAA);
    m.push_back(0xBB);
    return m;
  }
  static std::vector<std::uint8_t> Resp(std::uint8_t command, std::uint32_t address,
                                        std::vector<std::uint8_t> params) {
    std::vector<std::uint8_t> m = {0,
                                   0,
                                   1,
                                   0,
                                   command,
                                   0x83,
                                   5,
                                   0,
                                   static_cast<std::uint8_t>(address),
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address >> 16),
                                   static_cast<std::uint8_t>(address >> 24)};
    for (std::uint8_t b : params) m.push_back(b);
    m[0] = static_cast<std::uint8_t>(m.size());
    m.resize(64, 0);  // room, as a codec buffer has
    return m;
  }

  // Polls until a message is fetched (the peer's write may take a moment to arrive).
  bool WaitForMessage(std::uint8_t** message) {
    for (int i = 0; i < 2000; ++i) {
      if (driver->GetMessage(1, message) == 0) return true;
      usleep(1000);
    }
    return false;
  }

  test::TempDir dir;
  std::unique_ptr<LibCapi20Driver> driver;
  int (*peer)() = nullptr;
  int (*getCalls)() = nullptr;
  int (*putCount)() = nullptr;
  const unsigned char* (*put)(int) = nullptr;
  int lost = 0;
};

TEST_F(FakeLibraryTest, FetchesOnlyWholeFramesWhateverWayTheyArrive) {
  const std::vector<std::uint8_t> body = {14, 0, 1, 0, 0x05, 0x81, 1, 0, 1, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> frame = Frame(body);
  std::uint8_t* message = nullptr;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(driver->GetMessage(1, &message), 0x1104u) << i;
    Send({frame[i]});
  }
  EXPECT_EQ(getCalls(), 0);  // the library was never asked while it would have blocked
  ASSERT_EQ(driver->GetMessage(1, &message), 0u);
  EXPECT_EQ(std::vector<std::uint8_t>(message, message + body.size()), body);
  EXPECT_EQ(driver->GetMessage(1, &message), 0x1104u);
  EXPECT_EQ(getCalls(), 1);
  EXPECT_EQ(lost, 0);
}

// A frame shorter than its header says never completes by itself: the stream has lost its
// frame boundaries, and after the bound the connection counts as lost.
TEST_F(FakeLibraryTest, FrameIncompleteForTooLongIsALostConnection) {
  std::vector<std::uint8_t> frame = Frame({14, 0, 1, 0, 0x05, 0x81, 1, 0, 1, 0, 0, 0, 0, 0});
  frame.resize(8);
  Send(frame);
  std::uint8_t* message = nullptr;
  EXPECT_EQ(driver->GetMessage(1, &message), 0x1104u);
  usleep((LibCapi20Driver::kPartialFrameMs + 200) * 1000);
  EXPECT_EQ(driver->GetMessage(1, &message), 0x1108u);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(getCalls(), 0);
}

TEST_F(FakeLibraryTest, ClosedConnectionIsAnErrorOnceReported) {
  std::uint8_t* message = nullptr;
  close(peer());
  EXPECT_EQ(driver->GetMessage(1, &message), 0x1108u);
  EXPECT_EQ(driver->GetMessage(1, &message), 0x1108u);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(driver->ConnectionLost());
  // Nothing more goes to the library.
  const int before = putCount();
  std::vector<std::uint8_t> listen = Resp(0x05, 1, {});
  listen[5] = 0x80;
  EXPECT_EQ(driver->PutMessage(1, listen.data()), 0x1108u);
  EXPECT_EQ(putCount(), before);
  EXPECT_EQ(getCalls(), 0);
}

TEST_F(FakeLibraryTest, DataB3ReqGoesOutInThe22ByteFormWithItsBlockBehind) {
  const std::uint8_t block[] = {1, 2, 3, 4, 5};
  // The 30-byte form naming the block through its 64-bit pointer.
  std::vector<std::uint8_t> m = {30,   0, 1, 0, 0x86, 0x80, 9, 0, 0x01, 0x01, 0x01,
                                 0x00, 0, 0, 0, 0,    5,    0, 7, 0,    0,    0};
  const std::uint64_t pointer = reinterpret_cast<std::uintptr_t>(block);
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<std::uint8_t>(pointer >> (8 * i)));
  const int before = putCount();
  ASSERT_EQ(driver->PutMessage(1, m.data()), 0u);
  ASSERT_EQ(putCount(), before + 1);
  const unsigned char* sent = put(before);
  EXPECT_EQ(sent[0], 22);
  EXPECT_EQ(std::vector<std::uint8_t>(sent + 4, sent + 22),
            std::vector<std::uint8_t>(m.begin() + 4, m.begin() + 22));
  EXPECT_EQ(std::vector<std::uint8_t>(sent + 22, sent + 27),
            std::vector<std::uint8_t>(block, block + 5));

  // A block that does not fit behind the message in the library's buffer is refused.
  std::vector<std::uint8_t> big(22 + 2200, 0);
  big[0] = 22;
  big[4] = 0x86;
  big[5] = 0x80;
  big[16] = static_cast<std::uint8_t>(2200 & 0xFF);
  big[17] = static_cast<std::uint8_t>(2200 >> 8);
  EXPECT_EQ(driver->PutMessage(1, big.data()), 0x2007u);
  std::vector<std::uint8_t> tiny = {8, 0, 1, 0, 0x05, 0x80, 1, 0};
  EXPECT_EQ(driver->PutMessage(1, tiny.data()), 0x1102u);
  EXPECT_EQ(putCount(), before + 1);
}

TEST_F(FakeLibraryTest, EachDataBlockIsAnsweredAtMostOnceAndNeverAfterItsConnectionCleared) {
  std::uint8_t* message = nullptr;
  Send(Frame(DataB3Ind(3)));
  Send(Frame(DataB3Ind(4)));
  ASSERT_TRUE(WaitForMessage(&message));
  ASSERT_TRUE(WaitForMessage(&message));
  const int before = putCount();
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10101, {3, 0}).data()), 0u);
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10101, {3, 0}).data()), 0x1102u);  // twice
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10102, {4, 0}).data()), 0x1102u);  // other NCCI
  EXPECT_EQ(putCount(), before + 1);
  // DISCONNECT_B3_RESP of the connection: its unanswered block is gone with it.
  EXPECT_EQ(driver->PutMessage(1, Resp(0x84, 0x10101, {}).data()), 0u);
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10101, {4, 0}).data()), 0x1102u);
  // DISCONNECT_IND of the PLCI does the same for every NCCI of it.
  std::vector<std::uint8_t> disconnect = {14, 0,    1,    0, 0x04, 0x82, 6,
                                          0,  0x01, 0x01, 0, 0,    0x90, 0x34};
  Send(Frame(disconnect));
  ASSERT_TRUE(WaitForMessage(&message));
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10101, {4, 0}).data()), 0x1102u);
  EXPECT_EQ(putCount(), before + 2);
}

// A block that arrives after its connection was cleared still holds a library buffer: the
// driver answers it itself (exactly once) and the program never sees it.
TEST_F(FakeLibraryTest, LateBlockOfAClearedConnectionIsAnsweredByTheDriver) {
  std::uint8_t* message = nullptr;
  const int before = putCount();
  EXPECT_EQ(driver->PutMessage(1, Resp(0x84, 0x10101, {}).data()), 0u);  // DISCONNECT_B3_RESP
  Send(Frame(DataB3Ind(7)));
  EXPECT_FALSE(WaitForMessage(&message));
  ASSERT_EQ(putCount(), before + 2);
  const unsigned char* answer = put(before + 1);
  EXPECT_EQ(answer[0], 14);
  EXPECT_EQ(answer[4], 0x86);
  EXPECT_EQ(answer[5], 0x83);
  EXPECT_EQ(answer[12] | (answer[13] << 8), 7);
  EXPECT_EQ(driver->LateBlocksAnswered(), 1u);
  // Answering it again is refused as for any block.
  EXPECT_EQ(driver->PutMessage(1, Resp(0x86, 0x10101, {7, 0}).data()), 0x1102u);
}
#endif

}  // namespace
}  // namespace kalvo
