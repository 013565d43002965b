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
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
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

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    LoadLanguageModule(1, &failure);
    gSettings = Settings();
    SetCapiDriverLoader([this](std::string* error) -> std::unique_ptr<CapiDriver> {
      ++loads;
      if (!driverPresent) {
        *error = "no library";
        return nullptr;
      }
      return std::make_unique<test::ForwardingCapiDriver>(&driver);
    });
    settingsWindow.enableControllerInfo = [this](bool on) { controllerInfo.push_back(on); };
    ProgramSettingsRecord().window = &settingsWindow;
    driver.SetControllers(1);
    ApplID = 0;
    CapiInactive = 0;
  }
  void TearDown() override {
    if (CapiBound()) UnbindCAPI(0);
    SetCapiDriverLoader(nullptr);
    ProgramSettingsRecord().window = nullptr;
    ApplID = 0;
    gNumberOfControllers = 0;
    EmptyConnectionTable();
  }

  int Start() {
    return StartLine(ProgramSettingsRecord(), [this](int role) {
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
};

TEST_F(LineTest, TheLocalDriverStartsTheDdeServerOnceRegistered) {
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(CapiInactive, 0);
  EXPECT_THAT(ddeStarts, ElementsAre(1));
  EXPECT_THAT(controllerInfo, ElementsAre(false, true));
  StopCAPI();
}

TEST_F(LineTest, NoDriverStartsNoDde) {
  driverPresent = false;
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(CapiInactive, 1);
  EXPECT_TRUE(ddeStarts.empty());
}

TEST_F(LineTest, CallSourceSetStartsTheDdeClientWithoutTouchingTheDriver) {
  gSettings.CallSource = 1;
  CopyText(gSettings.DdeServer, "OFFICE");
  EXPECT_EQ(Start(), 2);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(driver.installedCalls + driver.registerCalls, 0);
  EXPECT_TRUE(driver.profileRequests.empty());
  EXPECT_EQ(CapiInactive, 1);
  EXPECT_THAT(ddeStarts, ElementsAre(2));
  EXPECT_EQ(services.desktop.status[0], "DDE client");
  EXPECT_EQ(services.desktop.status[1], "Connecting to DDE server OFFICE ...");
  EXPECT_THAT(controllerInfo, ElementsAre(false));

  clientResult = 0;
  EXPECT_EQ(Start(), 0);
  StopCAPI();
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(driver.released.empty());
}

}  // namespace
}  // namespace kalvo
