#include "capi/Binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/support/FakeCapiDriver.h"
#include "tests/support/Fakes.h"
#include "tests/support/ForwardingCapiDriver.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace raw = test::fakecapi;

using ForwardingDriver = test::ForwardingCapiDriver;

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);
    gSettings = Settings();
    gSettings.Language = 1;
    SetCapiDriverLoader([this](std::string* error) -> std::unique_ptr<CapiDriver> {
      ++loads;
      if (!driverPresent) {
        *error = "no library";
        return nullptr;
      }
      return std::make_unique<ForwardingDriver>(&driver);
    });
    gBindingHooks = {};
    gBindingHooks.StopDde = [this] { ++ddeStops; };
    gBindingHooks.ProgramTitle = [] { return std::string("ISDN Kalvo 32"); };
    gSettingsHooks.EnableControllerInfo = [this](bool on) { button113.push_back(on); };
    driver.SetControllers(2);
    ApplID = 0;
    CapiInactive = 0;
    ManufacturerExtension = 0;
    gNumberOfControllers = 0;
  }
  void TearDown() override {
    if (CapiBound()) UnbindCAPI(0);
    SetCapiDriverLoader(nullptr);
    gBindingHooks = {};
    gSettingsHooks = {};
    ApplID = 0;
    gNumberOfControllers = 0;
    EmptyConnectionTable();
  }

  std::string ErrorLog() const { return test::ReadFile(Paths().ErrorLogPath); }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : services.desktop.boxes) texts.push_back(b.text);
    return texts;
  }
  std::vector<std::uint32_t> ListenMasks() const {
    std::vector<std::uint32_t> masks;
    for (const auto& m : driver.SentOf(raw::kListen, raw::kReq)) masks.push_back(raw::Dword(m, 16));
    return masks;
  }
  std::vector<std::uint32_t> ListenControllers() const {
    std::vector<std::uint32_t> controllers;
    for (const auto& m : driver.SentOf(raw::kListen, raw::kReq))
      controllers.push_back(raw::Address(m));
    return controllers;
  }

  test::FakeServices services;
  test::TempDir dir;
  test::FakeCapiDriver driver;
  bool driverPresent = true;
  int loads = 0;
  int ddeStops = 0;
  std::vector<bool> button113;
};

TEST_F(BindingTest, StartRegistersWithTheFixedValuesAndListensOnEveryController) {
  driver.nextApplId = 77;
  EXPECT_EQ(StartCAPI(), 1);

  ASSERT_EQ(driver.registrations.size(), 1u);
  EXPECT_EQ(driver.registrations[0].messageBufferSize, 3072u);
  EXPECT_EQ(driver.registrations[0].maxLogicalConnections, 2u);
  EXPECT_EQ(driver.registrations[0].maxB3Blocks, 7u);
  EXPECT_EQ(driver.registrations[0].maxB3BlockLength, 2048u);
  EXPECT_EQ(ApplID, 77u);
  EXPECT_EQ(gNumberOfControllers, 2u);
  EXPECT_EQ(ControllerProfile[0], 2);
  EXPECT_THAT(ListenControllers(), ElementsAre(1u, 2u));
  EXPECT_THAT(ListenMasks(), ElementsAre(0x1FFF03FFu, 0x1FFF03FFu));
  EXPECT_EQ(CapiInactive, 0);
  EXPECT_THAT(button113, ElementsAre(false, true));
  EXPECT_EQ(services.desktop.status[0], "ISDN via CAPI");
  EXPECT_TRUE(services.desktop.boxes.empty());
  // Installed first, then the controller count, then registration.
  EXPECT_EQ(driver.installedCalls, 1);
  EXPECT_EQ(driver.profileRequests.front(), 1u);
}

TEST_F(BindingTest, StopTurnsListeningOffReleasesAndStopsDde) {
  driver.nextApplId = 5;
  ASSERT_EQ(StartCAPI(), 1);
  driver.ClearSent();
  StopCAPI();
  EXPECT_THAT(ListenMasks(), ElementsAre(0u, 0u));
  EXPECT_THAT(driver.released, ElementsAre(5u));
  EXPECT_EQ(ApplID, 0u);
  EXPECT_FALSE(CapiBound());
  EXPECT_EQ(ddeStops, 1);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BindingTest, RestartRegistersAgainWithANewApplIdAndListensAgain) {
  driver.nextApplId = 10;
  ASSERT_EQ(StartCAPI(), 1);
  StopCAPI();
  driver.ClearSent();
  ASSERT_EQ(StartCAPI(), 1);
  EXPECT_EQ(ApplID, 11u);
  EXPECT_THAT(ListenMasks(), ElementsAre(0x1FFF03FFu, 0x1FFF03FFu));
  for (const auto& m : driver.SentOf(raw::kListen, raw::kReq)) EXPECT_EQ(raw::Word(m, 2), 11u);
}

TEST_F(BindingTest, FailedReleaseIsLoggedAndTheDriverUnboundAnyway) {
  ASSERT_EQ(StartCAPI(), 1);
  driver.releaseResult = 0x1101;
  StopCAPI();
  EXPECT_THAT(
      ErrorLog(),
      HasSubstr("Error: deregistering the application in function ReleaseCAPI, code: 1101"));
  EXPECT_FALSE(CapiBound());
  EXPECT_EQ(ApplID, 0u);
}

// The 50 ms pump as the main window runs it.
void PumpTicks(int ticks) {
  for (int i = 0; i < ticks; ++i)
    if (CapiInactive == 0 && gSettings.CallSource == 0 && ApplID != 0) Handle_CAPI_Msg();
}

TEST_F(BindingTest, FetchErrorThatMeansTheRegistrationIsGoneIsLoggedOnceAndStopsMonitoring) {
  struct Case {
    unsigned info;
    bool gone;
  };
  for (const Case c : {Case{0x1101, true}, Case{0x1108, true}, Case{0x1109, true},
                       Case{0x1009, true}, Case{0x1105, false}, Case{0x1107, false}}) {
    SCOPED_TRACE(c.info);
    ASSERT_EQ(StartCAPI(), 1);
    std::remove(Paths().ErrorLogPath.c_str());
    driver.getResults.assign(40, c.info);
    PumpTicks(40);
    const std::string line =
        Format("Error: CAPI_GET_CMSG returns Info = %04X in function Handle_CAPI_Msg", c.info);
    const std::string log = ErrorLog();
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++lines;
    if (c.gone) {
      EXPECT_EQ(lines, 1u);
      EXPECT_EQ(CapiInactive, 1);
      EXPECT_EQ(services.desktop.status[1], "no CAPI found");
      // Calls of the pump's owners (DisconnectAll, playback) fetch nothing more either.
      Handle_CAPI_Msg();
      EXPECT_EQ(driver.getResults.size(), 39u);
      // Nothing can be sent on a registration that is gone: stopping only releases.
      driver.ClearSent();
      StopCAPI();
      EXPECT_TRUE(driver.sent.empty());
      EXPECT_FALSE(CapiBound());
      // The next start registers afresh and monitors again.
      driver.getResults.clear();
      ASSERT_EQ(StartCAPI(), 1);
      EXPECT_EQ(CapiInactive, 0);
      EXPECT_EQ(services.desktop.status[1], "");
      driver.Queue(raw::InfoInd(0x101, 1, {}));
      PumpTicks(1);
      EXPECT_THAT(driver.SentNames(), ::testing::Contains("INFO_RESP"));
    } else {
      // Other errors concern one fetch: the pump goes on (the error log writes the burst
      // of the same line once and counts the rest).
      EXPECT_TRUE(driver.getResults.empty());
      EXPECT_EQ(lines, 1u);
      EXPECT_EQ(CapiInactive, 0);
    }
    StopCAPI();
    driver.getResults.clear();
    driver.ClearSent();
  }
}

TEST_F(BindingTest, BindingTwiceFailsAndUnbindingClearsTheWrappers) {
  ASSERT_EQ(BindCAPI(), 0);
  EXPECT_EQ(BindCAPI(), -1);
  EXPECT_EQ(UnbindCAPI(0), 0u);
  EXPECT_TRUE(driver.released.empty());
  // Not bound: the wrappers answer without calling.
  std::uint8_t profile[64] = {};
  std::uint8_t* message = nullptr;
  unsigned error = 0;
  unsigned major = 9;
  EXPECT_EQ(CAPI_GET_PROFILE(profile, 1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_GET_MESSAGE(1, &message), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_PUT_MESSAGE(1, profile), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_RELEASE(1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_REGISTER(3072, 2, 7, 2048, &error), 0u);
  EXPECT_EQ(CAPI_GET_VERSION(&major, nullptr, nullptr, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(driver.versionCalls + driver.registerCalls, 0);
}

TEST_F(BindingTest, NumberOfBChannelsIsTheSecondProfileWord) {
  driver.SetProfile(1, 2, 2);
  driver.SetProfile(2, 2, 30);
  ASSERT_EQ(BindCAPI(), 0);
  EXPECT_EQ(NumberOfBChannels(2), 30u);
  EXPECT_EQ(NumberOfBChannels(3), 0u);
}

}  // namespace
}  // namespace kalvo
