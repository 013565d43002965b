// The choice of where the calls come from: the local driver with the DDE server beside it,
// or the DDE client.
#include "shell/Line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Language.h"
#include "capi/Line.h"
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

// The fixture's loader counts each call and fails with "no library" while driverPresent is false.
// Otherwise it hands out a ForwardingCapiDriver around the fixture's driver, so the fixture keeps
// the driver and can inspect it.
class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);
    line_.SetCapiDriverLoader([this](std::string* error) -> std::unique_ptr<CapiDriver> {
      ++loads;
      if (!driverPresent) {
        *error = "no library";
        return nullptr;
      }
      return std::make_unique<test::ForwardingCapiDriver>(&driver);
    });
    // Records each change of the controller-info command in order.
    settingsWindow.enableControllerInfo = [this](bool on) { controllerInfo.push_back(on); };
    settings_.window = &settingsWindow;
    driver.SetControllers(1);
  }
  void TearDown() override {
    if (line_.CapiBound()) line_.UnbindCAPI(0);
  }

  int Start() {
    // The DDE starter records the role it gets. Role 2 returns clientResult; any other role
    // returns 1.
    return StartLine(line_, settings_, [this](int role) {
      ddeStarts.push_back(role);
      return role == 2 ? clientResult : 1;
    });
  }

  test::FakeServices services;
  test::RecordingSettingsWindow settingsWindow;
  test::TempDir dir;
  test::FakeCapiDriver driver;
  bool driverPresent = true;
  int loads = 0;
  int clientResult = 2;
  std::vector<int> ddeStarts;
  std::vector<bool> controllerInfo;
  SettingsRecord settings_;
  // line_ takes the address of settings_, which is declared earlier and so is constructed first.
  Line line_{&settings_};
};

TEST_F(LineTest, TheLocalDriverStartsTheDdeServerOnceRegistered) {
  // With a driver present, StartLine returns 1. The DDE server (role 1) starts only after
  // registration, and controller info is disabled first and enabled afterwards.
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(line_.CapiInactive, 0);
  EXPECT_THAT(ddeStarts, ElementsAre(1));
  EXPECT_THAT(controllerInfo, ElementsAre(false, true));
  line_.StopCAPI();
}

TEST_F(LineTest, NoDriverStartsNoDde) {
  driverPresent = false;
  // Without a driver, StartLine returns 0, the line stays inactive, and no DDE role is started.
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(line_.CapiInactive, 1);
  EXPECT_TRUE(ddeStarts.empty());
}

TEST_F(LineTest, CallSourceSetStartsTheDdeClientWithoutTouchingTheDriver) {
  settings_.values.CallSource = 1;
  CopyText(settings_.values.DdeServer, "OFFICE");
  // With CallSource set, StartLine returns the client's 2. The loader is never called, and the
  // status bar names the server taken from DdeServer.
  EXPECT_EQ(Start(), 2);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(driver.installedCalls + driver.registerCalls, 0);
  EXPECT_TRUE(driver.profileRequests.empty());
  EXPECT_EQ(line_.CapiInactive, 1);
  EXPECT_THAT(ddeStarts, ElementsAre(2));
  EXPECT_EQ(services.desktop.status[0], "DDE client");
  EXPECT_EQ(services.desktop.status[1], "Connecting to DDE server OFFICE ...");
  EXPECT_THAT(controllerInfo, ElementsAre(false));

  clientResult = 0;
  // A failing client makes StartLine return 0. StopCAPI then has no loaded driver to release.
  EXPECT_EQ(Start(), 0);
  line_.StopCAPI();
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(driver.released.empty());
}

}  // namespace
}  // namespace kalvo
