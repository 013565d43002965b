/*
 * Drives Line's CAPI binding against a fake driver. The fixture is the line's observer and
 * installs a driver loader that either fails with a message or wraps the fake in a forwarding
 * driver, counting each load. The fake records registrations, sent messages and releases and
 * returns scripted results. The tests start and stop the line and check the registration values
 * and per-controller LISTEN requests. They also check how fetch errors take the line down or are
 * passed over, the boxes and status texts when no driver is usable, detection of the manufacturer
 * extension, and what the wrappers answer while unbound.
 */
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
#include "capi/Line.h"
#include "capi/LineWatchdog.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tests/support/FakeCapiDriver.h"
#include "tests/support/Fakes.h"
#include "tests/support/ForwardingCapiDriver.h"
#include "tests/support/RecordingSettingsWindow.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace raw = test::fakecapi;

using ForwardingDriver = test::ForwardingCapiDriver;

class BindingTest : public ::testing::Test, public LineObserver {
 protected:
  // The program directory is the temp directory; texts come from the source tree when
  // KALVO_SOURCE_DIR is set, and a failed language load is ignored.
  void SetUp() override {
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);
    // Language 1 gives the English texts the tests expect; the no-CAPI cases use 0 for the German
    // text.
    settings_.values.Language = 1;
    line_.SetObserver(this);
    line_.SetCapiDriverLoader([this](std::string* error) -> std::unique_ptr<CapiDriver> {
      ++loads;
      if (!driverPresent) {
        *error = "no library";
        return nullptr;
      }
      return std::make_unique<ForwardingDriver>(&driver);
    });
    // Records each time the settings window's controller info control is enabled or disabled.
    settingsWindow.enableControllerInfo = [this](bool on) { button113.push_back(on); };
    settings_.window = &settingsWindow;
    driver.SetControllers(2);
  }
  void TearDown() override {
    // Unbinds after a failed assertion so no test leaves the driver bound.
    if (line_.CapiBound()) line_.UnbindCAPI(0);
  }

  void LineStopped() override { ++ddeStops; }
  std::string ProgramTitle() override { return "ISDN Kalvo 32"; }
  void ShowLineLost(bool, const std::string&) override {}

  std::string ErrorLog() const { return test::ReadFile(Paths().ErrorLogPath); }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : services.desktop.boxes) texts.push_back(b.text);
    return texts;
  }
  std::vector<std::uint32_t> ListenMasks() const {
    std::vector<std::uint32_t> masks;
    // The mask is the dword at offset 16 of each LISTEN_REQ, in send order.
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
  test::RecordingSettingsWindow settingsWindow;
  test::TempDir dir;
  test::FakeCapiDriver driver;
  // When false, the loader fails with "no library" instead of returning a driver.
  bool driverPresent = true;
  int loads = 0;
  int ddeStops = 0;
  std::vector<bool> button113;
  SettingsRecord settings_;
  Line line_{&settings_};
};

TEST_F(BindingTest, StartRegistersWithTheFixedValuesAndListensOnEveryController) {
  driver.nextApplId = 77;
  // SetUp gives the fake 2 controllers, so one LISTEN_REQ goes to each of controllers 1 and 2 with
  // the same mask. The controller info control is disabled during the start and enabled once it
  // succeeds.
  EXPECT_EQ(line_.StartCAPI(), 1);

  ASSERT_EQ(driver.registrations.size(), 1u);
  EXPECT_EQ(driver.registrations[0].messageBufferSize, 3072u);
  EXPECT_EQ(driver.registrations[0].maxLogicalConnections, 2u);
  EXPECT_EQ(driver.registrations[0].maxB3Blocks, 7u);
  EXPECT_EQ(driver.registrations[0].maxB3BlockLength, 2048u);
  EXPECT_EQ(line_.ApplID, 77u);
  EXPECT_EQ(line_.ControllerCount, 2u);
  EXPECT_EQ(line_.ControllerProfile[0], 2);
  EXPECT_THAT(ListenControllers(), ElementsAre(1u, 2u));
  EXPECT_THAT(ListenMasks(), ElementsAre(0x1FFF03FFu, 0x1FFF03FFu));
  EXPECT_EQ(line_.CapiInactive, 0);
  EXPECT_THAT(button113, ElementsAre(false, true));
  EXPECT_EQ(services.desktop.status[0], "ISDN via CAPI");
  EXPECT_TRUE(services.desktop.boxes.empty());
  // Installed first, then the controller count, then registration.
  EXPECT_EQ(driver.installedCalls, 1);
  EXPECT_EQ(driver.profileRequests.front(), 1u);
}

TEST_F(BindingTest, StopTurnsListeningOffReleasesAndStopsDde) {
  driver.nextApplId = 5;
  ASSERT_EQ(line_.StartCAPI(), 1);
  driver.ClearSent();
  // Stopping sends mask 0 to each controller, releases the application id and tells the observer
  // once that the line stopped.
  line_.StopCAPI();
  EXPECT_THAT(ListenMasks(), ElementsAre(0u, 0u));
  EXPECT_THAT(driver.released, ElementsAre(5u));
  EXPECT_EQ(line_.ApplID, 0u);
  EXPECT_FALSE(line_.CapiBound());
  EXPECT_EQ(ddeStops, 1);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BindingTest, RestartRegistersAgainWithANewApplIdAndListensAgain) {
  driver.nextApplId = 10;
  ASSERT_EQ(line_.StartCAPI(), 1);
  line_.StopCAPI();
  driver.ClearSent();
  ASSERT_EQ(line_.StartCAPI(), 1);
  // The fake hands out consecutive ids, so the restart gets 11, and the word at offset 2 of every
  // new LISTEN_REQ carries it.
  EXPECT_EQ(line_.ApplID, 11u);
  EXPECT_THAT(ListenMasks(), ElementsAre(0x1FFF03FFu, 0x1FFF03FFu));
  for (const auto& m : driver.SentOf(raw::kListen, raw::kReq)) EXPECT_EQ(raw::Word(m, 2), 11u);
}

TEST_F(BindingTest, FailedReleaseIsLoggedAndTheDriverUnboundAnyway) {
  ASSERT_EQ(line_.StartCAPI(), 1);
  // A failed release is logged as four hex digits, 1101 here.
  driver.releaseResult = 0x1101;
  line_.StopCAPI();
  EXPECT_THAT(
      ErrorLog(),
      HasSubstr("Error: deregistering the application in function ReleaseCAPI, code: 1101"));
  EXPECT_FALSE(line_.CapiBound());
  EXPECT_EQ(line_.ApplID, 0u);
}

// The 50 ms pump as the main window runs it.
void PumpTicks(Line& line, int ticks) {
  // Ticks after the line goes down fetch nothing, as with the timer.
  for (int i = 0; i < ticks; ++i)
    if (line.CapiInactive == 0 && line.ApplID != 0) line.Handle_CAPI_Msg();
}

// Codes 0x1101, 0x1108, 0x1109 and 0x1009 mean a lost registration: one log line, the line
// inactive, the retry status and the retry timer armed. Codes 0x1105 and 0x1107 affect one fetch
// only: all 40 scripted results are used and the line stays active.
TEST_F(BindingTest, FetchErrorThatMeansTheRegistrationIsGoneIsLoggedOnceAndRetried) {
  struct Case {
    unsigned info;
    bool gone;
  };
  for (const Case c : {Case{0x1101, true}, Case{0x1108, true}, Case{0x1109, true},
                       Case{0x1009, true}, Case{0x1105, false}, Case{0x1107, false}}) {
    SCOPED_TRACE(c.info);
    ASSERT_EQ(line_.StartCAPI(), 1);
    std::remove(Paths().ErrorLogPath.c_str());
    // Each fetch takes the next scripted result, so the count left shows how many fetches were
    // made.
    driver.getResults.assign(40, c.info);
    PumpTicks(line_, 40);
    const std::string line =
        Format("Error: CAPI_GET_CMSG returns Info = %04X in function Handle_CAPI_Msg", c.info);
    const std::string log = ErrorLog();
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++lines;
    if (c.gone) {
      EXPECT_EQ(lines, 1u);
      EXPECT_EQ(line_.CapiInactive, 1);
      EXPECT_EQ(services.desktop.status[1], "line lost, retrying");
      EXPECT_TRUE(services.timers.IsArmed(kLineRetryTimerId));
      // Calls of the pump's owners (DisconnectAll, playback) fetch nothing more either.
      line_.Handle_CAPI_Msg();
      // Only the first of the 40 results was taken: the later ticks and this direct call fetched
      // nothing.
      EXPECT_EQ(driver.getResults.size(), 39u);
      // Nothing can be sent on a registration that is gone: stopping only releases.
      driver.ClearSent();
      line_.StopCAPI();
      EXPECT_TRUE(driver.sent.empty());
      EXPECT_FALSE(line_.CapiBound());
      EXPECT_FALSE(services.timers.IsArmed(kLineRetryTimerId));
      // The next start registers afresh and monitors again.
      driver.getResults.clear();
      ASSERT_EQ(line_.StartCAPI(), 1);
      EXPECT_EQ(line_.CapiInactive, 0);
      EXPECT_EQ(services.desktop.status[1], "");
      // The INFO_IND being answered with INFO_RESP shows that messages are handled again after the
      // new registration.
      driver.Queue(raw::InfoInd(0x101, 1, {}));
      PumpTicks(line_, 1);
      EXPECT_THAT(driver.SentNames(), ::testing::Contains("INFO_RESP"));
    } else {
      // Other errors concern one fetch: the pump goes on (the error log writes the burst
      // of the same line once and counts the rest).
      EXPECT_TRUE(driver.getResults.empty());
      EXPECT_EQ(lines, 1u);
      EXPECT_EQ(line_.CapiInactive, 0);
    }
    line_.StopCAPI();
    driver.getResults.clear();
    driver.ClearSent();
  }
}

// A frame shorter than its message shifts every later one: each fetch is then an illegal
// message. Three in a row take the line down for a new registration; fewer do not.
TEST_F(BindingTest, RepeatedIllegalMessagesMeanTheStreamIsOutOfStep) {
  // The sequence is two errors, a good message, two more errors and then one more; only the last
  // three are in a row, and only they take the line down.
  ASSERT_EQ(line_.StartCAPI(), 1);
  driver.getResults = {0x1102, 0x1102};
  PumpTicks(line_, 2);
  driver.Queue(raw::InfoInd(0x101, 1, {}));
  PumpTicks(line_, 1);  // a message in between: the stream is in step
  driver.getResults = {0x1102, 0x1102};
  PumpTicks(line_, 2);
  EXPECT_EQ(line_.CapiInactive, 0);
  driver.getResults = {0x1102};
  PumpTicks(line_, 1);
  EXPECT_EQ(line_.CapiInactive, 1);
  EXPECT_EQ(services.desktop.status[1], "line lost, retrying");
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("line lost (the driver's message stream is out of step)"), std::string::npos)
      << log;
  line_.StopCAPI();
}

// Every way of finding no usable driver ends in the same box and status text, leaves the
// pump off and the driver unbound, so a later start can still succeed.
struct NoCapiCase {
  const char* name;
  int language;
  const char* text;
  std::vector<std::string> boxesBefore;
  const char* logged;
};

class NoCapiTest : public BindingTest, public ::testing::WithParamInterface<NoCapiCase> {};

TEST_P(NoCapiTest, ShowsNoCapiFoundAndRunsOnWithoutMonitoring) {
  const NoCapiCase& c = GetParam();
  settings_.values.Language = c.language;
  const std::string name = c.name;
  // Each case name picks one failure in the fake: no library, install check 0x1009, no profile, an
  // all-zero profile for controller 1, or registration result 0x1008.
  if (name == "library missing") driverPresent = false;
  if (name == "not installed") driver.installedResult = 0x1009;
  if (name == "profile fails") driver.profiles.clear();
  if (name == "no controller") driver.SetProfile(1, 0, 0);
  if (name == "register fails") driver.registerResult = 0x1008;

  EXPECT_EQ(line_.StartCAPI(), 0);
  std::vector<std::string> expected = c.boxesBefore;
  expected.push_back(c.text);
  EXPECT_EQ(BoxTexts(), expected);
  ASSERT_FALSE(services.desktop.boxes.empty());
  EXPECT_EQ(services.desktop.boxes.back().caption, "ISDN Kalvo 32");
  EXPECT_EQ(services.desktop.boxes.back().icon, BoxIcon::Exclamation);
  // A preceding error box carries the stop icon; the last box, the no-CAPI text, carries the
  // exclamation icon.
  if (services.desktop.boxes.size() > 1) {
    EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
  }
  EXPECT_EQ(services.desktop.status[1], c.text);
  EXPECT_EQ(line_.CapiInactive, 1);
  EXPECT_EQ(line_.ApplID, 0u);
  EXPECT_FALSE(line_.CapiBound());
  // Disabled at the start and, because the start fails, never enabled again.
  EXPECT_THAT(button113, ElementsAre(false));
  if (*c.logged) {
    EXPECT_THAT(ErrorLog(), HasSubstr(c.logged));
  } else {
    EXPECT_EQ(ErrorLog(), "");
  }
  line_.StopCAPI();  // nothing to release
  EXPECT_TRUE(driver.released.empty());

  // The driver is there now: the next start works.
  driverPresent = true;
  driver.installedResult = 0;
  driver.registerResult = 0;
  driver.SetControllers(1);
  EXPECT_EQ(line_.StartCAPI(), 1);
  EXPECT_EQ(line_.CapiInactive, 0);
  EXPECT_EQ(services.desktop.status[1], "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoCapiTest,
    ::testing::Values(
        NoCapiCase{"library missing", 1, "no CAPI found", {}, ""},
        NoCapiCase{"library missing", 0, "Keine CAPI gefunden", {}, ""},
        NoCapiCase{"not installed", 1, "no CAPI found", {}, ""},
        NoCapiCase{"profile fails",
                   1,
                   "no CAPI found",
                   {"Error: No ISDN-controller installed"},
                   "CAPI_20_GET_PROFILE returns: 2002"},
        NoCapiCase{
            "no controller", 1, "no CAPI found", {"Error: No ISDN-controller installed"}, ""},
        NoCapiCase{"register fails",
                   1,
                   "no CAPI found",
                   {"Error: registering the application in function RegisterCAPI, code: 1008"},
                   ""}),
    [](const auto& info) {
      // Parameter names may hold only letters, digits and underscores, so blanks become
      // underscores and German gets a suffix: "library missing" with language 0 gives
      // library_missing_de.
      std::string n = std::string(info.param.name) + (info.param.language == 0 ? " de" : "");
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

struct ExtensionCase {
  const char* manufacturer;
  unsigned major, minor;
  int expected;
};

class ManufacturerExtensionTest : public BindingTest,
                                  public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ManufacturerExtensionTest, DetectedOnlyForTheMakerFromVersion48Point103) {
  const ExtensionCase& c = GetParam();
  driver.manufacturer = c.manufacturer;
  driver.manufacturerMajor = c.major;
  driver.manufacturerMinor = c.minor;
  // Preset to the opposite of the expected value, so the test shows that StartCAPI sets it either
  // way.
  line_.ManufacturerExtension = 1 - c.expected;
  ASSERT_EQ(line_.StartCAPI(), 1);
  // Both parts must reach their minimum. So 49.102 fails on the minor part, 0x130.0x167 passes as
  // 48.103 by its low bytes, and 0x12F.103 fails as 47.103.
  EXPECT_EQ(line_.ManufacturerExtension, c.expected);
  // Asked only for the maker it can come from.
  EXPECT_EQ(driver.versionCalls, std::string(c.manufacturer).rfind("AVM", 0) == 0 ? 1 : 0);
}

// Major and minor are compared each on its own, and only their low bytes count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManufacturerExtensionTest,
    ::testing::Values(ExtensionCase{"AVM Berlin", 48, 103, 1}, ExtensionCase{"AVM", 49, 102, 0},
                      ExtensionCase{"AVM GmbH", 60, 200, 1},
                      ExtensionCase{"AVM Berlin", 47, 110, 0}, ExtensionCase{"AVM Berlin", 0, 5, 0},
                      ExtensionCase{"AVM Berlin", 0x130, 0x167, 1},
                      ExtensionCase{"AVM Berlin", 0x12F, 103, 0},
                      ExtensionCase{"Other Maker", 48, 103, 0},
                      ExtensionCase{"avm berlin", 48, 103, 0}, ExtensionCase{"", 48, 103, 0}));

TEST_F(BindingTest, BindingTwiceFailsAndUnbindingClearsTheWrappers) {
  // BindCAPI returns 0 when it binds and -1 when already bound; unbinding a driver that never
  // registered releases nothing.
  ASSERT_EQ(line_.BindCAPI(), 0);
  EXPECT_EQ(line_.BindCAPI(), -1);
  EXPECT_EQ(line_.UnbindCAPI(0), 0u);
  EXPECT_TRUE(driver.released.empty());
  // Not bound: the wrappers answer without calling.
  std::uint8_t profile[64] = {};
  std::uint8_t* message = nullptr;
  unsigned error = 0;
  unsigned major = 9;
  // While unbound, each wrapper returns 0xFFFFFFFF except CAPI_REGISTER, which returns 0.
  // CAPI_GET_VERSION also sets the major version to 0, and the fake is never called.
  EXPECT_EQ(CAPI_GET_PROFILE(line_.BoundDriver(), profile, 1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_GET_MESSAGE(line_.BoundDriver(), 1, &message), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_PUT_MESSAGE(line_.BoundDriver(), 1, profile), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_RELEASE(line_.BoundDriver(), 1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(line_.BoundDriver(), 1), 0xFFFFFFFFu);
  EXPECT_EQ(CAPI_REGISTER(line_.BoundDriver(), 3072, 2, 7, 2048, &error), 0u);
  EXPECT_EQ(CAPI_GET_VERSION(line_.BoundDriver(), &major, nullptr, nullptr, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(driver.versionCalls + driver.registerCalls, 0);
}

TEST_F(BindingTest, NumberOfBChannelsIsTheSecondProfileWord) {
  // Controller 2 gets 30 as its second profile word and NumberOfBChannels reports it; controller 3
  // has no profile set and yields 0.
  driver.SetProfile(1, 2, 2);
  driver.SetProfile(2, 2, 30);
  ASSERT_EQ(line_.BindCAPI(), 0);
  EXPECT_EQ(line_.NumberOfBChannels(2), 30u);
  EXPECT_EQ(line_.NumberOfBChannels(3), 0u);
}

}  // namespace
}  // namespace kalvo
