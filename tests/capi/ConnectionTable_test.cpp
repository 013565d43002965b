#include "capi/ConnectionTable.h"

#include <gtest/gtest.h>

#include "tests/support/FakeCapiDriver.h"

namespace kalvo {
namespace {

using test::Bytes;
namespace raw = test::fakecapi;

class ConnectionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyConnectionTable(); }
  void TearDown() override { EmptyConnectionTable(); }
};

TEST_F(ConnectionTableTest, AllocatesInIndexOrderUntilFullAndReusesFreedSlots) {
  for (int i = 0; i < kConnectionSlots; ++i) EXPECT_EQ(AllocConnection(), i);
  EXPECT_EQ(AllocConnection(), -1);
  FreeConnection(4);
  EXPECT_EQ(AllocConnection(), 4);
  // A reused slot starts clean.
  const ConnectionSlot& s = ConnectionTable[4];
  EXPECT_EQ(s.PLCI, kNoIdentifier);
  EXPECT_EQ(s.NCCI, kNoIdentifier);
  EXPECT_EQ(s.Controller, kNoIdentifier);
  EXPECT_EQ(s.State, static_cast<std::uint32_t>(Disconnected));
  EXPECT_EQ(s.CalledPartyNumber, Bytes{0});
  EXPECT_EQ(s.CallingPartyNumber, Bytes{0});
}

TEST_F(ConnectionTableTest, FreeReleasesNumbersAndFindsSkipFreeSlots) {
  int slot = AllocConnection();
  SetConnectionPLCI(slot, 0x0102);
  SetConnectionNCCI(slot, 0x00010102);
  EXPECT_EQ(ConnectionTable[slot].Controller, 0x02u);
  Bytes called = raw::CalledNumber("123");
  Bytes calling = raw::CallingNumber("0301234");
  SetConnectionNumbers(slot, called.data(), calling.data());
  // Owned copy: the struct and one NUL byte.
  called.push_back(0);
  EXPECT_EQ(ConnectionTable[slot].CalledPartyNumber, called);
  EXPECT_EQ(FindSlotByPLCI(0x0102), slot);
  EXPECT_EQ(FindSlotByNCCI(0x00010102), slot);

  FreeConnection(slot);
  EXPECT_EQ(ConnectionTable[slot].InUse, 0u);
  EXPECT_EQ(ConnectionTable[slot].CalledPartyNumber, Bytes{0});
  EXPECT_EQ(ConnectionTable[slot].CallingPartyNumber, Bytes{0});
  EXPECT_EQ(FindSlotByPLCI(0x0102), -1);
  EXPECT_EQ(FindSlotByNCCI(0x00010102), -1);
  FreeConnection(slot);  // twice, and out of range: nothing happens
  FreeConnection(-1);
  FreeConnection(kConnectionSlots);
}

TEST_F(ConnectionTableTest, DisconnectedFreesTheActiveCallsEntry) {
  int a = AllocConnection();
  int b = AllocConnection();
  ActiveCalls = {a, b};
  SetState(b, Connected);
  EXPECT_EQ(GetState(b), Connected);
  EXPECT_EQ(FindActiveCall(b), 1);
  SetState(b, Disconnected);
  EXPECT_EQ(FindActiveCall(b), -1);
  EXPECT_EQ(ActiveCalls[0], a);
  EXPECT_EQ(ActiveCalls[1], -1);
  // Slot -1 finds the free position, as the answering machine relies on.
  EXPECT_EQ(FindActiveCall(-1), 1);
  EXPECT_EQ(GetState(-1), -1);
  SetState(-1, Connected);  // nothing
  // A free slot's state is not written.
  FreeConnection(a);
  SetState(a, Connected);
  EXPECT_EQ(GetState(a), Disconnected);
}

TEST_F(ConnectionTableTest, EmptyingFreesSlotsPositionsAndClearedConnections) {
  int slot = AllocConnection();
  ActiveCalls = {slot, -1};
  NoteNcciCleared(0x00010101);
  EmptyConnectionTable();
  EXPECT_EQ(ConnectionTable[slot].InUse, 0u);
  EXPECT_EQ(ActiveCalls[0], -1);
  EXPECT_FALSE(IsNcciCleared(0x00010101));
}

TEST_F(ConnectionTableTest, ClearedConnectionsUntilTheIdentifierIsReused) {
  NoteNcciCleared(0x00010101);
  EXPECT_TRUE(IsNcciCleared(0x00010101));
  EXPECT_FALSE(IsNcciCleared(0x00020101));
  NoteNcciInUse(0x00010101);
  EXPECT_FALSE(IsNcciCleared(0x00010101));

  // A cleared PLCI covers every NCCI on it, until a new call gets the PLCI.
  NoteNcciCleared(0x00030101);
  NotePlciCleared(0x0101);
  EXPECT_TRUE(IsNcciCleared(0x00020101));
  EXPECT_FALSE(IsNcciCleared(0x00020201));
  NotePlciInUse(0x0101);
  EXPECT_FALSE(IsNcciCleared(0x00020101));
  EXPECT_FALSE(IsNcciCleared(0x00030101));
}

struct DigitsCase {
  const char* name;
  Bytes called;
  Bytes calling;
  const char* calledDigits;
  const char* callingDigits;
};

class DigitsTest : public ConnectionTableTest, public ::testing::WithParamInterface<DigitsCase> {};

TEST_P(DigitsTest, DigitsFollowTheTypeAndPresentationOctets) {
  const DigitsCase& c = GetParam();
  int slot = AllocConnection();
  SetConnectionNumbers(slot, c.called.empty() ? nullptr : c.called.data(),
                       c.calling.empty() ? nullptr : c.calling.data());
  EXPECT_EQ(CalledDigits(slot), c.calledDigits);
  EXPECT_EQ(CallingDigits(slot), c.callingDigits);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, DigitsTest, ::testing::Values(
    //         name               called struct                    calling struct                   called  calling
    DigitsCase{"Normal",          raw::CalledNumber("4711"),       raw::CallingNumber("0301234"),   "4711", "0301234"},
    DigitsCase{"Absent",          {},                              {},                              "",     ""},
    DigitsCase{"EmptyStructs",    {0},                             {0},                             "",     ""},
    DigitsCase{"TypeOnly",        {1, 0x81},                       {2, 0x21, 0x81},                 "",     ""},
    DigitsCase{"CallingTypeOnly", {2, 0x81, '5'},                  {1, 0x21},                       "5",    ""},
    DigitsCase{"StopsAtNul",      {4, 0x81, '1', 0, '2'},          {5, 0x21, 0x81, '9', 0, '8'},    "1",    "9"},
    DigitsCase{"EscapedLength",   {0xFF, 3, 0, 0x81, '7', '8'},    {0xFF, 3, 0, 0x21, 0x81, '6'},   "78",   "6"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ConnectionStateNames, AreTheProgramsTexts) {
  EXPECT_STREQ(ConnectionStateName(Disconnected), "Disconnected");
  EXPECT_STREQ(ConnectionStateName(B_ConnectPending), "B_ConnectPending");
  EXPECT_STREQ(ConnectionStateName(D_DisconnectPending), "D_DisconnectPending");
  EXPECT_STREQ(ConnectionStateName(7), "");
  EXPECT_STREQ(ConnectionStateName(-1), "");
}

}  // namespace
}  // namespace kalvo
