// The window side of the directory lookup: command 136 follows the focused call and shows
// in the state report, the result list (dialog 450) takes a chosen hit, and command 136
// runs a batch directory from the call list to the hand-over of command 137, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>

#include "base/Language.h"
#include "lookup/Lookup.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtIoWatcher.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/Program.h"
#include "shell/ui/CallList.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SearchResultDialog.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// The lookup's window records taken hits, or hands them on as the program does.
class SearchResultTest : public ::testing::Test, public LookupWindow {
 protected:
  // The application object is created once for the whole suite, before any case builds a window.
  static void SetUpTestSuite() { test::TestApplication(); }

  // Both environment values point into this case's temporary directory before the language module,
  // settings or window are touched.
  void SetUp() override {
    setenv("KALVO_UNATTENDED", dir_.file("boxes.log").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    const char* source = std::getenv("KALVO_SOURCE_DIR");
    // Without KALVO_SOURCE_DIR the language files are looked for under ./resources/lang/ relative
    // to the working directory.
    SetLanguageDirectory(std::string(source ? source : ".") + "/resources/lang/");
    std::string failure;
    // ASSERT ends the case here with the loader's failure text if language module 1 cannot be
    // loaded.
    ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    SetProgramDirectory(dir_.path());
    sheet::SetWindowSettings(&program_.settings);
    program_.settings.values.SearchWidth = 600;
    program_.settings.values.SearchHeight = 340;
    // Five column widths go in as raw ints; ResultListTakesTheChosenHit reads column 3 back as 135
    // and drags column 2 to 70.
    const int widths[5] = {95, 75, 85, 135, 110};
    std::memcpy(program_.settings.values.SearchColWidth, widths, sizeof widths);
    program_.settings.msnList.assign(1, MsnEntry{});
    InstallQtServices();
    // The watcher that was installed before is kept so TearDown can put it back.
    previousIo_ = InstallIoWatcher(&io_);
    // The fixture is the lookup's window, so hits arrive through TakeHit below.
    program_.lookup.SetWindow(this);
  }
  // Teardown ends the lookup and closes the result list before the window is deleted and the
  // fixture is detached from the lookup; the watcher and language module go last.
  void TearDown() override {
    program_.lookup.EndLookup();
    CloseSearchResult();
    delete window_;
    window_ = nullptr;
    program_.lookup.SetWindow(nullptr);
    InstallIoWatcher(previousIo_);
    FreeLanguageModule();
  }

  // Showing and closing the list are ignored here; the tests drive the dialog through
  // ShowSearchResult and OpenSearchResult instead.
  void ShowResultList(const std::string&, const std::vector<DirectoryHit>&) override {}
  void CloseResultList() override {}
  // With handOn_ false a hit is only recorded in taken_; the batch test sets it so the hit goes on
  // through TakeLookupHit.
  void TakeHit(const CallData& record) override {
    if (handOn_)
      TakeLookupHit(record);
    else
      taken_.push_back(record);
  }

  // The window is owned through window_ and deleted in TearDown.
  MainWindow* Open() {
    window_ = new MainWindow(program_, /*startIsdn=*/false);
    window_->show();
    return window_;
  }
  // ClearCallData runs first, so every field except date, time, number and name is left cleared.
  static CallData Call(const char* number, const char* name) {
    CallData c;
    ClearCallData(c);
    CopyText(c.Date, "05.06.2000");
    CopyText(c.Time, "20:38:29");
    CopyText(c.CallerNumber, number);
    CopyText(c.CallerName, name);
    return c;
  }
  // Only the first line after "commands=" is split on commas, and contains() compares whole items:
  // "commands=13,136,137" matches, "commands=1360" does not.
  static bool ReportLists136(const MainWindow& w) {
    const QString report = w.StateReport();
    return report.section(QStringLiteral("commands="), 1)
        .section('\n', 0, 0)
        .split(',')
        .contains("136");
  }

  Program program_;
  test::TempDir dir_;
  QtIoWatcher io_;
  IoWatcher* previousIo_ = nullptr;
  MainWindow* window_ = nullptr;
  std::vector<CallData> taken_;
  bool handOn_ = false;
};

TEST_F(SearchResultTest, Command136NeedsAFocusedCallWithANumberAndADirectory) {
  program_.settings.values.CDSearchType = 1;
  Open();
  EXPECT_FALSE(window_->CommandEnabled(136));  // no call in the list
  EXPECT_FALSE(ReportLists136(*window_));
  SelectRow(InsertCall(Call("0301234567", "0301234567")));
  EXPECT_TRUE(window_->CommandEnabled(136));
  EXPECT_TRUE(ReportLists136(*window_));
  // A call whose number is language text 4002 leaves command 136 off.
  SelectRow(InsertCall(Call(String(4002).c_str(), String(4002).c_str())));
  EXPECT_FALSE(window_->CommandEnabled(136));
  // With CDSearchType 0, selecting row 1 again keeps 136 off even though that call has a number.
  program_.settings.values.CDSearchType = 0;
  SelectRow(1);
  EXPECT_FALSE(window_->CommandEnabled(136));
}

TEST_F(SearchResultTest, ResultListTakesTheChosenHit) {
  std::vector<DirectoryHit> hits(2);
  CopyText(hits[0].FirstName, "Hans");
  CopyText(hits[0].LastName, "Berg");
  CopyText(hits[1].FirstName, "Erika");
  CopyText(hits[1].LastName, "Muster");
  CopyText(hits[1].Number, "0891");
  // "0301" is the searched number; the window title and the taken hit use it.
  ShowSearchResult("0301", hits, program_.lookup);
  SearchResultDialog* d = OpenSearchResult();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), FromCp1252(Format(String(4066).c_str(), "0301")));
  ASSERT_EQ(d->list()->topLevelItemCount(), 2);
  EXPECT_EQ(d->list()->topLevelItem(1)->text(0), "0891");
  EXPECT_EQ(d->list()->header()->sectionSize(3), 135);
  // OK stays off until a row is current.
  EXPECT_FALSE(d->okButton()->isEnabled());
  d->list()->setCurrentItem(d->list()->topLevelItem(1));
  EXPECT_TRUE(d->okButton()->isEnabled());
  // A divider dragged: the width goes into the settings.
  d->list()->header()->resizeSection(2, 70);
  EXPECT_EQ(program_.settings.values.SearchColWidth[2], 70);
  QTest::mouseClick(d->okButton(), Qt::LeftButton);
  QTRY_VERIFY(OpenSearchResult() == nullptr);
  ASSERT_EQ(taken_.size(), 1u);
  // The taken name is first and last name joined by one space.
  EXPECT_STREQ(taken_[0].CallerName, "Erika Muster");
  // The hit's own number "0891" is not used.
  EXPECT_EQ(taken_[0].CallerNumber, program_.lookup.SearchedNumber());  // the number of the search
}

TEST_F(SearchResultTest, ResultListCancelTakesNothingAndANewListReplacesIt) {
  std::vector<DirectoryHit> hits(1);
  CopyText(hits[0].LastName, "Berg");
  ShowSearchResult("0301", hits, program_.lookup);
  QPointer<SearchResultDialog> first = OpenSearchResult();
  // Showing a second list closes the first, so the QPointer turns null.
  ShowSearchResult("0302", hits, program_.lookup);
  QTRY_VERIFY(first.isNull());
  ASSERT_NE(OpenSearchResult(), nullptr);
  // control2 is the dialog's Cancel button.
  OpenSearchResult()->findChild<QPushButton*>("control2")->click();
  QTRY_VERIFY(OpenSearchResult() == nullptr);
  EXPECT_TRUE(taken_.empty());
}

TEST_F(SearchResultTest, Command136RunsABatchDirectoryToTheNamesWindowThrough137) {
  // The script writes seven CRLF lines into its second argument, with the name on the fourth line
  // and a number on the seventh.
  const std::string script = dir_.path() + "kalvo-reverz.sh";
  test::WriteFile(script,
                  "#!/bin/sh\nprintf 'a\\r\\nb\\r\\nc\\r\\nErika Muster\\r\\nWeg "
                  "1\\r\\nOrt\\r\\n(030) 1234567\\r\\n' > \"$2\"\n");
  ::chmod(script.c_str(), 0755);
  program_.settings.values.CDSearchType = 1;
  CopyText(program_.settings.values.DinfoPath, script);
  Open();
  handOn_ = true;
  SelectRow(InsertCall(Call("0301234567", "0301234567")));
  ASSERT_TRUE(window_->CommandEnabled(136));
  // The names window's entry dialog (250) opens for the hit: its name and number are read
  // and the entry is taken with OK.
  QString name, number;
  // The entry dialog opens after the batch program finishes, so a 20 ms poll answers it whenever
  // it turns up.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != QLatin1String("dialog250")) return;
    name = ControlOf<QLineEdit>(dialog, 251)->text();
    number = ControlOf<QLineEdit>(dialog, 252)->text();
    dialog->accept();
  });
  poll.start();
  window_->Command(136);
  // The batch run may take a while; the wait for the name is up to ten seconds.
  QTRY_COMPARE_WITH_TIMEOUT(name, QString("Erika Muster"), 10000);
  // The entry keeps the call's number, not the number the script printed.
  EXPECT_EQ(number, QString("0301234567"));
  EXPECT_STREQ(TakenLookupHit().CallerName, "Erika Muster");
  QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
  poll.stop();
  EXPECT_NE(test::ReadFile(Paths().NamesPath).find("Erika Muster"), std::string::npos);
  // When the lookup is done, its status part shows language text 2064.
  EXPECT_EQ(window_->StatusPart(kLookupStatusPart), FromCp1252(String(2064)));
}

}  // namespace
}  // namespace kalvo
