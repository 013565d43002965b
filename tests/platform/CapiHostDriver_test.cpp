// The driver host: the frames between kalvo32 and kalvo-capi-host, and the real helper
// process (with the stand-in library) crashing, hanging and being replaced.
#include "platform/CapiHostDriver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CapiHostProtocol.h"

namespace kalvo {
namespace {

using namespace capihost;

// Encodes each value with PutU32 in turn to build a frame payload.
std::vector<std::uint8_t> U32s(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) PutU32(out, v);
  return out;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& a,
                                const std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// LISTEN_REQ (COMMON-ISDN-API 2.0), 26 bytes.
const std::vector<std::uint8_t> kListen = {26, 0, 1, 0,    0x05, 0x80, 1,    0, 1, 0, 0, 0, 0,
                                           0,  0, 0, 0xFF, 0x03, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0};
// DATA_B3_IND, 30 bytes, DataLength 4, and its block.
const std::vector<std::uint8_t> kDataInd = {30, 0, 1, 0, 0x86, 0x82, 1,   0,   1,   1,  1, 0,
                                            0,  0, 0, 0, 4,    0,    1,   0,   0,   0,  0, 0,
                                            0,  0, 0, 0, 0,    0,    0xA, 0xB, 0xC, 0xD};

// fromHost selects the direction being parsed. Frames the host may send and frames the program may
// send are checked against different rules.
struct FrameCase {
  const char* name;
  bool fromHost;
  std::vector<std::uint8_t> bytes;
  ParseStatus status;
};

// A frame is Ok, Bad or Incomplete. Answers are accepted only from the host, and requests and
// kReady only in their allowed directions. A payload one byte longer or shorter than its message,
// or a missing register field, is Bad. A declared length of zero or one far too large is refused,
// while three bytes of header alone are merely Incomplete.
TEST(CapiHostProtocol, EveryLengthIsChecked) {
  std::vector<std::uint8_t> tooShortInd(kDataInd.begin(), kDataInd.end() - 1);
  const FrameCase cases[] = {
      {"installed", false, EncodeFrame(kInstalled, {}), ParseStatus::Ok},
      {"register", false, EncodeFrame(kRegister, U32s({3072, 2, 7, 2048})), ParseStatus::Ok},
      {"register short", false, EncodeFrame(kRegister, U32s({3072, 2, 7})), ParseStatus::Bad},
      {"put listen", false, EncodeFrame(kPut, Bytes(U32s({1}), kListen)), ParseStatus::Ok},
      {"put trailing byte", false, EncodeFrame(kPut, Bytes(U32s({1}), Bytes(kListen, {0}))),
       ParseStatus::Bad},
      {"answer from program", false, EncodeFrame(kGet | kAnswer, U32s({0x1104})), ParseStatus::Bad},
      {"ready from program", false, EncodeFrame(kReady, {}), ParseStatus::Bad},
      {"get answer empty", true, EncodeFrame(kGet | kAnswer, U32s({0x1104})), ParseStatus::Ok},
      {"get answer block", true, EncodeFrame(kGet | kAnswer, Bytes(U32s({0}), kDataInd)),
       ParseStatus::Ok},
      {"get answer block short", true, EncodeFrame(kGet | kAnswer, Bytes(U32s({0}), tooShortInd)),
       ParseStatus::Bad},
      {"ready", true, EncodeFrame(kReady, {}), ParseStatus::Ok},
      {"ready with payload", true, EncodeFrame(kReady, {1}), ParseStatus::Bad},
      {"request from host", true, EncodeFrame(kGet, U32s({1})), ParseStatus::Bad},
      {"profile answer short", true, EncodeFrame(kProfile | kAnswer, U32s({0})), ParseStatus::Bad},
      {"length zero", true, {0, 0, 0, 0, 0x85}, ParseStatus::Bad},
      {"length huge", true, {0xFF, 0xFF, 0xFF, 0x7F, 0x85}, ParseStatus::Bad},
      {"header only", true, {5, 0, 0}, ParseStatus::Incomplete},
  };
  for (const FrameCase& c : cases) {
    ParseResult r = ParseFrame(c.bytes.data(), c.bytes.size(), c.fromHost);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.error;
    if (r.status != ParseStatus::Ok) continue;
    // An Ok frame must consume exactly the bytes of the case, so each case holds exactly one
    // frame.
    EXPECT_EQ(r.frameSize, c.bytes.size()) << c.name;
    // Every proper prefix is incomplete, never bad.
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(ParseFrame(c.bytes.data(), cut, c.fromHost).status, ParseStatus::Incomplete)
          << c.name << " cut at " << cut;
  }
}

class HostTest : public ::testing::Test {
 protected:
  // The environment variable must be set before Start so the helper process loads that library.
  // Start returns null and fills the error text if the host cannot be started. Every failure the
  // driver reports is recorded, so a test can count them.
  void SetUp() override {
    setenv("KALVO_CAPI_LIBRARY", KALVO_FAKE_CAPI20, 1);
    std::string error;
    driver = CapiHostDriver::Start(&error);
    ASSERT_TRUE(driver) << error;
    driver->SetFailureHandler([this](const std::string& why) { failures.push_back(why); });
  }
  // The driver is released after TearDown by its unique_ptr; TearDown only clears the library
  // setting.
  void TearDown() override { unsetenv("KALVO_CAPI_LIBRARY"); }

  std::unique_ptr<CapiHostDriver> driver;
  std::vector<std::string> failures;
};

TEST_F(HostTest, PerformsTheDriverOperations) {
  EXPECT_EQ(driver->Installed(), 0u);
  unsigned id = 0;
  EXPECT_EQ(driver->Register(3072, 2, 7, 2048, &id), 0u);
  EXPECT_NE(id, 0u);
  std::uint8_t* m = nullptr;
  // The first GetMessage after Register is expected to yield 0x1104, with no failure reported.
  EXPECT_EQ(driver->GetMessage(id, &m), 0x1104u);
  EXPECT_EQ(driver->PutMessage(id, kListen.data()), 0u);
  EXPECT_TRUE(failures.empty());
  // The notice descriptor is valid while the host is alive and becomes -1 once the driver has
  // failed.
  EXPECT_GE(driver->NoticeFd(), 0);
}

// After SIGKILL both later calls return 0x1108, yet the failure handler fires only once, and the
// driver stays failed. Starting a second driver still works, so one dead host does not prevent a
// new one.
TEST_F(HostTest, CrashedHostFailsOnceAndEveryLaterCall) {
  ASSERT_EQ(driver->Installed(), 0u);
  kill(driver->HostPid(), SIGKILL);
  std::uint8_t* m = nullptr;
  EXPECT_EQ(driver->GetMessage(1, &m), 0x1108u);
  EXPECT_EQ(driver->PutMessage(1, kListen.data()), 0x1108u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(driver->Failed());
  EXPECT_EQ(driver->NoticeFd(), -1);
  // A new host serves again.
  std::string error;
  auto next = CapiHostDriver::Start(&error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(next->Installed(), 0u);
}

TEST_F(HostTest, HungHostIsEndedAfterTheBound) {
  ASSERT_EQ(driver->Installed(), 0u);
  const pid_t pid = driver->HostPid();
  // SIGSTOP leaves the process alive but unable to answer, so only a bounded wait can end the
  // call.
  kill(pid, SIGSTOP);
  std::uint8_t* m = nullptr;
  EXPECT_EQ(driver->GetMessage(1, &m), 0x1108u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("did not answer"), std::string::npos) << failures[0];
  // Signal 0 only tests whether the process still exists.
  EXPECT_EQ(kill(pid, 0), -1);  // killed and reaped
}

}  // namespace
}  // namespace kalvo
