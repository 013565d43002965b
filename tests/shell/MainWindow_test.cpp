// The main window, headless and without the ISDN side: the toolbar's sixteen positions
// with their tooltips, the answering-mode check buttons 138/139 clicked like a user does,
// the greyed commands of windows this build lacks, the status bar parts, the close box,
// and the tray icon blinking after a call.
#include "shell/ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <cstring>

#include "base/Language.h"
#include "calls/CallData.h"
#include "capi/CapiState.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "shell/Program.h"
#include "shell/Startup.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListSearch.h"
#include "shell/ui/SheetSettings.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestApplication(); }

  void SetUp() override {
    // Boxes are logged, never shown; settings written by a test stay in the sandbox.
    setenv("KALVO_UNATTENDED", dir_.file("boxes.log").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    SetProgramDirectory(dir_.path());
    sheet::SetWindowSettings(&program_.settings);
    program_.settings.msnList.assign(1, MsnEntry{});
    program_.line.CapiInactive = 1;  // no driver here: the 50 ms pump has nothing to fetch
  }

  void TearDown() override {
    delete window_;
    window_ = nullptr;
    FreeLanguageModule();
  }

  MainWindow* Open() {
    window_ = new MainWindow(program_, /*startIsdn=*/false);
    window_->resize(600, 345);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_));
    return window_;
  }

  // Clicks the toolbar button of `command` as the user does.
  void Click(unsigned command) {
    QWidget* button = window_->toolbar()->widgetForAction(window_->ActionFor(command));
    ASSERT_NE(button, nullptr) << command;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  bool Pressed(unsigned command) { return window_->ActionFor(command)->isChecked(); }

  Program program_;
  test::TempDir dir_;
  MainWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, ToolbarHasSixteenPositionsWithCatalogueTooltips) {
  Open();
  // 0 marks a separator.
  const unsigned expected[16] = {102, 135, 145, 0, 111, 136, 0, 122,
                                 121, 0,   113, 0, 138, 139, 0, 140};
  const QList<QAction*> actions = window_->toolbar()->actions();
  ASSERT_EQ(actions.size(), 16);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i + 1);
    if (expected[i] == 0) {
      EXPECT_TRUE(actions[i]->isSeparator());
      continue;
    }
    EXPECT_EQ(actions[i]->data().toUInt(), expected[i]);
    std::string tip = String(expected[i]);
    if (tip.size() > 63) tip.resize(63);
    EXPECT_FALSE(tip.empty());
    EXPECT_EQ(actions[i]->toolTip().toStdString(), tip);
    EXPECT_EQ(actions[i]->isCheckable(), expected[i] == 138 || expected[i] == 139);
  }
}

TEST_F(MainWindowTest, CheckButtons138And139SwitchTheAnsweringMode) {
  Open();
  ASSERT_EQ(program_.settings.values.AnsweringMachine, 0);
  EXPECT_FALSE(Pressed(138));
  EXPECT_FALSE(Pressed(139));

  // 138 twice: on, then off again.
  Click(138);
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 1);
  EXPECT_TRUE(Pressed(138));
  EXPECT_FALSE(Pressed(139));
  Click(138);
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 0);
  EXPECT_FALSE(Pressed(138));
  EXPECT_FALSE(Pressed(139));

  // 138 then 139: mode 2 with only 139 pressed; 139 again turns it off.
  Click(138);
  Click(139);
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 2);
  EXPECT_FALSE(Pressed(138));
  EXPECT_TRUE(Pressed(139));
  Click(138);
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 1);
  EXPECT_TRUE(Pressed(138));
  EXPECT_FALSE(Pressed(139));
  Click(138);
  Click(139);
  Click(139);
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 0);
  EXPECT_FALSE(Pressed(139));
}

TEST_F(MainWindowTest, SwitchingOnAnsweringNamesTheMsnsWithoutAnAnnouncement) {
  program_.settings.values.NumberOfMSN = 3;
  program_.settings.msnList.assign(3, MsnEntry{});
  const char* numbers[] = {"4711", "4712", "4713"};
  for (int i = 0; i < 3; ++i) {
    program_.settings.msnList[i].Check = 1;
    std::strcpy(program_.settings.msnList[i].Number, numbers[i]);
  }
  std::strcpy(program_.settings.msnList[0].AnsageWave, "info.wav");
  std::strcpy(program_.settings.msnList[0].AnswerWave, "answer.wav");
  std::strcpy(program_.settings.msnList[1].AnswerWave, "answer.wav");
  program_.settings.msnList[2].Check = 0;  // not monitored: never named
  Open();
  EXPECT_EQ(window_->StatusPart(2), QString());
  Click(138);  // announcement only: 4712 has no info announcement
  EXPECT_EQ(window_->StatusPart(2),
            QStringLiteral("No announcement for MSN 4712: calls to it are not answered"));
  Click(139);  // with recording: both have one, the note goes
  EXPECT_EQ(window_->StatusPart(2), QString());
  program_.settings.msnList[0].AnswerWave[0] = '\0';
  program_.settings.msnList[1].AnswerWave[0] = '\0';
  Click(139);  // off: nothing to say
  EXPECT_EQ(window_->StatusPart(2), QString());
  Click(139);
  EXPECT_EQ(window_->StatusPart(2),
            QStringLiteral("No announcement for MSN 4711, 4712: calls to it are not answered"));
  Click(139);
  EXPECT_EQ(window_->StatusPart(2), QString());
}

TEST_F(MainWindowTest, CallsFromADdeServerDisableTheAnsweringButtons) {
  program_.settings.values.AnsweringMachine = 2;
  program_.settings.values.CallSource = 1;
  Open();
  EXPECT_FALSE(window_->CommandEnabled(138));
  EXPECT_FALSE(window_->CommandEnabled(139));
  EXPECT_FALSE(Pressed(139));
  Click(139);  // a disabled button takes no click
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 2);

  // Back to the local driver: the stored mode shows again.
  program_.settings.values.CallSource = 0;
  window_->UpdateCaptionAndButtons();
  EXPECT_TRUE(window_->CommandEnabled(139));
  EXPECT_TRUE(Pressed(139));
  EXPECT_FALSE(Pressed(138));
}

TEST_F(MainWindowTest, CommandsOfTheWindowsAreOffered) {
  program_.settings.values.CDSearchType = 1;
  Open();
  EXPECT_FALSE(window_->CommandEnabled(136));  // no call focused: nothing to look up
  for (unsigned id : {102u, 103u, 105u, 111u, 113u, 121u, 122u, 131u, 133u, 137u, 140u})
    EXPECT_TRUE(window_->CommandEnabled(id)) << id;
}

TEST_F(MainWindowTest, StatusBarHasFourPartsSetAtCreation) {
  Open();
  QList<QLabel*> parts;
  for (int i = 0; i < 4; ++i) {
    auto* part = window_->statusBar()->findChild<QLabel*>(QStringLiteral("statusPart%1").arg(i));
    ASSERT_NE(part, nullptr) << i;
    parts << part;
  }
  // Right edges at p, 2.2 p, 3.3 p of the width at creation: widths p, 1.2 p, 1.1 p.
  const int p = parts[0]->width();
  EXPECT_NEAR(parts[1]->width(), p * 1.2, 2);
  EXPECT_NEAR(parts[2]->width(), p * 1.1, 2);
  const int before = parts[1]->width();
  window_->resize(900, 345);
  QTRY_COMPARE(window_->width(), 900);
  EXPECT_EQ(parts[1]->width(), before);  // not recomputed on resizing

  window_->SetStatusPart(3, QStringLiteral("KALVO32.ERR"));
  EXPECT_EQ(window_->StatusPart(3), QStringLiteral("KALVO32.ERR"));
}

TEST_F(MainWindowTest, CloseBoxMinimizesInsteadOfClosing) {
  Open();
  window_->StartCallSignal();
  EXPECT_TRUE(window_->blinking());
  window_->close();
  QTRY_VERIFY(window_->IsWindowMinimized());
  EXPECT_FALSE(window_->closed());
  EXPECT_FALSE(window_->blinking());
  EXPECT_EQ(window_->blinkPhase(), 0);
}

TEST_F(MainWindowTest, FieldsShowTheStartOfTheirText) {
  Open();
  window_->resize(400, 345);
  window_->SetField(205, QStringLiteral("12.12.2026  19:18:40"));
  EXPECT_EQ(window_->Field(205), QStringLiteral("12.12.2026  19:18:40"));
  auto* field = window_->findChild<QLineEdit*>(QStringLiteral("field205"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->cursorPosition(), 0);
  EXPECT_TRUE(field->isReadOnly());
  // The same text again (a field is only set when its text changes) still shows the start
  // and drops what the user selected, as setting it did.
  field->setSelection(4, 8);
  window_->SetField(205, QStringLiteral("12.12.2026  19:18:40"));
  EXPECT_EQ(field->cursorPosition(), 0);
  EXPECT_FALSE(field->hasSelectedText());
  field->end(false);
  window_->SetField(205, QStringLiteral("12.12.2026  19:18:40"));
  EXPECT_EQ(field->cursorPosition(), 0);
  window_->SetField(205, QStringLiteral("13.12.2026  08:00:00"));
  EXPECT_EQ(window_->Field(205), QStringLiteral("13.12.2026  08:00:00"));
  EXPECT_EQ(field->cursorPosition(), 0);
}

// A field draws only itself when its text changes: what the window shows around and under
// the fields (the boxes, the background under the fields' corners) is still pixel for pixel
// what a fresh drawing of the window gives.
TEST_F(MainWindowTest, NewCallerTextsLeaveTheBoxesAsAFreshDrawingShowsThem) {
  Open();
  const char* texts[] = {"12.12.2026  19:18:40", "Meier, Hans - a name far too long for the field",
                         "", "0301234"};
  for (const char* text : texts)
    for (int id : {205, 206, 207, 208}) window_->SetField(id, QString::fromUtf8(text));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QRect area;
  for (const char* name : {"group1101", "group1102", "group1103", "group1104"}) {
    auto* box = window_->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    area |= QRect(box->mapTo(window_, QPoint(0, 0)), box->size());
  }
  const QImage shown =
      QGuiApplication::primaryScreen()
          ->grabWindow(window_->winId(), area.x(), area.y(), area.width(), area.height())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = window_->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), fresh.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != fresh.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(MainWindowTest, TrayIconBlinksAfterACallUntilStopped) {
  program_.settings.values.ScrollLed = 1;  // tray icon only
  Open();
  EXPECT_EQ(window_->trayIconShown(), 598u);
  window_->StartCallSignal();
  // The 500 ms blink phase and the 500 ms line-state timer: the alternate icon shows.
  QTRY_COMPARE_WITH_TIMEOUT(window_->trayIconShown(), 599u, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(window_->trayIconShown(), 598u, 10000);
  window_->StopBlinking();
  EXPECT_FALSE(window_->blinking());
  QTest::qWait(1200);
  EXPECT_EQ(window_->trayIconShown(), 598u);
}

TEST_F(MainWindowTest, LineStatusSettingChoosesTheOtherStateZeroIcons) {
  program_.settings.values.LineStatus = 1;
  Open();
  EXPECT_EQ(window_->trayIconShown(), 600u);
}

TEST_F(MainWindowTest, ShrinkingBelowFourFifthsIsRefused) {
  Open();
  const QSize minimum = window_->centralWidget()->minimumSize();
  EXPECT_GT(minimum.width(), 0);
  EXPECT_GT(minimum.height(), 0);
  window_->resize(50, 50);
  QTest::qWait(50);
  EXPECT_GE(window_->centralWidget()->width(), minimum.width());
  EXPECT_GE(window_->centralWidget()->height(), minimum.height());
}

// The tray menu names some commands differently from the menu bar ("MSN settings..." for
// "MSN..."); opening it must not rename the menu bar's items. Its items mirror the state of
// the commands and run them.
TEST_F(MainWindowTest, TrayMenuKeepsItsOwnTextsAndRunsTheCommands) {
  Open();
  const QString menuBarText = window_->ActionFor(121)->text();
  ASSERT_EQ(menuBarText, QStringLiteral("&MSN..."));
  program_.settings.values.AnsweringMachine = 0;
  QMenu* tray = window_->BuildTrayMenu();
  QAction* msn = nullptr;
  QAction* mode1 = nullptr;
  for (QAction* a : tray->actions()) {
    if (a->text() == QStringLiteral("&MSN settings...")) msn = a;
    if (a->text() == QStringLiteral("Answering machine: &announcement only")) mode1 = a;
  }
  ASSERT_NE(msn, nullptr);
  ASSERT_NE(mode1, nullptr);
  EXPECT_TRUE(msn->isEnabled());  // mirrors the menu bar's command
  EXPECT_EQ(window_->ActionFor(121)->text(), menuBarText);
  mode1->trigger();
  EXPECT_EQ(program_.settings.values.AnsweringMachine, 1);
  EXPECT_TRUE(Pressed(138));
  // Rebuilt at every showing: the second time it shows the new state.
  tray = window_->BuildTrayMenu();
  for (QAction* a : tray->actions())
    if (a->text() == QStringLiteral("Answering machine: &announcement only"))
      EXPECT_TRUE(a->isChecked());
}

// The menu bar's call commands are greyed by the rules of the context menu 141.
TEST_F(MainWindowTest, MenuBarCallCommandsFollowTheFocusedCall) {
  Open();
  window_->UpdateFocusedCallCommands();
  for (unsigned id : {143u, 144u, 146u}) EXPECT_FALSE(window_->CommandEnabled(id)) << id;
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:52");
  CopyText(call.CallerNumber, "0301234567");
  CopyText(call.CallerName, "Anna Schmidt");
  ASSERT_EQ(InsertCall(call), 0);
  SelectRow(0);
  window_->UpdateFocusedCallCommands();
  EXPECT_TRUE(window_->CommandEnabled(146));
  EXPECT_FALSE(window_->CommandEnabled(143));  // no message
  EXPECT_FALSE(window_->CommandEnabled(144));
}

// The call list's search bar: Ctrl+F focuses the field, typing filters the rows, Esc
// empties the field; the quick filters offer each monitored MSN. The toolbar keeps its 16
// positions (the bar lies beside it).
TEST_F(MainWindowTest, SearchFieldFiltersTheCallListAsTheUserTypes) {
  program_.settings.msnList[0].Check = 1;
  std::strcpy(program_.settings.msnList[0].Number, "4711");
  Open();
  for (const char* name : {"Anna Schmidt", "Bernd Meier", "Carla Schmitz"}) {
    CallData call;
    ClearCallData(call);
    CopyText(call.Date, "05.06.2000");
    CopyText(call.Time, "20:38:52");
    CopyText(call.Called, "4711");
    CopyText(call.CallerName, name);
    InsertCall(call);
  }
  CallListModel* model = CallListModelInUse();
  ASSERT_NE(model, nullptr);
  CallListSearchBar* bar = window_->searchBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->field()->placeholderText().toStdString(), String(4210));
  ASSERT_EQ(bar->quickFilter()->count(), 4);
  EXPECT_EQ(bar->quickFilter()->itemText(1).toStdString(), String(4212));
  EXPECT_EQ(bar->quickFilter()->itemText(3).toStdString(), "MSN 4711");
  QTest::keyClick(window_, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar->field()->hasFocus());
  QTest::keyClicks(bar->field(), QStringLiteral("schm"));
  EXPECT_EQ(model->rowCount(), 2);
  QTest::keyClicks(bar->field(), QStringLiteral("itz"));
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->Entry(0).column[4], "Carla Schmitz");
  const std::string report = window_->StateReport().toStdString();
  EXPECT_NE(report.find("rows=1\nrow="), std::string::npos) << report;
  EXPECT_NE(report.find("filter=schmitz|0\nrowsAll=3\n"), std::string::npos) << report;
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_TRUE(bar->field()->text().isEmpty());
  EXPECT_EQ(model->rowCount(), 3);
  bar->quickFilter()->setCurrentIndex(1);  // with a message: none here
  EXPECT_EQ(model->rowCount(), 0);
  bar->quickFilter()->setCurrentIndex(3);
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(window_->toolbar()->actions().size(), 16);
}

TEST_F(MainWindowTest, AboutBoxShowsVersionAndInternalName) {
  AboutDialog about;
  EXPECT_EQ(about.windowTitle().toStdString(), String(2070));
  auto text = [&](const char* name) {
    auto* label = about.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : std::string("(missing)");
  };
  EXPECT_EQ(text("control524"), String(2071));
  EXPECT_EQ(text("control522"), std::string("Version ") + VersionText);
  EXPECT_EQ(text("control523"), "ISDN Kalvo32");
}

}  // namespace
}  // namespace kalvo
