/*
 * Tests the CAPI message dispatch of a Line against a fake driver. Each test queues raw messages
 * in the driver and runs Handle_CAPI_Msg. It then checks what the Line sent back, what it passed
 * up through its LineEvents hooks (incoming calls, data blocks, transmit confirmations), its
 * connection table and ActiveCalls positions, and the error log. The DispatchTest fixture is the
 * Line's event sink and also owns the fake clock and timers, the temporary program directory and
 * the driver, so every observation comes from state it holds. Parameterised suites cover
 * Disconnect by connection state, the line state from manufacturer data, and logged confirmation
 * failures; the last test checks the fake driver's own byte encoding.
 */
#include "capi/Dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "capi/LineWatchdog.h"
#include "platform/Paths.h"
#include "tests/support/FakeCapiDriver.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::Bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace raw = test::fakecapi;

constexpr std::uint32_t kPlciA = 0x0101, kPlciB = 0x0201, kPlciC = 0x0301;
// kNcciA is kPlciA | 0x10000, the NCCI that ConnectedCall gives a call on kPlciA, so tests that
// use ConnectedCall(kPlciA) can address its data connection with this constant.
constexpr std::uint32_t kNcciA = 0x00010101;

// Counts overlapping matches, because each search restarts one byte past the last hit:
// Count("aaa", "aa") is 2. Tests use it to check that a log line was written exactly once or
// twice.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One IncomingCall callback as seen by the fixture; the two numbers are copied into std::string,
// so they stay valid after the Line's char pointers are gone.
struct IncomingCallSeen {
  int slot;
  std::string called, calling;
  unsigned cip;
  int callingType = 0;
};

// Serves both as the gtest fixture and as the LineEvents sink given to line_, so every hook the
// Line calls is recorded in the vectors below.
class DispatchTest : public ::testing::Test, public LineEvents {
 protected:
  void SetUp() override {
    // Points the program directory at the per-test temporary directory, so the error log read by
    // Log() is this test's alone and starts empty.
    SetProgramDirectory(dir.path());
    line_.SetBoundDriver(&driver);
    line_.ApplID = 1;
    // ControllerCount sets how many LISTEN_REQs Listen sends, one per controller numbered from 1
    // (see ListenAddressesEveryController...).
    line_.ControllerCount = 1;
    line_.SetEvents(this);
  }

  void IncomingCall(int slot, const char* called, const char* calling, unsigned cip,
                    int callingType) override {
    calls.push_back({slot, called, calling, cip, callingType});
  }
  // keepResponse reaches onReceive unchanged. A hook that writes 0 stops the Line from sending
  // DATA_B3_RESP (HookThatKeepsTheResponseAnswersItself).
  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keepResponse) override {
    received.push_back({slot, Bytes(data, data + length), handle});
    if (onReceive) onReceive(keepResponse);
  }
  void OnTransmitConfirm(int slot, unsigned handle, unsigned info) override {
    confirmed.push_back({slot, handle, info});
  }

  std::string Log() const { return test::ReadFile(Paths().ErrorLogPath); }
  std::vector<std::string> SentNames() const { return driver.SentNames(); }
  // Queues one message and runs one dispatch round; a round handles at most six messages, so one
  // message is always taken.
  void Handle(const Bytes& message) {
    driver.Queue(message);
    line_.Handle_CAPI_Msg();
  }
  // A call on `plci` brought up to Connected with NCCI plci + 0x10000; sent messages cleared.
  int ConnectedCall(std::uint32_t plci) {
    Handle(raw::ConnectInd(plci, raw::CalledNumber("4711"), raw::CallingNumber("0301234"), 1));
    int slot = line_.FindSlotByPLCI(plci);
    // Slot 0 of the connection table is the first free one in a fresh fixture; AnswerCall's
    // CONNECT_RESP is cleared with the rest below.
    line_.AnswerCall(slot, 0, 1, 1, 0, nullptr);
    driver.Queue(raw::ConnectActiveInd(plci));
    driver.Queue(raw::ConnectB3Ind(plci | 0x10000));
    driver.Queue(raw::ConnectB3ActiveInd(plci | 0x10000));
    // The three indications go through one round, which moves the slot through D_Connected and
    // B_ConnectPending to Connected; if it stops short, the EXPECT fails the calling test.
    line_.Handle_CAPI_Msg();
    EXPECT_EQ(line_.GetState(slot), Connected);
    driver.ClearSent();
    return slot;
  }

  test::FakeServices services;
  test::TempDir dir;
  test::FakeCapiDriver driver;
  std::vector<IncomingCallSeen> calls;
  std::vector<std::tuple<int, Bytes, unsigned>> received;
  std::vector<std::tuple<int, unsigned, unsigned>> confirmed;
  // Empty unless a test sets it; OnReceiveData checks it before calling.
  std::function<void(int*)> onReceive;
  // Declared last, so it is built after the driver whose address SetUp gives it and destroyed
  // before that driver.
  Line line_;
};

TEST_F(DispatchTest, IncomingCallIsAlertedAndHandedOn) {
  Handle(
      raw::ConnectInd(kPlciA, raw::CalledNumber("4711"), raw::CallingNumber("0301234"), 16, 0x55));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].slot, 0);
  EXPECT_EQ(calls[0].called, "4711");
  EXPECT_EQ(calls[0].calling, "0301234");
  EXPECT_EQ(calls[0].cip, 16u);
  EXPECT_EQ(line_.GetState(0), D_ConnectPending);
  EXPECT_EQ(line_.ConnectionTable[0].PLCI, kPlciA);
  EXPECT_EQ(line_.FindActiveCall(0), 0);
  // The Line alerts on its own as soon as the call has a position. The ALERT_REQ carries message
  // number 0, not the indication's 0x55.
  ASSERT_THAT(SentNames(), ElementsAre("ALERT_REQ"));
  const Bytes& alert = driver.sent[0];
  EXPECT_EQ(raw::Address(alert), kPlciA);
  EXPECT_EQ(raw::MessageNumber(alert), 0);
  // Additional Info present with its four members empty.
  EXPECT_EQ(raw::Parameters(alert), (Bytes{4, 0, 0, 0, 0}));
  // CurrentMessage now holds what was sent.
  EXPECT_EQ(line_.CurrentMessage.Command, raw::kAlert);
  EXPECT_EQ(line_.CurrentMessage.Subcommand, raw::kReq);
}

// Only two calls can hold a position in ActiveCalls; a third still gets a table entry but is
// neither alerted nor given a position.
TEST_F(DispatchTest, ThirdConcurrentCallIsLoggedShownUnansweredAndFreedByItsDisconnect) {
  driver.Queue(raw::ConnectInd(kPlciA, raw::CalledNumber("1"), raw::CallingNumber("11"), 1));
  driver.Queue(raw::ConnectInd(kPlciB, raw::CalledNumber("2"), raw::CallingNumber("22"), 1));
  driver.Queue(raw::ConnectInd(kPlciC, raw::CalledNumber("3"), raw::CallingNumber("33"), 1));
  line_.Handle_CAPI_Msg();

  // The third is handed on without a connection (slot -1), so it is listed and journalled.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].calling, "22");
  EXPECT_EQ(calls[2].slot, -1);
  EXPECT_EQ(calls[2].calling, "33");
  // Two ALERT_REQs for three calls: the call without a position is not alerted.
  EXPECT_THAT(SentNames(), ElementsAre("ALERT_REQ", "ALERT_REQ"));
  EXPECT_EQ(Count(Log(), "no free slot available, ignoring call..."), 1);
  int third = line_.FindSlotByPLCI(kPlciC);
  // The unplaced call still has a table entry (slot 2), in state Disconnected. That entry is what
  // lets its later DISCONNECT_IND be matched, answered and freed.
  ASSERT_EQ(third, 2);
  EXPECT_EQ(line_.GetState(third), Disconnected);
  EXPECT_EQ(line_.FindActiveCall(third), -1);

  Handle(raw::DisconnectInd(kPlciC, 0x3490, 0x77));
  ASSERT_THAT(SentNames(), ElementsAre("ALERT_REQ", "ALERT_REQ", "DISCONNECT_RESP"));
  EXPECT_EQ(raw::Address(driver.sent[2]), kPlciC);
  // The DISCONNECT_RESP echoes the indication's message number 0x77.
  EXPECT_EQ(raw::MessageNumber(driver.sent[2]), 0x77);
  // 12 bytes is a bare CAPI header (length, ApplID, command, subcommand, message number, address),
  // so the response carries no parameters.
  EXPECT_EQ(raw::Length(driver.sent[2]), 12);
  EXPECT_EQ(line_.ConnectionTable[third].InUse, 0u);
  // Freeing the unplaced call leaves the two placed calls where they were.
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(0, 1));
}

TEST_F(DispatchTest, TheCallingNumbersTypeGoesUpWithTheCallAlsoWithoutAPosition) {
  // CallingNumber's second argument is the number's type octet. The expected callingType is its
  // type-of-number field: 0x11 gives 1 and 0x21 gives 2.
  Handle(raw::ConnectInd(kPlciA, raw::CalledNumber("1"), raw::CallingNumber("4420", 0x11), 1));
  Handle(raw::ConnectInd(kPlciB, raw::CalledNumber("2"), raw::CallingNumber("301", 0x21), 1));
  Handle(raw::ConnectInd(kPlciC, raw::CalledNumber("3"), raw::CallingNumber("4421", 0x11), 1));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].callingType, 1);  // international
  EXPECT_EQ(calls[1].callingType, 2);  // national
  EXPECT_EQ(calls[2].slot, -1);
  // A call handed on with slot -1 still carries its calling number's type.
  EXPECT_EQ(calls[2].callingType, 1);
}

TEST_F(DispatchTest, RepeatedConnectIndKeepsItsPositionAndIsFreedOnce) {
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1));
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1));
  // The second CONNECT_IND for kPlciA finds its existing entry, so it takes no second position.
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(0, -1));
  Handle(raw::DisconnectInd(kPlciA));
  // One DISCONNECT_IND frees the single position; no stale copy is left behind.
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(-1, -1));
}

TEST_F(DispatchTest, EleventhPlciIsRejectedWithNormalCallClearing) {
  for (std::uint32_t i = 1; i <= 11; ++i) {
    // PLCIs run from 0x0101 to 0x0B01 and message numbers from 1 to 11. Ten entries fill the
    // connection table, so only the eleventh, 0x0B01, finds none.
    driver.Queue(raw::ConnectInd(0x0001 | (i << 8), {}, {}, 1, static_cast<std::uint16_t>(i)));
  }
  line_.Handle_CAPI_Msg();
  // Two rounds, because one round handles at most six of the eleven messages.
  line_.Handle_CAPI_Msg();
  EXPECT_EQ(line_.AllocConnection(), -1);
  std::vector<Bytes> responses = driver.SentOf(raw::kConnect, raw::kResp);
  // Only the overflowing call gets a CONNECT_RESP; the ten with entries are not answered here.
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(raw::Address(responses[0]), 0x0B01u);
  EXPECT_EQ(raw::MessageNumber(responses[0]), 11);
  EXPECT_EQ(raw::Word(responses[0], 12), 2);  // Reject
  // The rejected PLCI is never stored in the table.
  EXPECT_EQ(line_.FindSlotByPLCI(0x0B01), -1);
}

TEST_F(DispatchTest, CallsWithoutPositionAreHandedOnAndLoggedOncePerBurst) {
  // Two calls hold both positions; eight more take the other slots; two more find no slot.
  for (std::uint32_t i = 1; i <= 12; ++i) {
    driver.Queue(raw::ConnectInd(0x0001 | (i << 8), raw::CalledNumber("4711"),
                                 raw::CallingNumber("03" + std::to_string(i)), 1));
  }
  // At six messages per round, two rounds take all twelve; the third finds the queue empty.
  for (int round = 0; round < 3; ++round) line_.Handle_CAPI_Msg();
  ASSERT_EQ(calls.size(), 12u);
  // Calls 3 to 10 got a table entry but no position, and calls 11 and 12 got neither; all ten are
  // handed on with slot -1.
  for (std::size_t i = 2; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].slot, -1) << i;
    EXPECT_EQ(calls[i].calling, "03" + std::to_string(i + 1)) << i;
  }
  // Ten calls went without a position in this burst, yet the message is written once.
  EXPECT_EQ(Count(Log(), "no free slot available"), 1);
  // A position comes free: the burst is over; the next overflow is logged again.
  Handle(raw::DisconnectInd(0x0101));
  // Freeing two more entries leaves room, so 0x0D01 gets both an entry and the position 0x0101
  // gave up.
  for (std::uint32_t plci : {0x0301u, 0x0401u}) Handle(raw::DisconnectInd(plci));
  Handle(raw::ConnectInd(0x0D01, raw::CalledNumber("4711"), raw::CallingNumber("0313"), 1));
  EXPECT_EQ(calls.back().slot, line_.FindSlotByPLCI(0x0D01));
  // Past the error log's own collapsing of one message repeated within a minute.
  services.clock.AdvanceMs(61 * 1000);
  Handle(raw::ConnectInd(0x0E01, raw::CalledNumber("4711"), raw::CallingNumber("0314"), 1));
  // Both positions are held again (0x0201 and 0x0D01), so 0x0E01 is unplaced and starts a new
  // burst.
  EXPECT_EQ(calls.back().slot, -1);
  // The second line appears because the freed position ended the first burst and the minute has
  // passed.
  EXPECT_EQ(Count(Log(), "no free slot available"), 2);
}

TEST_F(DispatchTest, CallWithoutProgressReleasesItsPositionAfterTheBound) {
  line_.LineUp();
  Handle(raw::ConnectInd(kPlciA, raw::CalledNumber("1"), raw::CallingNumber("11"), 1));
  Handle(raw::ConnectInd(kPlciB, raw::CalledNumber("2"), raw::CallingNumber("22"), 1));
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(0, 1));
  // Both calls are now 1000 ms short of the watchdog's stall bound.
  services.clock.AdvanceMs(line_.WatchdogTiming().stallMs - 1000);
  // The second call still hears from its exchange; the first does not.
  Handle(raw::InfoInd(kPlciB, 0x8001, {}));
  // Call A is now 1000 ms past the bound, while call B is only 2000 ms past its INFO_IND.
  services.clock.AdvanceMs(2000);
  // No message is queued; the release of A's position shows after this round.
  line_.Handle_CAPI_Msg();
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(-1, 1));
  EXPECT_EQ(Count(Log(), "its position is released"), 1);
  EXPECT_EQ(line_.FindSlotByPLCI(kPlciA), -1);
  Handle(raw::ConnectInd(kPlciC, raw::CalledNumber("3"), raw::CallingNumber("33"), 1));
  EXPECT_EQ(calls.back().slot, line_.FindSlotByPLCI(kPlciC));
  // The freed first position is reused by the new call, while call B keeps the second.
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(line_.FindSlotByPLCI(kPlciC), 1));
  // Paired with LineUp at the start of the test.
  line_.LineDown();
}

TEST_F(DispatchTest, NumbersWithoutDigitsGiveEmptyTexts) {
  // The called struct holds only its type octet, and the calling struct only its two leading
  // octets; neither has a digit.
  Handle(raw::ConnectInd(kPlciA, Bytes{1, 0x81}, Bytes{2, 0x21, 0x81}, 1));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].called, "");
  EXPECT_EQ(calls[0].calling, "");
}

TEST_F(DispatchTest, LongNumbersAreCutToOneHundredCharacters) {
  Handle(raw::ConnectInd(kPlciA, raw::CalledNumber(std::string(150, '1')),
                         raw::CallingNumber(std::string(120, '2')), 1));
  ASSERT_EQ(calls.size(), 1u);
  // 150 and 120 digits both come up as exactly 100 characters.
  EXPECT_EQ(calls[0].called, std::string(100, '1'));
  EXPECT_EQ(calls[0].calling, std::string(100, '2'));
}

TEST_F(DispatchTest, EmptyQueueIsSilent) {
  line_.Handle_CAPI_Msg();
  // One get attempt is made, and its empty-queue result is not logged as an error.
  EXPECT_EQ(driver.getApplIds.size(), 1u);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(driver.sent.empty());
}

TEST_F(DispatchTest, BurstIsHandledSixMessagesPerRound) {
  for (int i = 0; i < 10; ++i)
    driver.Queue(raw::InfoInd(kPlciA, 0x8001, {}, static_cast<std::uint16_t>(i)));
  line_.Handle_CAPI_Msg();
  // Each INFO_IND is answered at once, so six responses mean six messages were taken in this round
  // and four wait.
  EXPECT_EQ(driver.sent.size(), 6u);
  EXPECT_EQ(driver.queue.size(), 4u);
  line_.Handle_CAPI_Msg();
  EXPECT_EQ(driver.sent.size(), 10u);
  EXPECT_TRUE(driver.queue.empty());
}

TEST_F(DispatchTest, InfoIndIsAnsweredAndOtherwiseIgnored) {
  Handle(raw::InfoInd(kPlciA, 0x0028, raw::Struct({'H', 'i'}), 0x1234));
  ASSERT_THAT(SentNames(), ElementsAre("INFO_RESP"));
  EXPECT_EQ(raw::Address(driver.sent[0]), kPlciA);
  // The INFO_RESP echoes the indication's address and message number and has no parameters (length
  // 12); the info's content goes nowhere.
  EXPECT_EQ(raw::MessageNumber(driver.sent[0]), 0x1234);
  EXPECT_EQ(raw::Length(driver.sent[0]), 12);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(calls.empty());
}

TEST_F(DispatchTest, CallSetUpFollowsTheDriversIndications) {
  Handle(raw::ConnectInd(kPlciA, raw::CalledNumber("4711"), raw::CallingNumber("0301234"), 1));
  driver.ClearSent();
  Handle(raw::ConnectActiveInd(kPlciA, 0x21));
  EXPECT_EQ(line_.GetState(0), D_Connected);
  Handle(raw::ConnectB3Ind(kNcciA, 0x22));
  EXPECT_EQ(line_.GetState(0), B_ConnectPending);
  // The NCCI is taken from the CONNECT_B3_IND's address.
  EXPECT_EQ(line_.ConnectionTable[0].NCCI, kNcciA);
  Handle(raw::ConnectB3ActiveInd(kNcciA, 0x23));
  EXPECT_EQ(line_.GetState(0), Connected);
  EXPECT_THAT(SentNames(),
              ElementsAre("CONNECT_ACTIVE_RESP", "CONNECT_B3_RESP", "CONNECT_B3_ACTIVE_RESP"));
  // Each response echoes its indication's message number and address; CONNECT_B3_RESP goes to the
  // NCCI.
  EXPECT_EQ(raw::MessageNumber(driver.sent[1]), 0x22);
  EXPECT_EQ(raw::Address(driver.sent[1]), kNcciA);
  EXPECT_EQ(raw::Parameters(driver.sent[1]), (Bytes{0, 0, 0}));  // Reject 0, empty NCPI
}

TEST_F(DispatchTest, ClearingByTheNetworkAnswersBothAndDisconnectsInBetween) {
  int slot = ConnectedCall(kPlciA);
  driver.Queue(raw::DisconnectB3Ind(kNcciA, 0, 0x31));
  driver.Queue(raw::DisconnectInd(kPlciA, 0x3490, 0x32));
  line_.Handle_CAPI_Msg();
  // Between the two responses the Line sends its own DISCONNECT_REQ once the B3 connection is
  // down, with message number 0.
  ASSERT_THAT(SentNames(), ElementsAre("DISCONNECT_B3_RESP", "DISCONNECT_REQ", "DISCONNECT_RESP"));
  EXPECT_EQ(raw::MessageNumber(driver.sent[0]), 0x31);
  EXPECT_EQ(raw::Address(driver.sent[1]), kPlciA);
  EXPECT_EQ(raw::MessageNumber(driver.sent[1]), 0);
  EXPECT_EQ(raw::MessageNumber(driver.sent[2]), 0x32);
  // DISCONNECT_IND frees both the table entry and the position.
  EXPECT_EQ(line_.ConnectionTable[slot].InUse, 0u);
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(-1, -1));
}

TEST_F(DispatchTest, ConfirmationsMoveTheStateOn) {
  int slot = ConnectedCall(kPlciA);
  Handle(raw::Conf(raw::kDisconnectB3, kNcciA, 0));
  EXPECT_EQ(line_.GetState(slot), B_DisconnectPending);
  Handle(raw::Conf(raw::kDisconnect, kPlciA, 0));
  EXPECT_EQ(line_.GetState(slot), D_DisconnectPending);
  // The confirmation carries a new NCCI whose low 16 bits are kPlciA. The slot is found through
  // it, takes the NCCI and goes back to B_ConnectPending.
  Handle(raw::Conf(raw::kConnectB3, 0x00020101, 0));
  EXPECT_EQ(line_.GetState(slot), B_ConnectPending);
  EXPECT_EQ(line_.ConnectionTable[slot].NCCI, 0x00020101u);
  // Confirmations are never answered and, with Info 0, not logged.
  EXPECT_TRUE(driver.sent.empty());
  EXPECT_EQ(Log(), "");
}

TEST_F(DispatchTest, RefuseCallIgnoresOrTakesAndClears) {
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1, 9));
  driver.ClearSent();

  // The second argument picks the refusal. With 1 the Line sends only a CONNECT_RESP with Reject
  // 1, and its message number is 0, not the indication's 9.
  line_.RefuseCall(0, 1);
  ASSERT_THAT(SentNames(), ElementsAre("CONNECT_RESP"));
  EXPECT_EQ(raw::Address(driver.sent[0]), kPlciA);
  EXPECT_EQ(raw::MessageNumber(driver.sent[0]), 0);
  EXPECT_EQ(raw::Word(driver.sent[0], 12), 1);

  driver.ClearSent();
  // With 3 the call is first accepted (Reject 0) and then cleared at once with DISCONNECT_REQ.
  line_.RefuseCall(0, 3);
  ASSERT_THAT(SentNames(), ElementsAre("CONNECT_RESP", "DISCONNECT_REQ"));
  // Reject 0 and B1/B2/B3 protocol 0, empty configurations.
  EXPECT_EQ(raw::Word(driver.sent[0], 12), 0);
  EXPECT_EQ(raw::Length(driver.sent[0]), 32);
  EXPECT_EQ(raw::Address(driver.sent[1]), kPlciA);
  EXPECT_EQ(raw::MessageNumber(driver.sent[1]), 0);
  // Sending the requests does not change the state; the driver's answers would.
  EXPECT_EQ(line_.GetState(0), D_ConnectPending);

  driver.ClearSent();
  line_.RefuseCall(-1, 1);
  // Neither an out-of-range slot nor a free slot sends anything.
  line_.RefuseCall(5, 3);  // a free slot
  EXPECT_TRUE(driver.sent.empty());
}

TEST_F(DispatchTest, AnswerCallSendsTheChosenProtocols) {
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1));
  driver.ClearSent();
  // The fake's next put returns 0x1108, and AnswerCall passes that result back to its caller.
  driver.putResults = {0x1108};
  const std::uint8_t b3Configuration[] = {2, 0xAB, 0xCD};
  EXPECT_EQ(line_.AnswerCall(0, 0, 1, 1, 0, b3Configuration), 0x1108u);
  ASSERT_THAT(SentNames(), ElementsAre("CONNECT_RESP"));
  const Bytes p = raw::Parameters(driver.sent[0]);
  // Reject, then B protocol {B1 1, B2 1, B3 0, B1 config, B2 config, B3 config}.
  ASSERT_GE(p.size(), 14u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 14),
            (Bytes{0, 0, 11, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD}));
  // Slot -1 returns 0 and sends nothing, so only the first CONNECT_RESP is on record.
  EXPECT_EQ(line_.AnswerCall(-1, 0, 1, 1, 0, nullptr), 0u);
  EXPECT_EQ(driver.sent.size(), 1u);
}

struct DisconnectCase {
  ConnectionState state;
  const char* sent;  // "" = nothing
  std::uint32_t address;
};

class DisconnectByState : public DispatchTest,
                          public ::testing::WithParamInterface<DisconnectCase> {};

// The slot is set up by hand, so each state is reached without driving the driver's messages.
TEST_P(DisconnectByState, SendsWhatTheStateAllows) {
  int slot = line_.AllocConnection();
  line_.SetConnectionPLCI(slot, kPlciA);
  line_.SetConnectionNCCI(slot, kNcciA);
  line_.ConnectionTable[slot].State = GetParam().state;
  EXPECT_EQ(line_.Disconnect(slot), 0u);
  if (*GetParam().sent == 0) {
    EXPECT_TRUE(driver.sent.empty());
    return;
  }
  ASSERT_THAT(SentNames(), ElementsAre(GetParam().sent));
  EXPECT_EQ(raw::Address(driver.sent[0]), GetParam().address);
  EXPECT_EQ(raw::MessageNumber(driver.sent[0]), 0);
  // Disconnect sends DISCONNECT_B3_REQ to the NCCI while a B3 connection is up or pending, and
  // DISCONNECT_REQ to the PLCI otherwise. It sends nothing when the slot is Disconnected or
  // D_DisconnectPending. The state itself is left to the confirmations.
  EXPECT_EQ(line_.GetState(slot), GetParam().state);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(States, DisconnectByState, ::testing::Values(
    DisconnectCase{Disconnected,        "",                  0},
    DisconnectCase{D_ConnectPending,    "DISCONNECT_REQ",    kPlciA},
    DisconnectCase{D_Connected,         "DISCONNECT_REQ",    kPlciA},
    DisconnectCase{B_ConnectPending,    "DISCONNECT_B3_REQ", kNcciA},
    DisconnectCase{Connected,           "DISCONNECT_B3_REQ", kNcciA},
    DisconnectCase{B_DisconnectPending, "DISCONNECT_REQ",    kPlciA},
    DisconnectCase{D_DisconnectPending, "",                  0}),
    [](const auto& info) { return std::string(ConnectionStateName(info.param.state)); });
// clang-format on

TEST_F(DispatchTest, DisconnectAllClearsEveryActiveCall) {
  // One call is fully connected and one is only pending, so DisconnectAll must clear the first
  // through its B3 connection.
  ConnectedCall(kPlciA);
  Handle(raw::ConnectInd(kPlciB, {}, {}, 1));
  driver.ClearSent();
  // The driver's answers are already waiting when the requests go out.
  driver.Queue(raw::Conf(raw::kDisconnectB3, kNcciA, 0));
  driver.Queue(raw::DisconnectB3Ind(kNcciA));
  driver.Queue(raw::Conf(raw::kDisconnect, kPlciB, 0));
  driver.Queue(raw::DisconnectInd(kPlciB));
  driver.Queue(raw::Conf(raw::kDisconnect, kPlciA, 0));
  // After A's DISCONNECT_B3_IND the Line sends DISCONNECT_REQ for A itself, so A's confirmation
  // and indication come last.
  driver.Queue(raw::DisconnectInd(kPlciA));
  std::vector<int> results;
  line_.DisconnectAll([&](int r) { results.push_back(r); });
  // A wait with a deadline: the requests are out, the answers come on its timer.
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(line_.DisconnectAllInProgress());
  // Within 100 ms of timer time the queued answers are handled and the callback is called with 0.
  services.timers.Advance(100);
  EXPECT_THAT(results, ElementsAre(0));
  EXPECT_FALSE(line_.DisconnectAllInProgress());
  EXPECT_FALSE(services.timers.IsArmed(kDisconnectAllTimerId));
  EXPECT_THAT(line_.ActiveCalls, ElementsAre(-1, -1));
  // Only the first two requests are checked; the DISCONNECT_REQ for A follows after its B3
  // clearing.
  EXPECT_EQ(SentNames()[0], "DISCONNECT_B3_REQ");
  EXPECT_EQ(SentNames()[1], "DISCONNECT_REQ");
  EXPECT_EQ(Log(), "");
}

TEST_F(DispatchTest, DisconnectAllGivesUpAtItsDeadline) {
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1));
  driver.ClearSent();
  const std::int64_t start = services.clock.MonotonicMs();
  std::int64_t endedAt = -1;
  // result starts at 1 so that neither 0 nor -1 can come from the initial value.
  int result = 1, calls = 0;
  line_.DisconnectAll([&](int r) {
    result = r;
    ++calls;
    endedAt = services.clock.MonotonicMs();
  });
  // A second request while it waits is told at the same end, without a second clearing.
  line_.DisconnectAll([&](int) { ++calls; });
  // No answers are queued, so only the deadline ends the wait.
  services.timers.Advance(kDisconnectAllTimeoutMs + 1000);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(calls, 2);
  EXPECT_GE(endedAt - start, kDisconnectAllTimeoutMs);
  // The end comes at the deadline and less than 100 ms after it.
  EXPECT_LT(endedAt - start, kDisconnectAllTimeoutMs + 100);
  // The second DisconnectAll sent nothing of its own.
  EXPECT_THAT(SentNames(), ElementsAre("DISCONNECT_REQ"));
  EXPECT_EQ(Count(Log(), "Error: calls not cleared after 5000 ms in function DisconnectAll"), 1);
  EXPECT_FALSE(services.timers.IsArmed(kDisconnectAllTimerId));
  // Nothing answered, so the call keeps its position after the give-up.
  EXPECT_EQ(line_.FindActiveCall(0), 0);
}

TEST_F(DispatchTest, DisconnectAllWithoutCallsReturnsAtOnce) {
  int result = 1;
  line_.DisconnectAll([&](int r) { result = r; });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(driver.sent.empty());
  // With no active call the callback runs before DisconnectAll returns, and the driver is never
  // polled.
  EXPECT_TRUE(driver.getApplIds.empty());
}

TEST_F(DispatchTest, DataBlocksAreHandedOnAndAnsweredOnce) {
  int slot = ConnectedCall(kPlciA);
  const std::uint32_t ncci = kNcciA;
  Handle(raw::DataB3Ind(ncci, 7, Bytes{1, 2, 3}, 0x41));
  // A short-form DATA_B3_IND is decoded the same way as the long form.
  Handle(raw::DataB3Ind(ncci, 8, Bytes{4, 5}, 0x42, 0, /*longForm=*/false));
  Handle(raw::DataB3Ind(ncci, 9, Bytes{}, 0x43));  // empty: answered, not handed on
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], std::make_tuple(slot, Bytes{1, 2, 3}, 7u));
  EXPECT_EQ(received[1], std::make_tuple(slot, Bytes{4, 5}, 8u));
  ASSERT_THAT(SentNames(), ElementsAre("DATA_B3_RESP", "DATA_B3_RESP", "DATA_B3_RESP"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(raw::Address(driver.sent[i]), ncci);
    // Each DATA_B3_RESP echoes its indication's message number and the block's DataHandle. Its
    // length of 14 is the 12-byte header plus the 2-byte handle.
    EXPECT_EQ(raw::MessageNumber(driver.sent[i]), 0x41 + i);
    EXPECT_EQ(raw::Word(driver.sent[i], 12), 7 + i);  // DataHandle
    EXPECT_EQ(raw::Length(driver.sent[i]), 14);
  }
}

TEST_F(DispatchTest, HookThatKeepsTheResponseAnswersItself) {
  ConnectedCall(kPlciA);
  onReceive = [](int* keepResponse) { *keepResponse = 0; };
  // With the response kept by the hook, the Line sends no DATA_B3_RESP.
  Handle(raw::DataB3Ind(kNcciA, 7, Bytes{1}));
  EXPECT_TRUE(driver.sent.empty());
}

TEST_F(DispatchTest, DataBlockOfAnUnknownConnectionIsStillAnswered) {
  Handle(raw::DataB3Ind(0x00010901, 3, Bytes{1, 2}, 0x51));
  EXPECT_TRUE(received.empty());
  ASSERT_THAT(SentNames(), ElementsAre("DATA_B3_RESP"));
  // The block is not handed up, but the response still carries its DataHandle 3.
  EXPECT_EQ(raw::Word(driver.sent[0], 12), 3);
}

// A DataLength beyond the registered block length (2048) claims bytes the driver's receive
// buffer does not hold: the block is answered, logged and never read.
TEST_F(DispatchTest, DataBlockLongerThanTheRegisteredLengthIsAnsweredButNotRead) {
  ConnectedCall(kPlciA);
  Bytes m = raw::DataB3Ind(kNcciA, 5, Bytes{1, 2, 3}, 0x61);
  // DataLength is the little-endian word at offset 16, after the 4-byte data pointer: 0x01 + 0x08
  // × 256 = 2049.
  m[16] = 0x01;  // DataLength 2049
  m[17] = 0x08;
  Handle(m);
  EXPECT_TRUE(received.empty());
  ASSERT_THAT(SentNames(), ElementsAre("DATA_B3_RESP"));
  EXPECT_EQ(raw::Word(driver.sent[0], 12), 5);
  EXPECT_THAT(Log(),
              HasSubstr("Error: DATA_B3_IND with DataLength 2049 in function Handle_Indication"));

  Bytes full = raw::DataB3Ind(kNcciA, 6, Bytes(2048, 0x55), 0x62);
  // Exactly 2048 bytes, the registered length, is read and handed on in full.
  Handle(full);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(std::get<1>(received[0]).size(), 2048u);
}

TEST_F(DispatchTest, DataBlockAfterItsConnectionWasClearedIsNeverAnswered) {
  ConnectedCall(kPlciA);
  Handle(raw::DisconnectB3Ind(kNcciA));
  driver.ClearSent();
  Handle(raw::DataB3Ind(kNcciA, 4, Bytes{1}));
  // Once the B3 connection is down, a block on that NCCI is neither answered nor handed up.
  EXPECT_TRUE(driver.sent.empty());
  EXPECT_TRUE(received.empty());

  Handle(raw::DisconnectInd(kPlciA));
  driver.ClearSent();
  // With the PLCI itself cleared, even an NCCI the Line never saw is dropped.
  Handle(raw::DataB3Ind(0x00020101, 5, Bytes{}));  // any NCCI of the cleared PLCI
  EXPECT_TRUE(driver.sent.empty());
  // Both dropped blocks are logged, one line each.
  EXPECT_EQ(Count(Log(), "DATA_B3_IND for cleared NCCI"), 2);

  // A new call that gets the same PLCI has live data again.
  ConnectedCall(kPlciA);
  Handle(raw::DataB3Ind(kNcciA, 6, Bytes{1}));
  EXPECT_THAT(SentNames(), ElementsAre("DATA_B3_RESP"));
  // The new call on the same PLCI receives data and answers it again.
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(DispatchTest, DataBlockWhoseConnectionIsClearedDuringTheHookIsNotAnswered) {
  ConnectedCall(kPlciA);
  // The receiving side handles messages itself while it works on the block.
  onReceive = [this](int*) {
    driver.Queue(raw::DisconnectB3Ind(kNcciA));
    // The Line is entered again from inside its own hook, and the B3 connection is cleared before
    // the hook returns.
    line_.Handle_CAPI_Msg();
  };
  Handle(raw::DataB3Ind(kNcciA, 4, Bytes{1}));
  // No DATA_B3_RESP follows, because the block's connection was cleared while the hook ran.
  EXPECT_THAT(SentNames(), ElementsAre("DISCONNECT_B3_RESP", "DISCONNECT_REQ"));
}

TEST_F(DispatchTest, TransmitConfirmationsReachTheHook) {
  int slot = ConnectedCall(kPlciA);
  Handle(raw::DataB3Conf(kNcciA, 12, 0));
  Handle(raw::DataB3Conf(kNcciA, 13, 0x300C));
  Handle(raw::DataB3Conf(0x00050101, 14, 0));
  // The hook gets the confirmation's handle and Info as they are; an NCCI with no slot is reported
  // as slot -1.
  EXPECT_THAT(confirmed,
              ElementsAre(std::make_tuple(slot, 12u, 0u), std::make_tuple(slot, 13u, 0x300Cu),
                          std::make_tuple(-1, 14u, 0u)));
}

TEST_F(DispatchTest, ListenAddressesEveryControllerAndStopsAtTheFirstFailure) {
  line_.ControllerCount = 3;
  EXPECT_EQ(line_.Listen(kListenAllServices), 0u);
  ASSERT_THAT(SentNames(), ElementsAre("LISTEN_REQ", "LISTEN_REQ", "LISTEN_REQ"));
  for (std::uint32_t c = 1; c <= 3; ++c) {
    const Bytes& m = driver.sent[c - 1];
    EXPECT_EQ(raw::Address(m), c);
    EXPECT_EQ(raw::MessageNumber(m), 0);
    EXPECT_EQ(raw::Dword(m, 12), 0u);           // Info mask
    // kListenAllServices sets this CIP mask; the other masks stay 0.
    EXPECT_EQ(raw::Dword(m, 16), 0x1FFF03FFu);  // CIP mask
    EXPECT_EQ(raw::Dword(m, 20), 0u);           // CIP mask 2
    // 26 = 12-byte header + three 4-byte masks + two one-byte empty structs.
    EXPECT_EQ(raw::Length(m), 26);              // two empty structs
  }
  driver.ClearSent();
  // The first put succeeds and the second fails, so Listen stops after two of the three
  // controllers and returns the failure.
  driver.putResults = {0, 0x1108};
  EXPECT_EQ(line_.Listen(0), 0x1108u);
  EXPECT_EQ(driver.sent.size(), 2u);
}

TEST_F(DispatchTest, LineStateRequestsCountTheirMessageNumbers) {
  EXPECT_EQ(line_.RequestLineState(), 0u);
  // Without ManufacturerExtension nothing is sent and 0 is returned.
  EXPECT_TRUE(driver.sent.empty());
  line_.ManufacturerExtension = 1;
  line_.RequestLineState();
  line_.RequestLineState();
  ASSERT_THAT(SentNames(), ElementsAre("MANUFACTURER_REQ", "MANUFACTURER_REQ"));
  const Bytes& m = driver.sent[0];
  EXPECT_EQ(raw::Address(m), 1u);
  EXPECT_EQ(raw::Parameters(m),
            (Bytes{'A', 'V', 'M', '!', 0, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}));
  // Each MANUFACTURER_REQ takes the next message number.
  EXPECT_EQ(raw::MessageNumber(driver.sent[1]), raw::MessageNumber(driver.sent[0]) + 1);
}

// 20 bytes of manufacturer data with the bytes that decide the line state.
Bytes ManuData(std::uint8_t b3, std::uint8_t b4, std::uint8_t b6, std::uint8_t b7) {
  // Byte k of the content lands at byte k + 1 of the struct, after its length byte 19, so the four
  // arguments fill LineStateData indexes 3, 4, 6 and 7.
  Bytes content(19, 0);
  content[2] = b3;
  content[3] = b4;
  content[5] = b6;
  content[6] = b7;
  return raw::Struct(content);
}

TEST_F(DispatchTest, UnchangedManufacturerDataLeavesTheLineStateAlone) {
  line_.ManufacturerExtension = 1;
  Handle(raw::ManufacturerConf(1, ManuData(1, 0, 0, 0)));
  EXPECT_EQ(line_.LineState, 1u);
  // LineStateData keeps the struct as received, including its length byte.
  EXPECT_EQ(line_.LineStateData[0], 19);
  EXPECT_EQ(line_.LineStateData[3], 1);
  line_.LineState = 9;  // marks whether it is written again
  Handle(raw::ManufacturerConf(1, ManuData(1, 0, 0, 0)));
  // Identical data is not evaluated again, so the marker 9 stays.
  EXPECT_EQ(line_.LineState, 9u);
  Handle(raw::ManufacturerConf(1, ManuData(0, 0, 1, 1)));
  EXPECT_EQ(line_.LineState, 5u);
  // A short struct counts with zeros behind it.
  Handle(raw::ManufacturerConf(1, raw::Struct({0, 0, 0, 1})));
  // The struct {0, 0, 0, 1} sets only byte 4 and leaves bytes 3, 6 and 7 at 0, giving state 2, the
  // same as the table's {0, 1, 0, 0} case.
  EXPECT_EQ(line_.LineState, 2u);
  EXPECT_EQ(line_.LineStateData[5], 0);
  // A MANUFACTURER_CONF is never answered.
  EXPECT_TRUE(driver.sent.empty());

  line_.ManufacturerExtension = 0;
  Handle(raw::ManufacturerConf(1, ManuData(0, 0, 1, 0)));
  // With the extension off, the confirmation is ignored and state 2 stays.
  EXPECT_EQ(line_.LineState, 2u);
}

struct LineStateCase {
  std::uint8_t b3, b4, b6, b7;
  unsigned state;
};

// A plain parameterised test, because LineStateFromManuData needs no Line.
class LineStateTable : public ::testing::TestWithParam<LineStateCase> {};

TEST_P(LineStateTable, FromManufacturerData) {
  const LineStateCase& c = GetParam();
  // Byte 0 is the length 19 and all other bytes start at zero.
  std::uint8_t b[kLineStateDataSize] = {19};
  b[3] = c.b3;
  b[4] = c.b4;
  b[6] = c.b6;
  b[7] = c.b7;
  // The table shows these results: b3 alone gives 1; b4 gives 2 whether b3 is 0 or 1; b3 and b4
  // both 2 give 0; b6 of 1 or 7 with b7 0 gives 3.
  EXPECT_EQ(LineStateFromManuData(b), c.state);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineStateTable, ::testing::Values(
    //            b3 b4 b6 b7  state
    LineStateCase{0, 0, 0, 0,  0},
    LineStateCase{1, 0, 0, 0,  1},
    LineStateCase{0, 1, 0, 0,  2},
    LineStateCase{1, 1, 0, 0,  2},
    LineStateCase{2, 2, 0, 0,  0},
    LineStateCase{1, 1, 1, 0,  3},
    LineStateCase{0, 0, 7, 0,  3},
    LineStateCase{1, 0, 0, 1,  4},
    LineStateCase{0, 1, 2, 3,  5}));
// clang-format on

TEST_F(DispatchTest, SupportedServicesComeFromASuccessfulConfirmation) {
  Handle(raw::FacilityConf(1, 0, 3, raw::SupplementaryServicesParameter(0, 0, 0x000003FF)));
  // Only this confirmation, with outer Info, first field and inner Info all 0, sets
  // SupportedServices.
  EXPECT_EQ(line_.SupportedServices, 0x3FFu);
  Handle(raw::FacilityConf(1, 0, 3, raw::SupplementaryServicesParameter(0, 0x300E, 0x1)));
  Handle(raw::FacilityConf(1, 0, 3, raw::SupplementaryServicesParameter(1, 0, 0x2)));
  Handle(raw::FacilityConf(1, 0, 3, raw::Struct({0, 0, 2, 0, 0})));  // too short to hold the word
  Handle(raw::FacilityConf(1, 0, 3, {}));
  // A nonzero inner Info, a nonzero first field, a struct too short for the mask and an absent
  // parameter all leave 0x3FF in place.
  EXPECT_EQ(line_.SupportedServices, 0x3FFu);
  Handle(raw::FacilityConf(1, 0x300B, 3, {}));
  // A nonzero outer Info is logged with the facility's Info in hex.
  EXPECT_THAT(Log(), HasSubstr("Handle_Confirmation error: FACILITY 300B"));
}

struct FailedConfCase {
  Bytes message;
  const char* logged;
};

class FailedConfirmation : public DispatchTest,
                           public ::testing::WithParamInterface<FailedConfCase> {};

// Each failed confirmation writes its own text once and is never answered.
TEST_P(FailedConfirmation, IsLogged) {
  Handle(GetParam().message);
  EXPECT_EQ(Count(Log(), GetParam().logged), 1);
  EXPECT_TRUE(driver.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailedConfirmation,
    ::testing::Values(
        FailedConfCase{raw::Conf(raw::kAlert, kPlciA, 0x2001),
                       "Error: Info != 0 in ALERT_CONF in function Handle_Confirmation"},
        FailedConfCase{raw::Conf(raw::kListen, 1, 0x2002),
                       "Error: Info != 0 in LISTEN_CONF in function Handle_Confirmation"},
        FailedConfCase{raw::Conf(raw::kInfo, kPlciA, 0x2001),
                       "Error: Info != 0 in INFO_CONF in function Handle_Confirmation"},
        FailedConfCase{raw::Conf(raw::kConnectB3, kPlciA, 0x2001),
                       "Error: invalid PLCI in CONNECT_B3_CONF in function Handle_Confirmation"},
        FailedConfCase{
            raw::Conf(raw::kDisconnectB3, kNcciA, 0x2002),
            "Error: invalid NCCI in DISCONNECT_B3_CONF in function Handle_Confirmation"}));

TEST_F(DispatchTest, SuccessClassInfosAndOtherFailuresAreNotLogged) {
  Handle(raw::Conf(raw::kAlert, kPlciA, 0x0003));  // class 0x00xx: success with a note
  Handle(raw::Conf(raw::kConnect, kPlciA, 0x2002));
  Handle(raw::Conf(raw::kDisconnect, kPlciA, 0x2002));
  // Neither the success-class Info nor the failed CONNECT and DISCONNECT confirmations write to
  // the log.
  EXPECT_EQ(Log(), "");
}

TEST_F(DispatchTest, FailedB3ConnectionOfAKnownCallIsCleared) {
  Handle(raw::ConnectInd(kPlciA, {}, {}, 1));
  driver.ClearSent();
  // Unlike the FailedConfirmation case, this PLCI belongs to a known call. The Line clears that
  // call instead of logging an invalid PLCI.
  Handle(raw::Conf(raw::kConnectB3, kPlciA, 0x2001));
  ASSERT_THAT(SentNames(), ElementsAre("DISCONNECT_REQ"));
  EXPECT_EQ(raw::Address(driver.sent[0]), kPlciA);
  EXPECT_EQ(Log(), "");
}

TEST_F(DispatchTest, BadInputFromTheDriverIsLoggedAndNeverCrashes) {
  driver.Queue(Bytes{5, 0, 1, 0, 2});  // shorter than a header
  driver.Queue(
      raw::Message(raw::kConnect, raw::kInd, 1, kPlciA, Bytes{1, 0, 40}));  // struct past the end
  // Three malformed messages, each of which the fake's get rejects with the same code.
  driver.Queue(raw::Message(0x55, raw::kInd, 1, kPlciA, {}));               // no such message
  for (int i = 0; i < 3; ++i) line_.Handle_CAPI_Msg();
  // The fake's next get returns this different code. Following the three identical errors, it
  // makes the log write out their repeat count.
  driver.getResults = {0x1101};
  line_.Handle_CAPI_Msg();
  const std::string log = Log();
  // Three in a row: one line, and the count once another message follows.
  EXPECT_EQ(Count(log, "Error: CAPI_GET_CMSG returns Info = 1102 in function Handle_CAPI_Msg\n"),
            1);
  EXPECT_EQ(Count(log,
                  "Error: CAPI_GET_CMSG returns Info = 1102 in function Handle_CAPI_Msg ... "
                  "repeated 2 times\n"),
            1);
  EXPECT_EQ(Count(log, "Error: CAPI_GET_CMSG returns Info = 1101 in function Handle_CAPI_Msg"), 1);
  EXPECT_TRUE(driver.sent.empty());
  // Nothing malformed is ever answered or handed up.
  EXPECT_TRUE(calls.empty());
}

TEST_F(DispatchTest, UnknownSubcommandEndsTheRound) {
  driver.Queue(raw::Message(raw::kDisconnect, raw::kResp, 1, kPlciA, {}));
  driver.Queue(raw::InfoInd(kPlciA, 1, {}));
  line_.Handle_CAPI_Msg();
  EXPECT_THAT(Log(), HasSubstr("Error: Unknown subcommand 83 in function Handle_CAPI_Msg"));
  // The round ends at the DISCONNECT_RESP, so the INFO_IND behind it waits in the queue.
  EXPECT_EQ(driver.queue.size(), 1u);
  line_.Handle_CAPI_Msg();
  // The next round takes the INFO_IND as usual.
  EXPECT_THAT(SentNames(), ElementsAre("INFO_RESP"));
}

TEST_F(DispatchTest, UnhandledIndicationIsLoggedAndNotAnswered) {
  Handle(raw::Message(raw::kFacility, raw::kInd, 1, 1, Bytes{3, 0, 0}));
  // The command and subcommand are logged in hex, and the indication is not answered.
  EXPECT_THAT(Log(), HasSubstr("Handle_Indication error: Indication 80:82 not handled"));
  EXPECT_TRUE(driver.sent.empty());
}

}  // namespace
}  // namespace kalvo

namespace kalvo {
namespace {

// The fake driver speaks the same byte form as the codec, in both directions.
TEST(FakeCapiDriverTest, CarriesDataBlocksAsLibcapi20Does) {
  test::FakeCapiDriver driver;
  const std::uint8_t block[] = {0xD5, 0x55, 0x2A};
  CAPI_CMSG m;
  // Message number 9, handle 17 and the 3-byte block.
  EXPECT_EQ(DATA_B3_REQ(&driver, &m, 1, 9, kNcciA, block, 3, 17, 0), 0u);
  ASSERT_THAT(driver.SentNames(), ElementsAre("DATA_B3_REQ"));
  const Bytes& sent = driver.sent[0];
  ASSERT_EQ(raw::Length(sent), 22);
  // The block follows the 22-byte message and is not counted in its Length.
  EXPECT_EQ(Bytes(sent.begin() + 22, sent.end()), Bytes(block, block + 3));

  // The long and short forms of DATA_B3_IND decode to the same length, handle and data.
  for (bool longForm : {true, false}) {
    driver.Queue(raw::DataB3Ind(kNcciA, 5, Bytes{1, 2, 3, 4}, 6, 0, longForm));
    ASSERT_EQ(CAPI_GET_CMSG(&driver, &m, 1), 0u);
    EXPECT_EQ(m.DataLength, 4);
    EXPECT_EQ(m.DataHandle, 5);
    ASSERT_NE(m.DataPointer, nullptr);
    EXPECT_EQ(Bytes(m.DataPointer, m.DataPointer + 4), (Bytes{1, 2, 3, 4}));
  }
  // With the queue drained, the get returns this code, which a dispatch round takes as an empty
  // queue without logging.
  EXPECT_EQ(CAPI_GET_CMSG(&driver, &m, 1), 0x1104u);
  driver.putResults = {0x1108};
  EXPECT_EQ(DATA_B3_RESP(&driver, &m, 1, 6, kNcciA, 5), 0x1108u);
  // sentResults records the result of each put, including a failed one.
  EXPECT_EQ(driver.sentResults.back(), 0x1108u);
}

}  // namespace
}  // namespace kalvo
