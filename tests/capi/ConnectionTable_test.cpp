/*
 * Exercises Line's connection table: allocating and freeing slots, the PLCI, NCCI and controller
 * kept per slot, owned copies of the called and calling numbers, the ActiveCalls positions tied to
 * slot state, and the record of cleared NCCIs and PLCIs. Each test starts from a fresh Line, so
 * tests share no state.
 */
#include "capi/ConnectionTable.h"

#include <gtest/gtest.h>

#include "capi/Line.h"
#include "tests/support/FakeCapiDriver.h"

namespace kalvo {
namespace {

using test::Bytes;
namespace raw = test::fakecapi;

class ConnectionTableTest : public ::testing::Test {
 protected:
  Line line_;
};

// Allocation returns the lowest free index and -1 once all kConnectionSlots are taken; a freed
// slot is handed out again with its identifiers, state and numbers reset.
TEST_F(ConnectionTableTest, AllocatesInIndexOrderUntilFullAndReusesFreedSlots) {
  for (int i = 0; i < kConnectionSlots; ++i) EXPECT_EQ(line_.AllocConnection(), i);
  EXPECT_EQ(line_.AllocConnection(), -1);
  line_.FreeConnection(4);
  EXPECT_EQ(line_.AllocConnection(), 4);
  // A reused slot starts clean.
  const ConnectionSlot& s = line_.ConnectionTable[4];
  EXPECT_EQ(s.PLCI, kNoIdentifier);
  EXPECT_EQ(s.NCCI, kNoIdentifier);
  EXPECT_EQ(s.Controller, kNoIdentifier);
  EXPECT_EQ(s.State, static_cast<std::uint32_t>(Disconnected));
  EXPECT_EQ(s.CalledPartyNumber, Bytes{0});
  EXPECT_EQ(s.CallingPartyNumber, Bytes{0});
}

TEST_F(ConnectionTableTest, FreeReleasesNumbersAndFindsSkipFreeSlots) {
  int slot = line_.AllocConnection();
  line_.SetConnectionPLCI(slot, 0x0102);
  line_.SetConnectionNCCI(slot, 0x00010102);
  // The controller comes from the PLCI: 0x0102 gives 0x02.
  EXPECT_EQ(line_.ConnectionTable[slot].Controller, 0x02u);
  Bytes called = raw::CalledNumber("123");
  Bytes calling = raw::CallingNumber("0301234");
  line_.SetConnectionNumbers(slot, called.data(), calling.data());
  // Owned copy: the struct and one NUL byte.
  called.push_back(0);
  EXPECT_EQ(line_.ConnectionTable[slot].CalledPartyNumber, called);
  EXPECT_EQ(line_.FindSlotByPLCI(0x0102), slot);
  EXPECT_EQ(line_.FindSlotByNCCI(0x00010102), slot);

  // Freeing clears the in-use flag and both numbers, so lookups by the old PLCI and NCCI no longer
  // match.
  line_.FreeConnection(slot);
  EXPECT_EQ(line_.ConnectionTable[slot].InUse, 0u);
  EXPECT_EQ(line_.ConnectionTable[slot].CalledPartyNumber, Bytes{0});
  EXPECT_EQ(line_.ConnectionTable[slot].CallingPartyNumber, Bytes{0});
  EXPECT_EQ(line_.FindSlotByPLCI(0x0102), -1);
  EXPECT_EQ(line_.FindSlotByNCCI(0x00010102), -1);
  line_.FreeConnection(slot);  // twice, and out of range: nothing happens
  line_.FreeConnection(-1);
  line_.FreeConnection(kConnectionSlots);
}

// Setting a slot to Disconnected writes -1 into its ActiveCalls position and leaves other
// positions as they were.
TEST_F(ConnectionTableTest, DisconnectedFreesTheActiveCallsEntry) {
  int a = line_.AllocConnection();
  int b = line_.AllocConnection();
  line_.ActiveCalls = {a, b};
  line_.SetState(b, Connected);
  EXPECT_EQ(line_.GetState(b), Connected);
  EXPECT_EQ(line_.FindActiveCall(b), 1);
  line_.SetState(b, Disconnected);
  EXPECT_EQ(line_.FindActiveCall(b), -1);
  EXPECT_EQ(line_.ActiveCalls[0], a);
  EXPECT_EQ(line_.ActiveCalls[1], -1);
  // Slot -1 finds the free position, as the answering machine relies on.
  EXPECT_EQ(line_.FindActiveCall(-1), 1);
  EXPECT_EQ(line_.GetState(-1), -1);
  line_.SetState(-1, Connected);  // nothing
  // A free slot's state is not written.
  line_.FreeConnection(a);
  line_.SetState(a, Connected);
  EXPECT_EQ(line_.GetState(a), Disconnected);
}

// Emptying frees slots, sets ActiveCalls positions to -1 and forgets the cleared identifiers.
TEST_F(ConnectionTableTest, EmptyingFreesSlotsPositionsAndClearedConnections) {
  int slot = line_.AllocConnection();
  line_.ActiveCalls = {slot, -1};
  line_.NoteNcciCleared(0x00010101);
  line_.EmptyConnectionTable();
  EXPECT_EQ(line_.ConnectionTable[slot].InUse, 0u);
  EXPECT_EQ(line_.ActiveCalls[0], -1);
  EXPECT_FALSE(line_.IsNcciCleared(0x00010101));
}

// A cleared NCCI stays cleared until NoteNcciInUse; another NCCI is unaffected.
TEST_F(ConnectionTableTest, ClearedConnectionsUntilTheIdentifierIsReused) {
  line_.NoteNcciCleared(0x00010101);
  EXPECT_TRUE(line_.IsNcciCleared(0x00010101));
  EXPECT_FALSE(line_.IsNcciCleared(0x00020101));
  line_.NoteNcciInUse(0x00010101);
  EXPECT_FALSE(line_.IsNcciCleared(0x00010101));

  // A cleared PLCI covers every NCCI on it, until a new call gets the PLCI.
  line_.NoteNcciCleared(0x00030101);
  line_.NotePlciCleared(0x0101);
  EXPECT_TRUE(line_.IsNcciCleared(0x00020101));
  // 0x00020201 has PLCI 0x0201, so the cleared 0x0101 does not cover it.
  EXPECT_FALSE(line_.IsNcciCleared(0x00020201));
  line_.NotePlciInUse(0x0101);
  EXPECT_FALSE(line_.IsNcciCleared(0x00020101));
  // Reusing PLCI 0x0101 also forgets 0x00030101, noted cleared before.
  EXPECT_FALSE(line_.IsNcciCleared(0x00030101));
}

// Empty vectors are passed as null, standing for absent structs.
struct DigitsCase {
  const char* name;
  Bytes called;
  Bytes calling;
  const char* calledDigits;
  const char* callingDigits;
};

class DigitsTest : public ConnectionTableTest, public ::testing::WithParamInterface<DigitsCase> {};

// Called digits follow one type octet and calling digits follow the type and presentation octets,
// ending at the struct's end or at a NUL; {2, 0x21, 0x81} thus has no digits.
TEST_P(DigitsTest, DigitsFollowTheTypeAndPresentationOctets) {
  const DigitsCase& c = GetParam();
  int slot = line_.AllocConnection();
  line_.SetConnectionNumbers(slot, c.called.empty() ? nullptr : c.called.data(),
                             c.calling.empty() ? nullptr : c.calling.data());
  EXPECT_EQ(line_.CalledDigits(slot), c.calledDigits);
  EXPECT_EQ(line_.CallingDigits(slot), c.callingDigits);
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
  // Names are the states' spellings; values outside the states, such as 7 or -1, give an empty
  // string.
  EXPECT_STREQ(ConnectionStateName(Disconnected), "Disconnected");
  EXPECT_STREQ(ConnectionStateName(B_ConnectPending), "B_ConnectPending");
  EXPECT_STREQ(ConnectionStateName(D_DisconnectPending), "D_DisconnectPending");
  EXPECT_STREQ(ConnectionStateName(7), "");
  EXPECT_STREQ(ConnectionStateName(-1), "");
}

}  // namespace
}  // namespace kalvo
