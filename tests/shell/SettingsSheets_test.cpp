// The settings sheets headless, driven as a user does (clicks and typing), with the
// settings store in a sandbox: the MSN counter's limits and the resize on OK, the font size
// round trip, the call-source and CD-page rules, Cancel, the WAV fields and the pickers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <cstring>

#include "base/Language.h"
#include "capi/CapiState.h"
#include "integrations/MqttSettings.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/Program.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MsnSheet.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"
#include "tests/support/Fakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/RecordingSettingsWindow.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// Each case gets a fresh temporary directory that holds the store file and the message log, with
// language module 1 loaded. `settings_` is installed as the record the sheets read and change, and
// `settingsWindow_` is attached as the window that record reports to.
class SettingsSheets : public ::testing::Test {
 protected:
  // The order matters here. The Qt application and services come first so the sheets can be built,
  // and the store path is set before any `StoreEntries` or `LoadSettings` call. `KALVO_UNATTENDED`
  // points at `boxes.log`, which the cases later read to see which message texts came up; an empty
  // log means none did.
  void SetUp() override {
    test::TestApplication();
    setenv("KALVO_UNATTENDED", dir_.file("boxes.log").c_str(), 1);
    InstallQtServices();
    SetSettingsStorePath(dir_.file("store.reg"));
    // Without `KALVO_SOURCE_DIR` the language files are looked up under the current working
    // directory.
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    SetProgramDirectory(dir_.path());
    sheet::SetWindowSettings(&settings_);
    settings_.msnList.clear();
    settings_.window = &settingsWindow_;
  }
  // These hooks are process-wide, so they are undone here. Otherwise the next case would inherit
  // this case's store path, file dialog answer and window pointer.
  void TearDown() override {
    settings_.window = nullptr;
    SetFileDialogForTesting({});
    SetSettingsStorePath("");
    settings_.msnList.clear();
    FreeLanguageModule();
  }

  // A store with `count` entries, entry n numbered "n00" with text "Office n".
  void StoreEntries(int count) {
    // The entries are written through a separate store object, which is closed before
    // `LoadSettings` reads them into `settings_`. The sheets started afterwards see them that way.
    // With a count of 3 the store holds NumberOfMSN 3, MSN1 "100|Office 1|" up to MSN3 "300|Office
    // 3|", and each MSNnCheck is 1; that is why `msnList[0].Check` starts as 1 in the cases.
    SettingsStore store(dir_.file("store.reg"));
    ASSERT_EQ(store.Create(), 0);
    store.WriteDword("NumberOfMSN", static_cast<std::uint32_t>(count));
    for (int n = 1; n <= count; ++n) {
      store.WriteString("MSN" + std::to_string(n),
                        std::to_string(n) + "00|Office " + std::to_string(n) + "|");
      store.WriteDword("MSN" + std::to_string(n) + "Check", 1);
    }
    ASSERT_EQ(store.Close(), 0);
    LoadSettings(settings_);
    ASSERT_EQ(settings_.msnList.size(), static_cast<std::size_t>(count));
  }

  // True if the name can be read as either a dword or a string. False when the store cannot be
  // opened at all.
  bool Stored(const std::string& name) {
    SettingsStore store(dir_.file("store.reg"));
    if (store.OpenForReading() != 0) return false;
    std::uint32_t v;
    char text[8];
    return store.ReadDword(name, &v) == 0 || store.ReadString(name, text, sizeof text) == 0;
  }
  // Returns the preset sentinel when the store or the value cannot be read, so an expectation on a
  // real value then fails visibly instead of matching a zero.
  std::uint32_t StoredDword(const std::string& name) {
    SettingsStore store(dir_.file("store.reg"));
    std::uint32_t v = 0xdeadbeef;
    if (store.OpenForReading() == 0) (void)store.ReadDword(name, &v);
    return v;
  }

  // A missing control records a non-fatal failure that names the id, and null is returned.
  template <typename T>
  static T* Control(QWidget* page, int id) {
    T* w = ControlOf<T>(page, id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // This is a real mouse click through QTest, so the button's signals and handlers run as they
  // would for a user.
  static void Click(QWidget* page, int id) {
    QTest::mouseClick(Control<QAbstractButton>(page, id), Qt::LeftButton);
  }
  // The arrow buttons are found by object name, not by id. For example, id 1009 stepping up looks
  // for "control1009up". The ASSERT only leaves this helper, and the case goes on after a missing
  // arrow.
  static void Step(QWidget* page, int id, bool up, int times = 1) {
    auto* arrow = page->findChild<QToolButton*>(
        QStringLiteral("control%1%2").arg(id).arg(up ? "up" : "down"));
    ASSERT_NE(arrow, nullptr);
    for (int i = 0; i < times; ++i) arrow->click();
  }
  // The existing text is selected and deleted first so the typed keys replace it. With an empty
  // text the field is just cleared, which is how the WAV case empties one.
  static void Type(QWidget* page, int id, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(page, id);
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
  }

  SettingsRecord settings_;  // the windows\' record, fresh for every case
  // Holds `store.reg`, `boxes.log` and any files a case writes.
  test::TempDir dir_;
  // Records what the sheets ask of the window; a case can set hooks on it, such as the caption
  // update.
  test::RecordingSettingsWindow settingsWindow_;
};

// The count field 1008 starts at the three stored entries and is driven by the arrows of 1009.
// Five steps down go 3→2→1 and then stay at 1. A hundred and twenty steps up stop at 99.
// Ninety-four steps down from 99 give 5.
TEST_F(SettingsSheets, MsnCounterStepsWithinOneAndNinetyNineAndResizesOnOk) {
  StoreEntries(3);
  {
    SettingsSheet sheet(nullptr);
    sheet.Start();
    QWidget* page = sheet.Page(0);
    ASSERT_NE(page, nullptr);
    auto* count = Control<QLineEdit>(page, 1008);
    EXPECT_EQ(count->text(), "3");
    Step(page, 1009, /*up=*/false, 5);
    EXPECT_EQ(count->text(), "1");
    Step(page, 1009, /*up=*/true, 120);
    EXPECT_EQ(count->text(), "99");
    EXPECT_EQ(settings_.values.NumberOfMSN, 3u);  // only OK takes it
    Step(page, 1009, /*up=*/false, 94);
    EXPECT_EQ(count->text(), "5");
    // On OK the list grows to five: entry 3 keeps its number and entries 4 and 5 are new and
    // empty.
    sheet.accept();
  }
  ASSERT_EQ(settings_.msnList.size(), 5u);
  EXPECT_EQ(settings_.values.NumberOfMSN, 5u);
  EXPECT_STREQ(settings_.msnList[2].Number, "300");  // kept
  EXPECT_STREQ(settings_.msnList[4].Number, "");     // new and empty
  EXPECT_EQ(StoredDword("NumberOfMSN"), 5u);

  // Lowering the count deletes the dropped entries from the store.
  {
    SettingsSheet sheet(nullptr);
    sheet.Start();
    // Three steps down from 5 give 2, so entries 3 to 5 are dropped on OK, together with their
    // Check values.
    Step(sheet.Page(0), 1009, /*up=*/false, 3);
    sheet.accept();
  }
  EXPECT_EQ(settings_.msnList.size(), 2u);
  EXPECT_TRUE(Stored("MSN2"));
  EXPECT_FALSE(Stored("MSN3"));
  EXPECT_FALSE(Stored("MSN3Check"));
}

// The stored height 11 is shown as 11 × 72 / 96 = 8.25, truncated to 8. Typing 10 points stores 10
// × 96 / 72 = 13.33 as -13. Reopening shows 13 × 72 / 96 = 9.75 as 9, so the round trip from 10
// comes back one point lower. All these numbers assume 96 dpi, hence the skip on other screens.
TEST_F(SettingsSheets, FontSizeIsShownInPointsAndStoredAsNegativePixelHeight) {
  StoreEntries(1);
  settings_.values.FontSize = 11;
  SettingsSheet sheet(nullptr);
  sheet.Start();
  QWidget* page = sheet.Page(0);
  if (page->logicalDpiY() != 96) GTEST_SKIP() << "screen is not 96 dpi";
  EXPECT_EQ(Control<QLineEdit>(page, 808)->text(), "8");  // 11 * 72 / 96
  Type(page, 808, "10");
  sheet.accept();
  EXPECT_EQ(settings_.values.FontSize, -13);
  EXPECT_EQ(StoredDword("FontSize"), static_cast<std::uint32_t>(-13));
  SettingsSheet again(nullptr);
  again.Start();
  EXPECT_EQ(Control<QLineEdit>(again.Page(0), 808)->text(), "9");  // 13 * 72 / 96 = 9.75
}

// "Start at login" (916): OK with it on writes the autostart entry naming this program with
// -m and stores StartAtLogin; OK with it off removes the entry again.
TEST_F(SettingsSheets, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  StoreEntries(1);
  // The autostart entry is written under the temporary directory instead of the user's real
  // configuration.
  setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  const std::string entry = dir_.file("config/autostart/kalvo32.desktop");
  {
    SettingsSheet sheet(nullptr);
    sheet.Start();
    EXPECT_FALSE(Control<QCheckBox>(sheet.Page(0), 916)->isChecked());
    Click(sheet.Page(0), 916);
    sheet.accept();
  }
  EXPECT_EQ(settings_.values.StartAtLogin, 1);
  EXPECT_EQ(StoredDword("StartAtLogin"), 1u);
  const std::string text = test::ReadFile(entry);
  // The newlines on both sides make sure the whole Exec line matches, program path and -m
  // included.
  EXPECT_NE(text.find("\nExec=" + ExecutableDirectory() + "kalvo32 -m\n"), std::string::npos)
      << text;
  {
    SettingsSheet sheet(nullptr);
    sheet.Start();
    EXPECT_TRUE(Control<QCheckBox>(sheet.Page(0), 916)->isChecked());
    Click(sheet.Page(0), 916);
    sheet.accept();
  }
  EXPECT_EQ(settings_.values.StartAtLogin, 0);
  EXPECT_EQ(StoredDword("StartAtLogin"), 0u);
  // An empty read covers both a removed file and an emptied one. An empty message log shows
  // neither OK raised a message box.
  EXPECT_EQ(test::ReadFile(entry), "");
  EXPECT_EQ(test::ReadFile(dir_.file("boxes.log")), "");
  unsetenv("XDG_CONFIG_HOME");
}

// 804 and 805 act as a radio pair. 804 enables 806 and disables 809, and 805 swaps that.
TEST_F(SettingsSheets, CallSourceRadioButtonsEnableTheirControlsAndOkStoresThem) {
  StoreEntries(1);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  sheet.SetCurrentIndex(1);
  QWidget* page = sheet.Page(1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Control<QRadioButton>(page, 804)->isChecked());
  EXPECT_TRUE(Control<QWidget>(page, 806)->isEnabled());
  EXPECT_FALSE(Control<QWidget>(page, 809)->isEnabled());
  Click(page, 805);
  EXPECT_FALSE(Control<QRadioButton>(page, 804)->isChecked());
  EXPECT_TRUE(Control<QWidget>(page, 809)->isEnabled());
  EXPECT_FALSE(Control<QWidget>(page, 806)->isEnabled());
  Click(page, 804);
  EXPECT_TRUE(Control<QWidget>(page, 806)->isEnabled());
  EXPECT_FALSE(Control<QWidget>(page, 809)->isEnabled());
  // The share on, then off again by leaving the page: each is stored at once.
  Click(page, 806);
  sheet.SetCurrentIndex(2);
  EXPECT_EQ(settings_.values.NetworkDDE, 1);
  EXPECT_EQ(StoredDword("NetworkDDE"), 1u);
  sheet.SetCurrentIndex(1);
  Click(page, 806);
  Click(page, 805);
  Type(page, 809, "OFFICE-PC");
  int captionUpdates = 0;
  // The hook is set only now, so it counts just the caption updates caused by OK.
  settingsWindow_.updateCaptionAndButtons = [&] { ++captionUpdates; };
  sheet.accept();
  EXPECT_EQ(settings_.values.NetworkDDE, 0);
  EXPECT_EQ(settings_.values.CallSource, 1);
  EXPECT_STREQ(settings_.values.DdeServer, "OFFICE-PC");
  EXPECT_EQ(StoredDword("CallSource"), 1u);
  EXPECT_GE(captionUpdates, 1);

  // Calls from a DDE server: the MSN page offers neither the DDE flag nor the answering
  // machine's fields.
  settings_.msnList[0].Dde = 1;
  MsnSheet msn(nullptr);
  msn.Start();
  QWidget* msnPage = msn.Page(0);
  EXPECT_FALSE(Control<QCheckBox>(msnPage, 709)->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(msnPage, 709)->isChecked());
  for (int id : {711, 720, 721, 722, 723, 724, 725})
    EXPECT_FALSE(Control<QWidget>(msnPage, id)->isEnabled()) << id;
  EXPECT_TRUE(Control<QWidget>(msnPage, 701)->isEnabled());
}

// Edits on an MSN page reach `msnList` only when another page is shown. Cancel then reloads the
// record from the store instead of just dropping the edits. The second page's tab is titled from
// its entry number, MSN2.
TEST_F(SettingsSheets, MsnEditsReachTheListWhenThePageIsLeftAndCancelReloadsTheStore) {
  StoreEntries(2);
  MsnSheet sheet(nullptr);
  sheet.Start();
  ASSERT_EQ(sheet.PageCount(), 2);
  EXPECT_EQ(sheet.tabs()->tabText(1), "MSN2");
  QWidget* page = sheet.Page(0);
  EXPECT_TRUE(Control<QCheckBox>(page, 701)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(page, 702)->text(), "100");
  Click(page, 701);
  Click(page, 709);
  Type(page, 702, "4711");
  Type(page, 703, "Kitchen");
  sheet.SetCurrentIndex(1);
  EXPECT_EQ(settings_.msnList[0].Check, 0);
  EXPECT_EQ(settings_.msnList[0].Dde, 1);
  EXPECT_STREQ(settings_.msnList[0].Number, "4711");
  EXPECT_STREQ(settings_.msnList[0].Text, "Kitchen");
  sheet.reject();
  // Everything as stored again.
  EXPECT_EQ(settings_.msnList[0].Check, 1);
  EXPECT_EQ(settings_.msnList[0].Dde, 0);
  EXPECT_STREQ(settings_.msnList[0].Number, "100");
  EXPECT_STREQ(settings_.msnList[0].Text, "Office 1");
}

// The WAV fields show only the file name of the stored path. A name typed by hand is not taken on
// OK, so SoundFile keeps its full path. Emptying field 723 clears AnswerWave.
TEST_F(SettingsSheets, EmptiedWaveFieldClearsItsFileWhileATypedNameIsNotTaken) {
  StoreEntries(1);
  CopyText(settings_.msnList[0].SoundFile, "/sounds/ring.wav");
  CopyText(settings_.msnList[0].AnswerWave, "/sounds/hello.wav");
  MsnSheet sheet(nullptr);
  sheet.Start();
  QWidget* page = sheet.Page(0);
  EXPECT_EQ(Control<QLineEdit>(page, 704)->text(), "ring.wav");
  EXPECT_EQ(Control<QLineEdit>(page, 723)->text(), "hello.wav");
  Type(page, 704, "other.wav");
  Type(page, 723, "");
  sheet.accept();
  EXPECT_STREQ(settings_.msnList[0].SoundFile, "/sounds/ring.wav");
  EXPECT_STREQ(settings_.msnList[0].AnswerWave, "");
}

TEST_F(SettingsSheets, ChooseButtonsStoreThePickedPathAndShowItsName) {
  StoreEntries(1);
  std::vector<PickedKind> asked;
  QString answer = QString::fromStdString(dir_.file("Ring Tone.WAV"));
  // The dialog hook notes which kind of file was asked for and returns `answer`. An empty answer
  // stands for Cancel.
  SetFileDialogForTesting([&](PickedKind kind, const QString&) {
    asked.push_back(kind);
    return answer;
  });
  MsnSheet msn(nullptr);
  msn.Start();
  Click(msn.Page(0), 705);
  EXPECT_EQ(settings_.msnList[0].SoundFile, dir_.file("Ring Tone.WAV"));
  // The field shows the picked file's name with its spaces and letter case as chosen, while the
  // record keeps the full path.
  EXPECT_EQ(Control<QLineEdit>(msn.Page(0), 704)->text(), "Ring Tone.WAV");
  // Cancel in the dialog leaves the file.
  answer.clear();
  Click(msn.Page(0), 705);
  EXPECT_EQ(settings_.msnList[0].SoundFile, dir_.file("Ring Tone.WAV"));

  SettingsSheet sheet(nullptr);
  sheet.Start();
  answer = QStringLiteral("/usr/bin/true");
  Click(sheet.Page(0), 1041);
  EXPECT_STREQ(settings_.values.CallPrgExe, "/usr/bin/true");
  // Unlike the WAV fields, the program field shows the full path.
  EXPECT_EQ(Control<QLineEdit>(sheet.Page(0), 1037)->text(), "/usr/bin/true");
  sheet.SetCurrentIndex(5);
  answer = QStringLiteral("/usr/bin/env");
  Click(sheet.Page(5), 1028);
  EXPECT_EQ(Control<QLineEdit>(sheet.Page(5), 1029)->text(), "/usr/bin/env");
  // All four picks are counted, the cancelled one included: two WAV picks at indexes 0 and 1, then
  // two program picks at 2 and 3.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0], PickedKind::Wave);
  EXPECT_EQ(asked[2], PickedKind::Program);
}

// The boxes 917 and 921 set one value, CDSearchType, between them. 917 gives 1 and enables 920,
// 921 gives 2, unchecks 917 and enables 924, and clicking the checked 921 again gives 0. No OK is
// pressed in this case, so the stored CDSearchType and the picked path show these are taken at
// once.
TEST_F(SettingsSheets, CdDirectoryBoxesExcludeEachOtherAndAChosenProgramIsStored) {
  StoreEntries(1);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  sheet.SetCurrentIndex(2);
  QWidget* page = sheet.Page(2);
  for (int id : {919, 920, 923, 924}) EXPECT_FALSE(Control<QWidget>(page, id)->isEnabled()) << id;
  Click(page, 917);
  EXPECT_EQ(settings_.values.CDSearchType, 1);
  EXPECT_TRUE(Control<QWidget>(page, 920)->isEnabled());
  EXPECT_FALSE(Control<QWidget>(page, 924)->isEnabled());
  Click(page, 921);
  EXPECT_EQ(settings_.values.CDSearchType, 2);
  EXPECT_FALSE(Control<QCheckBox>(page, 917)->isChecked());
  EXPECT_FALSE(Control<QWidget>(page, 920)->isEnabled());
  EXPECT_TRUE(Control<QWidget>(page, 924)->isEnabled());
  Click(page, 921);
  EXPECT_EQ(settings_.values.CDSearchType, 0);
  Click(page, 917);
  Type(page, 923, "/opt/klicktel");
  SetFileDialogForTesting(
      [](PickedKind, const QString&) { return QStringLiteral("/opt/dinfo/dinfo"); });
  Click(page, 920);
  EXPECT_STREQ(settings_.values.DinfoPath, "/opt/dinfo/dinfo");
  EXPECT_EQ(StoredDword("CDSearchType"), 1u);
  // 3034 and 3035 are a radio pair; choosing 3035 sets the order value to 1.
  Click(page, 3035);
  EXPECT_EQ(settings_.values.KlickTelOrder, 1);
  EXPECT_FALSE(Control<QRadioButton>(page, 3034)->isChecked());
}

TEST_F(SettingsSheets, AnsweringPageArrowsKeepTheirLimitsAndCancelThereReloads) {
  StoreEntries(1);
  settings_.values.MaxAnswerTime = 299;
  settings_.values.TimeToAnswer = 1;
  settings_.values.KalvoVolume = 1;
  // The starting values are saved so that Cancel has them to reload.
  SaveSettings(settings_);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  sheet.SetCurrentIndex(4);
  QWidget* page = sheet.Page(4);
  // Three steps up from 299 stop at 300, and three steps down from 1 stop at 0 on both other
  // arrows. The arrows change the record at once, without OK.
  Step(page, 3063, true, 3);
  Step(page, 730, false, 3);
  Step(page, 734, false, 3);
  EXPECT_EQ(settings_.values.MaxAnswerTime, 300);
  EXPECT_EQ(settings_.values.TimeToAnswer, 0);
  EXPECT_EQ(settings_.values.KalvoVolume, 0);
  EXPECT_EQ(Control<QLineEdit>(page, 3064)->text(), "300");
  sheet.reject();
  EXPECT_EQ(settings_.values.MaxAnswerTime, 299);  // reloaded from the store
  EXPECT_EQ(settings_.values.KalvoVolume, 1);
}

// The test button 1042 stores the parameters typed into 1038 and starts the program with the
// sample call filled in. `$CallerNumber` becomes 12345678, and the sample name stays one argument
// although it contains a space.
TEST_F(SettingsSheets, TestButtonsStartTheProgramWithTheSampleCallAndPlayTheFile) {
  StoreEntries(1);
  test::FakeServices fakes;
  CopyText(settings_.values.CallPrgExe, "/usr/bin/notify");
  CopyText(settings_.msnList[0].SoundFile, "/sounds/ring.wav");
  SettingsSheet sheet(nullptr);
  sheet.Start();
  Type(sheet.Page(0), 1038, "-n $CallerNumber $CallerName");
  Click(sheet.Page(0), 1042);
  ASSERT_EQ(fakes.launcher.started.size(), 1u);
  EXPECT_THAT(fakes.launcher.started[0],
              ::testing::ElementsAre("/usr/bin/notify", "-n", "12345678", "Hanna Probe"));
  EXPECT_STREQ(settings_.values.CallPrgPar, "-n $CallerNumber $CallerName");
  // A program that cannot be started is reported.
  fakes.launcher.result = false;
  Click(sheet.Page(0), 1042);
  ASSERT_EQ(fakes.desktop.boxes.size(), 1u);
  EXPECT_NE(fakes.desktop.boxes[0].text.find("/usr/bin/notify"), std::string::npos);

  MsnSheet msn(nullptr);
  msn.Start();
  // 707 plays the entry's SoundFile. 722 has no announcement file set, so the played list holds
  // only the ring file.
  Click(msn.Page(0), 707);
  Click(msn.Page(0), 722);  // no announcement file: nothing is played
  EXPECT_THAT(fakes.sound.played, ::testing::ElementsAre("/sounds/ring.wav"));
}

TEST_F(SettingsSheets, LanguageRadioTellsThatARestartIsNeeded) {
  StoreEntries(1);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  // 101 and 102 are a radio pair. Choosing 101 sets Language 0 and logs the restart text of the
  // loaded language.
  Click(sheet.Page(0), 101);
  EXPECT_EQ(settings_.values.Language, 0);
  EXPECT_FALSE(Control<QRadioButton>(sheet.Page(0), 102)->isChecked());
  EXPECT_NE(test::ReadFile(dir_.file("boxes.log")).find("neu gestartet"), std::string::npos);
}

TEST_F(SettingsSheets, EveryControlOfThePagesHasHelp) {
  StoreEntries(1);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  // Each page is shown once before the search for controls.
  for (int i = 0; i < sheet.PageCount(); ++i) sheet.SetCurrentIndex(i);
  MsnSheet msn(nullptr);
  msn.Start();
  // Only buttons named after a control id are checked. The arrow buttons, whose names end in up or
  // down, are left out.
  for (QWidget* page : {static_cast<QWidget*>(&sheet), static_cast<QWidget*>(&msn)})
    for (auto* w : page->findChildren<QAbstractButton*>()) {
      if (!w->objectName().startsWith("control") || w->objectName().endsWith("up") ||
          w->objectName().endsWith("down"))
        continue;
      EXPECT_FALSE(w->whatsThis().isEmpty()) << w->objectName().toStdString();
    }
}

// The main window's side: the sheets' commands are enabled and listed in the state report,
// the status bar says when no MSN is monitored, and the program settings sheet runs with
// the CAPI pump paused.
TEST_F(SettingsSheets, MainWindowRunsTheSheetsAndReportsItsCommands) {
  StoreEntries(1);
  settings_.msnList[0].Check = 0;
  Program program;
  program.settings.values = settings_.values;
  program.settings.msnList = settings_.msnList;
  MainWindow window(program, /*startIsdn=*/false);
  EXPECT_EQ(window.StatusPart(2), CatalogueText(4079));
  const QString report = window.StateReport();
  // The report holds a line such as "commands=111,121,122". The text after the first "commands="
  // is cut at its newline and split on the commas.
  const auto line = report.section(QStringLiteral("commands="), 1).section('\n', 0, 0).split(',');
  EXPECT_TRUE(line.contains("121"));
  EXPECT_TRUE(line.contains("122"));
  EXPECT_TRUE(line.contains("111"));

  int pausedInSheet = -1;
  // Command 122 runs the sheet modally. This zero-delay timer fires inside that modal loop, so it
  // reads CapiInactive while the sheet is open and then closes the sheet with OK.
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<SettingsSheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    pausedInSheet = program.line.CapiInactive;
    sheet->accept();
  });
  window.Command(122);
  EXPECT_EQ(pausedInSheet, 1);
  EXPECT_EQ(program.line.CapiInactive, 0);

  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<MsnSheet*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    // Checking the entry again and pressing OK updates the program's list and empties status part
    // 2.
    Click(sheet->Page(0), 701);
    sheet->accept();
  });
  window.Command(121);
  EXPECT_EQ(program.settings.msnList[0].Check, 1);
  EXPECT_TRUE(window.StatusPart(2).isEmpty());
}

}  // namespace
}  // namespace kalvo

namespace kalvo {
namespace {

// The MQTT password goes to its own private file, never to the store or back to the field.
TEST_F(SettingsSheets, MqttFieldsAreStoredAndThePasswordOnlyInItsPrivateFile) {
  StoreEntries(1);
  SettingsSheet sheet(nullptr);
  sheet.Start();
  QWidget* page = sheet.Page(0);
  // 2101 starts checked, so the click turns desktop notifications off.
  EXPECT_TRUE(Control<QCheckBox>(page, 2101)->isChecked());  // notifications: on by default
  Click(page, 2101);
  Type(page, 2112, "broker.local");
  Type(page, 2113, "8883");
  Type(page, 2114, "kalvo");
  Type(page, 2115, "s3cret");
  Control<QCheckBox>(page, 2116)->click();
  Type(page, 2117, "home/isdn");
  sheet.accept();
  EXPECT_EQ(settings_.values.DesktopNotifications, 0);
  EXPECT_STREQ(settings_.values.MqttHost, "broker.local");
  EXPECT_EQ(settings_.values.MqttPort, 8883);
  EXPECT_EQ(settings_.values.MqttTls, 1);
  EXPECT_STREQ(settings_.values.MqttTopic, "home/isdn");
  // The password appears only in its own file, which is readable and writable by its owner alone.
  // The raw store file is searched as text to confirm that.
  EXPECT_EQ(test::ReadFile(dir_.file("store.reg")).find("s3cret"), std::string::npos);
  EXPECT_EQ(test::ReadFile(MqttPasswordPath()), "s3cret");
  struct stat st {};
  ASSERT_EQ(::stat(MqttPasswordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SettingsSheet again(nullptr);
  again.Start();
  // A sheet opened again leaves the password field empty and only hints through the placeholder
  // that one is stored.
  EXPECT_EQ(Control<QLineEdit>(again.Page(0), 2115)->text(), "");
  EXPECT_EQ(Control<QLineEdit>(again.Page(0), 2115)->placeholderText(), "(stored)");
}

}  // namespace
}  // namespace kalvo
