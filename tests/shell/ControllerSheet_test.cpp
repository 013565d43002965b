// The controller information sheet on a scripted driver: versions, two controllers in the
// combo box, profile bits as check boxes, and the supplementary services arriving after the
// page was shown.
#include "shell/ui/ControllerSheet.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "base/Language.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "shell/ui/SheetControls.h"
#include "tests/support/FakeCapiDriver.h"
#include "tests/support/QtTestApp.h"

namespace kalvo {
namespace {

namespace raw = test::fakecapi;

// For a manufacturer name starting with the case-sensitive prefix of the first two rows, the
// output is major's high nibble, a dot, major's low nibble, minor's high nibble, a dash, then
// minor's low nibble in two digits. So 0x30/0x67 gives "3.06-07" and 0x02/0x0A gives "0.20-10".
// Any other name, the lower-case one included, gets decimal major.minor, so 0x30/0x67 becomes
// "48.103".
TEST(ManufacturerVersion, AvmShowsNibblesOthersMajorAndMinor) {
  struct Case {
    const char* manufacturer;
    unsigned major, minor;
    const char* shown;
  } cases[] = {
      {"AVM Berlin", 0x30, 0x67, "3.06-07"},
      {"AVM", 0x02, 0x0A, "0.20-10"},
      {"Other Maker", 3, 1, "3.1"},
      {"avm lower case", 0x30, 0x67, "48.103"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ManufacturerVersionText(c.manufacturer, c.major, c.minor), c.shown);
}

class ControllerSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApplication();
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    // The catalogue of module 1 must load, because the OK button text is compared with
    // CatalogueText(3003).
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    // Messages sent by the sheet go to the fake driver, which records them; queued answers come
    // back through line_.
    line_.SetBoundDriver(&driver_);
    line_.ApplID = raw::kApplId;
    driver_.manufacturer = "AVM Berlin";
    driver_.manufacturerMajor = 0x30;
    driver_.manufacturerMinor = 0x67;
    driver_.SetProfile(1, 2, 2);
    driver_.SetProfile(2, 2, 30);
    // Controller 1: internal, tone dial, supplementary services; B1 bits 0 and 9;
    // B2 bit 12. Controller 2: external, no services; B3 bit 7.
    auto& p1 = driver_.profiles[1];
    p1[4] = 0x01 | 0x08 | 0x10;
    p1[8] = 0x01;
    p1[9] = 0x02;
    p1[13] = 0x10;
    auto& p2 = driver_.profiles[2];
    p2[4] = 0x02;
    p2[16] = 0x80;
  }
  void TearDown() override { FreeLanguageModule(); }
  // ControlOf's result is used without a null check, so a wrong id ends the test with a crash
  // rather than a failure.
  static bool Ticked(QWidget* page, int id) { return ControlOf<QCheckBox>(page, id)->isChecked(); }

  test::FakeCapiDriver driver_;
  Line line_;
};

TEST_F(ControllerSheetTest, PagesShowTheProfileOfTheChosenControllerAndLateServices) {
  ControllerSheet sheet(nullptr, line_);
  sheet.Start();
  QWidget* versions = sheet.Page(0);
  EXPECT_EQ(ControlOf<QLineEdit>(versions, 306)->text(), "AVM Berlin");
  EXPECT_EQ(ControlOf<QLineEdit>(versions, 304)->text(), "3.06-07");
  EXPECT_EQ(ControlOf<QLineEdit>(versions, 305)->text(), "2.0");
  EXPECT_EQ(ControlOf<QLineEdit>(versions, 303)->text(), "0004711");
  EXPECT_EQ(sheet.buttons()->button(QDialogButtonBox::Ok)->text(), CatalogueText(3003));
  EXPECT_FALSE(sheet.buttons()->button(QDialogButtonBox::Cancel)->isEnabled());

  // Showing page 1 fills it for the first controller and sends the supplementary-services request
  // at once.
  sheet.SetCurrentIndex(1);
  QWidget* page = sheet.Page(1);
  auto* combo = ControlOf<QComboBox>(page, 314);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), "2");
  EXPECT_EQ(ControlOf<QLineEdit>(page, 315)->text(), "2");
  EXPECT_EQ(ControlOf<QLineEdit>(page, 316)->text(), "2");
  EXPECT_TRUE(Ticked(page, 320));
  EXPECT_FALSE(Ticked(page, 321));
  EXPECT_TRUE(Ticked(page, 323));
  // The request went out without waiting; the services are shown when the answer comes.
  const auto requests = driver_.SentOf(raw::kFacility, raw::kReq);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(Ticked(page, 328));
  // A confirmation for controller 1 carrying 0x11. Handle_CAPI_Msg takes it from the queue, and
  // QTRY_VERIFY waits because the page may update through the event loop. Its two set bits tick
  // boxes 328 and 332 and leave 329 clear.
  driver_.Queue(raw::FacilityConf(1, 0, 3, raw::SupplementaryServicesParameter(0, 0, 0x11)));
  line_.Handle_CAPI_Msg();
  QTRY_VERIFY(Ticked(page, 328));
  EXPECT_TRUE(Ticked(page, 332));
  EXPECT_FALSE(Ticked(page, 329));

  // Controller 2 has no supplementary services: every service box is cleared.
  combo->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
  // signal is emitted by hand to reach the sheet's handler.
  emit combo->activated(1);
  EXPECT_EQ(ControlOf<QLineEdit>(page, 316)->text(), "30");
  EXPECT_TRUE(Ticked(page, 321));
  EXPECT_FALSE(Ticked(page, 328));
  EXPECT_FALSE(Ticked(page, 332));
  // Still one request: choosing controller 2, whose profile offers no services, sends nothing.
  EXPECT_EQ(driver_.SentOf(raw::kFacility, raw::kReq).size(), 1u);

  // The protocol pages start again at controller 1.
  sheet.SetCurrentIndex(2);
  EXPECT_TRUE(Ticked(sheet.Page(2), 350));
  EXPECT_TRUE(Ticked(sheet.Page(2), 359));
  EXPECT_FALSE(Ticked(sheet.Page(2), 351));
  sheet.SetCurrentIndex(3);
  EXPECT_TRUE(Ticked(sheet.Page(3), 392));
  sheet.SetCurrentIndex(4);
  QWidget* b3 = sheet.Page(4);
  EXPECT_FALSE(Ticked(b3, 419));
  // Each protocol page has its own combo box with the same id 314, and page 4 also starts at
  // controller 1.
  auto* b3combo = ControlOf<QComboBox>(b3, 314);
  b3combo->setCurrentIndex(1);
  emit b3combo->activated(1);
  EXPECT_TRUE(Ticked(b3, 419));
  EXPECT_FALSE(Ticked(b3, 412));
}

}  // namespace
}  // namespace kalvo
