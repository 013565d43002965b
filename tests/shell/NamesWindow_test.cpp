// The names window headless against a real names file in a temporary program directory: the
// entry dialog is answered as a user would (typing, OK, Cancel), the boxes by the fake desktop.
// Duplicate refusal, edits that keep the other lines byte for byte, deletion and its
// re-selection (also after No), opening for a caller named by a prefix entry, the call list
// following an edit, and a failed write that keeps the old file.
#include "shell/ui/NamesWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <functional>

#include "base/Language.h"
#include "calls/CallData.h"
#include "calls/Journal.h"
#include "names/NamesDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListView.h"
#include "shell/ui/NamesEntryDialog.h"
#include "shell/ui/NamesImportDialog.h"
#include "shell/ui/NamesListView.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"
#include "tests/support/Fakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

class NamesWindowTest : public ::testing::Test {
 protected:
  NamesWindowTest() {
    test::TestApplication();
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    EXPECT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    sheet::SetWindowSettings(&settings_);
    settings_.values.ReadLog = -1;
    const int widths[9] = {120, 90, 40, 40, 100, 100, 80, 100, 100};
    std::copy(std::begin(widths), std::end(widths), settings_.values.NameColWidth);
    ResetNamesIndex();
    EXPECT_TRUE(CreateJournal());
    model = new CallListModel(&owner);
    model->SetProgramDirectory(dir.path());
    view = new CallListView(model, settings_.values.ColumnWidth, &owner);
    SetCallList(model, view);
  }
  ~NamesWindowTest() override {
    SetCallList(nullptr, nullptr);
    SetAtomicWriteFailureAfter(-1);
    SetImportFileDialogForTesting({});
    ResetNamesIndex();
    FreeLanguageModule();
  }

  void WriteNames(const std::string& text) {
    test::WriteFile(Paths().NamesPath, text);
    ResetNamesIndex();
  }
  std::string Names() { return test::ReadFile(Paths().NamesPath); }

  // Answers the next entry dialog: `fill` works its controls, then OK or Cancel. The
  // dialog's title and whether one opened at all are kept.
  void AnswerEntryDialog(std::function<void(NamesEntryDialog*)> fill, bool ok = true) {
    dialogSeen = false;
    QTimer::singleShot(0, [this, fill, ok] {
      auto* dialog = qobject_cast<NamesEntryDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialogSeen = true;
      dialogTitle = dialog->windowTitle();
      dialogName = ControlOf<QLineEdit>(dialog, 251)->text();
      dialogNumber = ControlOf<QLineEdit>(dialog, 252)->text();
      if (fill) fill(dialog);
      ok ? dialog->accept() : dialog->reject();
    });
  }
  static void Set(QWidget* dialog, int id, const QString& text) {
    ControlOf<QLineEdit>(dialog, id)->setText(text);
  }

  void Journal(const char* time, const char* number) {
    CallData call;
    ClearCallData(call);
    CopyText(call.Date, "05.06.2000");
    CopyText(call.Time, time);
    CopyText(call.Called, "4711");
    CopyText(call.CallerNumber, number);
    CopyText(call.CallerName, number);
    CopyText(call.CIPValue, "1");
    CopyText(call.Type, ServiceText(1));
    AppendEntry(call);
  }

  SettingsRecord settings_;  // the windows\' record, fresh for every case
  test::TempDir dir;
  test::FakeServices services;
  struct AppFirst {
    AppFirst() { test::TestApplication(); }
  } appFirst;
  QWidget owner;
  CallListModel* model = nullptr;
  CallListView* view = nullptr;
  bool dialogSeen = false;
  QString dialogTitle, dialogName, dialogNumber;
};

const char kThree[] =
    "0301|Anna|X|-|/snd/anna.wav||||\r\n"
    "0302|Bert|-|X||/bin/true|$CallerNumber  x||/a/rec.wav\r\n"
    "0303|Carla|X|-|||||\r\n";

TEST_F(NamesWindowTest, OpeningNormalisesAHandEditedFileAndShowsTheColumns) {
  WriteNames("0303|  Carla |X\r\n0302|bert|-|X\r\n  |Nobody|X\r\n0301|Anna|X|-||||\r\n");
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  EXPECT_EQ(Names(), "0301|Anna|X|-|||||\r\n0302|bert|-|X|||||\r\n0303|Carla|X||||||\r\n");
  ASSERT_EQ(window.list()->namesModel()->rowCount(), 3);
  EXPECT_EQ(window.SelectedRow(), 0);
  EXPECT_EQ(window.list()->namesModel()->headerData(8, Qt::Horizontal, Qt::DisplayRole),
            FromCp1252(String(18)));
  EXPECT_EQ(window.list()->horizontalHeader()->sectionSize(4), 100);
  // A dragged divider is stored in NameColWidth.
  window.list()->horizontalHeader()->resizeSection(1, 77);
  EXPECT_EQ(settings_.values.NameColWidth[1], 77);
  // The toolbar's three commands with their tooltips; the size is kept in the settings.
  ASSERT_EQ(window.toolbar()->actions().size(), 4);
  EXPECT_EQ(window.toolbar()->actions()[0]->toolTip(), FromCp1252(String(224)));
  window.show();
  window.resize(700, 420);
  QApplication::processEvents();
  EXPECT_EQ(settings_.values.NamesWidth, 700);
  EXPECT_EQ(settings_.values.NamesHeight, 420);
  EXPECT_EQ(window.list()->geometry().top(), 27);
  EXPECT_EQ(window.list()->geometry().bottom() + 1, 420 - window.statusBar()->height() - 34);
}

TEST_F(NamesWindowTest, NewEntryWithAnExistingNumberIsRefusedAndNothingWritten) {
  WriteNames(kThree);
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  const std::string before = Names();
  AnswerEntryDialog([](NamesEntryDialog* d) {
    Set(d, 251, "Other");
    Set(d, 252, "0302");
  });
  window.Command(224);
  ASSERT_TRUE(dialogSeen);
  EXPECT_EQ(dialogTitle, FromCp1252(String(2021)));
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4003));
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(Names(), before);

  // A number that only an entry's prefix covers is no duplicate.
  AnswerEntryDialog([](NamesEntryDialog* d) {
    Set(d, 251, "Dora");
    Set(d, 252, "03021");
  });
  window.Command(224);
  EXPECT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_NE(Names().find("03021|Dora|X|-|||||\r\n"), std::string::npos) << Names();
  EXPECT_EQ(window.list()->namesModel()->index(window.SelectedRow(), 0).data().toString(), "Dora");

  // Without a name nothing is added and nothing said.
  const std::string withDora = Names();
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 252, "0399"); });
  window.Command(224);
  EXPECT_EQ(Names(), withDora);
  EXPECT_EQ(services.desktop.boxes.size(), 1u);
}

TEST_F(NamesWindowTest, EditingARowKeepsTheOthersByteForByte) {
  WriteNames(kThree);
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  const std::string before = Names();
  window.SelectRowIndex(1);
  AnswerEntryDialog([](NamesEntryDialog* d) {
    EXPECT_EQ(ControlOf<QLineEdit>(d, 259)->text(), "$CallerNumber  x");
    EXPECT_TRUE(ControlOf<QCheckBox>(d, 255)->isChecked());
    Set(d, 251, "Bertram");
    ControlOf<QCheckBox>(d, 254)->setChecked(true);
  });
  window.Command(223);
  ASSERT_TRUE(dialogSeen);
  EXPECT_EQ(dialogTitle, FromCp1252(String(2020)));
  EXPECT_EQ(Names(),
            "0301|Anna|X|-|/snd/anna.wav||||\r\n"
            "0302|Bertram|X|X||/bin/true|$CallerNumber  x||/a/rec.wav\r\n"
            "0303|Carla|X|-|||||\r\n");
  EXPECT_EQ(window.SelectedRow(), 1);

  // Cancel changes nothing; an edit may give a number another entry has (both stay).
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 251, "Zed"); }, false);
  window.Command(223);
  EXPECT_EQ(Names().find("Zed"), std::string::npos);
  window.SelectRowIndex(2);
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 252, "0301"); });
  window.Command(223);
  EXPECT_NE(Names().find("0301|Anna|"), std::string::npos);
  EXPECT_NE(Names().find("0301|Carla|"), std::string::npos);
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(NamesWindowTest, EditWithoutASelectedRowSaysSo) {
  WriteNames("");
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  AnswerEntryDialog({});
  window.Command(223);
  QApplication::processEvents();
  EXPECT_FALSE(dialogSeen);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4004));
}

TEST_F(NamesWindowTest, DeletingSelectsTheRowBeforeAndNoStillSaves) {
  WriteNames(kThree);
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  // The last row goes on Yes; the one before it is selected.
  window.SelectRowIndex(2);
  window.Command(225);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4005));
  EXPECT_EQ(Names().find("Carla"), std::string::npos);
  EXPECT_EQ(window.SelectedRow(), 1);
  // No keeps the row but still saves and reads the file back (a line added behind the
  // window's back goes) and moves the selection up by one.
  test::WriteFile(Paths().NamesPath, Names() + "0309|Zoe|X\r\n");
  services.desktop.nextAnswers = {kIdNo};
  window.Command(225);
  EXPECT_EQ(Names(),
            "0301|Anna|X|-|/snd/anna.wav||||\r\n"
            "0302|Bert|-|X||/bin/true|$CallerNumber  x||/a/rec.wav\r\n");
  EXPECT_EQ(window.SelectedRow(), 0);
  // The first row: row 0 stays selected.
  window.Command(225);
  EXPECT_EQ(window.list()->namesModel()->rowCount(), 1);
  EXPECT_EQ(window.SelectedRow(), 0);
}

struct CallCase {
  const char* label;
  const char* callerName;
  const char* callerNumber;
  std::vector<int> answers;  // the questions 2028 / 2037
  const char* title;         // 2020 edit, 2021 new
  const char* shownName;
  const char* shownNumber;
};

TEST_F(NamesWindowTest, OpeningForACallOffersTheRightEntry) {
  const CallCase cases[] = {
      // Known only through the prefix entry 0301 (the call shows its name): a new entry
      // with that name and the full number.
      {"prefix", "Anna", "030155", {}, "new", "Anna", "030155"},
      {"no name", "030177", "030177", {}, "new", "", "030177"},
      {"unknown named", "Eve", "0400", {}, "new", "Eve", "0400"},
      // An exact entry under another name: Yes takes the call's name, No keeps the entry's.
      {"rename yes", "Berta", "0302", {kIdYes}, "edit", "Berta", "0302"},
      {"rename no", "Berta", "0302", {kIdNo}, "edit", "Bert", "0302"},
      {"same", "Carla", "0303", {}, "edit", "Carla", "0303"},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteNames(kThree);
    services.desktop.boxes.clear();
    services.desktop.nextAnswers.assign(c.answers.begin(), c.answers.end());
    CallData call;
    ClearCallData(call);
    CopyText(call.CallerName, c.callerName);
    CopyText(call.CallerNumber, c.callerNumber);
    AnswerEntryDialog({}, false);
    OpenNamesWindowForCall(nullptr, call);
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(dialogTitle, FromCp1252(String(std::string(c.title) == "new" ? 2021 : 2020)));
    EXPECT_EQ(dialogName, c.shownName);
    EXPECT_EQ(dialogNumber, c.shownNumber);
    EXPECT_EQ(services.desktop.boxes.size(), c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_EQ(services.desktop.boxes[0].text, Format(String(2028).c_str(), "Bert", c.callerName));
      EXPECT_EQ(services.desktop.boxes[0].caption, c.callerNumber);
    }
  }
  // OK on the prefix caller's new entry adds it beside the prefix entry.
  WriteNames(kThree);
  CallData call;
  ClearCallData(call);
  CopyText(call.CallerName, "Anna");
  CopyText(call.CallerNumber, "030155");
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 251, "Anna mobile"); });
  OpenNamesWindowForCall(nullptr, call);
  EXPECT_NE(Names().find("030155|Anna mobile|X|-|||||\r\n"), std::string::npos) << Names();
  EXPECT_NE(Names().find("0301|Anna|X|-|/snd/anna.wav"), std::string::npos) << Names();
}

TEST_F(NamesWindowTest, TheCallListsNamesFollowAnEdit) {
  WriteNames(kThree);
  Journal("20:38:52", "0302555");
  Journal("20:40:00", "0309");
  ReloadCallList();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->Entry(1).column[4], "Bert");
  EXPECT_EQ(model->Entry(0).column[4], "0309");
  CallData call;
  ClearCallData(call);
  CopyText(call.CallerName, "0309");
  CopyText(call.CallerNumber, "0309");
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 251, "Ida"); });
  OpenNamesWindowForCall(nullptr, call);
  EXPECT_EQ(model->Entry(0).column[4], "Ida");
  EXPECT_EQ(model->Entry(1).column[4], "Bert");
}

TEST_F(NamesWindowTest, AWriteFailureKeepsTheOldFileAndSaysSo) {
  WriteNames(kThree);
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  const std::string before = Names();
  SetAtomicWriteFailureAfter(10);
  window.SelectRowIndex(0);
  AnswerEntryDialog([](NamesEntryDialog* d) { Set(d, 251, "Annette"); });
  window.Command(223);
  ASSERT_TRUE(dialogSeen);
  EXPECT_EQ(Names(), before);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text,
            Format(String(4000).c_str(), Paths().NamesPath.c_str()));
  // The list shows the file as it is, not the change that was not saved.
  EXPECT_EQ(window.list()->namesModel()->index(0, 0).data().toString(), "Anna");
}

TEST_F(NamesWindowTest, EntryDialogGreysTheLinesOwnControlsForAnotherInstancesCalls) {
  settings_.values.CallSource = 1;
  NameEntry entry = NewNameEntry();
  NamesEntryDialog dialog(nullptr, &entry, true);
  for (int id : {255, 266, 264, 265, 269, 267, 268})
    EXPECT_FALSE(ControlOf<QWidget>(&dialog, id)->isEnabled()) << id;
  for (int id : {251, 252, 254, 253, 256, 257, 258, 259, 260, 261})
    EXPECT_TRUE(ControlOf<QWidget>(&dialog, id)->isEnabled()) << id;
}

// Import (229): the preview says what will happen before anything is written; Cancel
// writes nothing, Import adds the new callers through the normal save.
TEST_F(NamesWindowTest, ImportShowsAPreviewAndWritesOnlyOnImport) {
  WriteNames(kThree);
  const std::string csv = dir.file("contacts.csv");
  test::WriteFile(csv, "Name;Mobile;Phone\r\nDora;0171 1;+49 30 5\r\nAnna B;;0301\r\n;;0309\r\n");
  SetImportFileDialogForTesting([csv] { return QString::fromStdString(csv); });
  NamesWindow window(nullptr);
  window.StartWithoutCall();
  const std::string before = Names();
  QStringList results;
  QString summary;
  auto answerPreview = [&](bool ok, int numberColumn) {
    QTimer::singleShot(0, [&, ok, numberColumn] {
      auto* d = qobject_cast<NamesImportDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      d->findChild<QComboBox*>("control2302")->setCurrentIndex(numberColumn);
      results.clear();
      for (int r = 0; r < d->preview()->rowCount(); ++r)
        results << d->preview()->item(r, 2)->text();
      summary = d->findChild<QLabel*>("control2304")->text();
      ok ? d->accept() : d->reject();
    });
  };
  answerPreview(false, 1);
  window.Command(229);
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(results, (QStringList{FromCp1252(String(4125)), FromCp1252(String(4128)),
                                  FromCp1252(String(4128))}));
  // The "Phone" column: Anna B's number is in the file already.
  answerPreview(true, 2);
  window.Command(229);
  EXPECT_EQ(results, (QStringList{FromCp1252(String(4125)), FromCp1252(String(4126)),
                                  FromCp1252(String(4131))}));
  EXPECT_EQ(summary, FromCp1252(Format(String(4134).c_str(), 1, 1, 1)));
  EXPECT_EQ(Names(),
            "0301|Anna|X|-|/snd/anna.wav||||\r\n"
            "0302|Bert|-|X||/bin/true|$CallerNumber  x||/a/rec.wav\r\n"
            "0303|Carla|X|-|||||\r\n"
            "0305|Dora|X|-|||||\r\n");
  EXPECT_EQ(window.list()->namesModel()->index(window.SelectedRow(), 0).data().toString(), "Dora");
}

}  // namespace
}  // namespace kalvo
