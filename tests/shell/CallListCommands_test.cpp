// The commands on the focused call against a real journal in a temporary program directory:
// deleting a call (also the last row, also with ReadLog 0), the context menu's enabling,
// playing a message marks it heard, deleting a message keeps the call, and the call note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <cstdlib>
#include <memory>

#include "answering/AnsweringMachine.h"
#include "base/Language.h"
#include "calls/CallData.h"
#include "calls/Journal.h"
#include "names/NamesDatabase.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListView.h"
#include "shell/ui/SheetSettings.h"
#include "shell/ui/Subsystems.h"
#include "tests/support/Fakes.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// AppFirst calls this before any widget member is constructed.
QApplication& App() {
  return test::TestApplication();
}

class CallListCommandsTest : public ::testing::Test {
 protected:
  // The temporary directory serves as program directory, so the journal, message files and call
  // list all live there; the language files come from KALVO_SOURCE_DIR when it is set, which
  // String() needs.
  CallListCommandsTest() {
    SetProgramDirectory(dir.path());
    if (const char* source = std::getenv("KALVO_SOURCE_DIR"))
      SetLanguageDirectory(std::string(source) + "/resources/lang/");
    std::string failure;
    EXPECT_TRUE(LoadLanguageModule(1, &failure)) << failure;
    noNumber = String(4002);
    sheet::SetWindowSettings(&settings_);
    settings_.values.ReadLog = -1;
    // Eight column widths for the view, copied into the record the view is given.
    const int widths[8] = {65, 60, 112, 100, 110, 30, 95, 135};
    std::copy(std::begin(widths), std::end(widths), settings_.values.ColumnWidth);
    ResetNamesIndex();
    // Playback is replaced by a recorder of "file|caller", so playing a message only appends to
    // `played`.
    SetMessagePlayerForTesting([this](const std::string& file, const std::string& caller, int) {
      played.push_back(file + "|" + caller);
    });
    EXPECT_TRUE(CreateJournal());
    // Model and view are children of `window`, which deletes them; SetCallList registers them with
    // the command functions.
    model = new CallListModel(&window);
    model->SetProgramDirectory(dir.path());
    view = new CallListView(model, settings_.values.ColumnWidth, &window);
    SetCallList(model, view);
  }
  // Unregistering first keeps the commands and the player from reaching this case's model, view
  // and `played` after members are destroyed.
  ~CallListCommandsTest() override {
    SetCallList(nullptr, nullptr);
    SetMessagePlayerForTesting({});
    ResetNamesIndex();
  }

  // Journals a call; `message` gets a file (not yet heard) unless `withFile` is false.
  void Journal(const char* date, const char* time, const char* number, const char* message = "",
               bool withFile = true) {
    // Name and number are the same text, and Called is always "4711".
    CallData call;
    ClearCallData(call);
    CopyText(call.Date, date);
    CopyText(call.Time, time);
    CopyText(call.Called, "4711");
    CopyText(call.CallerNumber, number);
    CopyText(call.CallerName, number);
    CopyText(call.CIPValue, "1");
    CopyText(call.Type, ServiceText(1));
    CopyText(call.MessageFile, message);
    AppendEntry(call);
    if (*message && withFile) {
      // The explicit length 16 keeps the embedded zero bytes, which a plain C string would cut
      // short; a message file is then present and not yet heard.
      test::WriteFile(dir.file(message), std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
      chmod(dir.file(message).c_str(), 0644);
    }
  }

  // "-" when no call is focused, otherwise the focused call's date and time.
  std::string Focused() {
    CallData call;
    return GetFocusedCall(&call) < 0 ? std::string("-") : std::string(call.Date) + " " + call.Time;
  }

  // Enabled state of each item of menu 141 for the focused call, by command.
  std::map<unsigned, bool> MenuState() {
    // The menu is built fresh for the focused call; each item's data holds its command id,
    // separators are skipped, and the unique_ptr deletes the menu.
    std::unique_ptr<QMenu> menu(
        BuildCallListMenu(&window, [this](unsigned id) { ran.push_back(id); }));
    std::map<unsigned, bool> state;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) state[a->data().toUInt()] = a->isEnabled();
    return state;
  }

  // Members are constructed in declaration order, so the application exists before `window` and
  // the other widgets.
  struct AppFirst {
    AppFirst() { App(); }
  } appFirst;  // before any widget
  test::FakeServices services;
  SettingsRecord settings_;  // the windows\' record, fresh for every case
  test::TempDir dir;
  QWidget window;
  CallListModel* model = nullptr;
  CallListView* view = nullptr;
  std::string noNumber;
  std::vector<std::string> played;
  std::vector<unsigned> ran;
};

// Rows come newest first, so row 2 is the oldest call; the first box is answered No and the later
// ones take the fake's default answer.
TEST_F(CallListCommandsTest, DeletingTheLastRowSelectsTheRowBefore) {
  Journal("05.06.2000", "20:38:52", "0301");
  Journal("05.06.2000", "20:40:00", "0302");
  Journal("05.06.2000", "21:00:00", "0303");
  ReloadCallList();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(Focused(), "05.06.2000 21:00:00");  // newest first, row 0 selected
  SelectRow(2);
  services.desktop.nextAnswers = {kIdNo};
  DeleteCall();
  EXPECT_EQ(model->rowCount(), 3) << "answered No";
  DeleteCall();
  ASSERT_EQ(services.desktop.boxes.size(), 2u);
  EXPECT_EQ(services.desktop.boxes[1].text, String(4005));
  EXPECT_EQ(services.desktop.boxes[1].caption, "ISDN Kalvo32");
  EXPECT_EQ(services.desktop.boxes[1].icon, BoxIcon::Question);
  ASSERT_EQ(model->rowCount(), 2);
  // After the last row is deleted, focus moves to the row before it.
  EXPECT_EQ(Focused(), "05.06.2000 20:40:00");
  EXPECT_EQ(test::ReadFile(Paths().JournalPath).find("20:38:52"), std::string::npos);
  // The only row left: the list ends empty and nothing is focused.
  DeleteCall();
  DeleteCall();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(Focused(), "-");
  DeleteCall();  // nothing to ask about
  // Four boxes: the No answer and three deletions; the call on an empty list asks nothing.
  EXPECT_EQ(services.desktop.boxes.size(), 4u);
}

// Rows are inserted into the list directly and not read from the journal; deleting row 1 still
// removes it from the list.
TEST_F(CallListCommandsTest, WithReadLogZeroTheDeletedRowLeavesTheListToo) {
  settings_.values.ReadLog = 0;
  Journal("05.06.2000", "20:38:52", "0301");
  Journal("05.06.2000", "20:40:00", "0302");
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, "05.06.2000");
  CopyText(call.Time, "20:38:52");
  CopyText(call.CallerNumber, "0301");
  InsertCall(call);
  CopyText(call.Time, "20:40:00");
  CopyText(call.CallerNumber, "0302");
  InsertCall(call);
  SortByDate();
  SelectRow(1);
  DeleteCall();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(Focused(), "05.06.2000 20:40:00");
}

TEST_F(CallListCommandsTest, ContextMenuEnablingFollowsTheFocusedCall) {
  // After reload, row 0 is the no-number call, row 1 the one whose file is missing and row 2 the
  // one with its file.
  Journal("05.06.2000", "20:38:52", "0301", "050600203852.wav");
  Journal("05.06.2000", "20:40:00", "0302", "050600204000.wav", false);  // deleted outside
  Journal("05.06.2000", "21:00:00", noNumber.c_str());                   // caller without number
  ReloadCallList();
  ASSERT_EQ(model->rowCount(), 3);
  struct {
    int row;
    bool play143, delete144, launch146, icon3;
  } cases[] = {
      {0, false, false, false, false},  // no number: 142 and 146 greyed
      {1, false, false, true, true},    // message file gone: icon 3, 143 and 144 greyed
      {2, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SelectRow(c.row);
    std::map<unsigned, bool> state = MenuState();
    ASSERT_EQ(state.count(143), 1u);
    EXPECT_EQ(state[143], c.play143);
    EXPECT_EQ(state[144], c.delete144);
    EXPECT_EQ(state[146], c.launch146);
    // Items 135 and 145 stay enabled for every focused call.
    EXPECT_TRUE(state[135]);
    EXPECT_TRUE(state[145]);
    EXPECT_EQ(state[142], c.launch146) << "the names window for callers with a number";
    EXPECT_EQ(model->IconIndex(c.row) == 3, c.icon3);
  }
  // Number and name columns of the no-number call both show String(4002).
  EXPECT_EQ(model->Entry(0).column[3], noNumber);
  EXPECT_EQ(model->Entry(0).column[4], noNumber);
  // Without a playback window, playing stays greyed even for an existing message.
  SetMessagePlayerForTesting({});
  SelectRow(2);
  EXPECT_FALSE(MenuState()[143]);
  EXPECT_TRUE(MenuState()[144]);
}

// Triggering an item passes its id to the callback given to BuildCallListMenu.
TEST_F(CallListCommandsTest, ChosenItemRunsItsCommand) {
  Journal("05.06.2000", "20:38:52", "0301");
  ReloadCallList();
  std::unique_ptr<QMenu> menu(
      BuildCallListMenu(&window, [this](unsigned id) { ran.push_back(id); }));
  for (QAction* a : menu->actions())
    if (a->data().toUInt() == 145) a->trigger();
  EXPECT_EQ(ran, std::vector<unsigned>{145});
}

TEST_F(CallListCommandsTest, PlayingMarksTheMessageHeardAndDeletingItKeepsTheCall) {
  Journal("05.06.2000", "20:38:52", "0301", "050600203852.wav");
  ReloadCallList();
  // Icon 2 marks an unheard message, 1 a heard one and 3 a missing or unusable one.
  EXPECT_EQ(model->IconIndex(0), 2) << "not yet heard";
  PlayFocusedMessage();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], dir.file("050600203852.wav") + "|0301");
  EXPECT_EQ(model->IconIndex(0), 1) << "heard";
  EXPECT_FALSE(IsMessageUnheard(dir.file("050600203852.wav")));
  EXPECT_EQ(Focused(), "05.06.2000 20:38:52");

  // The file is removed while the journal line still names it, so the row stays, now with icon 3.
  DeleteMessage();
  ASSERT_FALSE(services.desktop.boxes.empty());
  EXPECT_EQ(services.desktop.boxes.back().text,
            "Do you really want to delete the message 050600203852.wav?");
  EXPECT_NE(access(dir.file("050600203852.wav").c_str(), F_OK), 0);
  ASSERT_EQ(model->rowCount(), 1) << "the journal line stays";
  EXPECT_EQ(model->IconIndex(0), 3);
  EXPECT_NE(test::ReadFile(Paths().JournalPath).find("050600203852.wav"), std::string::npos);
}

// An empty message file counts as damaged: icon 3 and column 7 showing String(4077) filled with
// the file name, while the record keeps the plain name.
TEST_F(CallListCommandsTest, DamagedMessageShowsAsSuchAndCanOnlyBeDeleted) {
  Journal("05.06.2000", "20:38:52", "0301", "050600203852.wav");
  test::WriteFile(dir.file("050600203852.wav"), "");  // a recording cut off before its header
  ReloadCallList();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->IconIndex(0), 3);
  const QString shown = model->data(model->index(0, 7)).toString();
  EXPECT_EQ(shown, FromCp1252(Format(String(4077).c_str(), "050600203852.wav")));
  EXPECT_NE(shown, QStringLiteral("050600203852.wav"));
  EXPECT_EQ(model->Entry(0).column[7], "050600203852.wav") << "the record keeps the plain name";
  std::map<unsigned, bool> state = MenuState();
  EXPECT_FALSE(state[143]);
  EXPECT_TRUE(state[144]);
  DeleteMessage();
  EXPECT_NE(access(dir.file("050600203852.wav").c_str(), F_OK), 0);
  EXPECT_EQ(model->data(model->index(0, 7)).toString(), QStringLiteral("050600203852.wav"));
}

// The line added after the reload proves no command re-reads the journal; it is written to the
// journal but never shown.
TEST_F(CallListCommandsTest, CommandsUpdateTheirRowsWithoutReadingTheJournalAgain) {
  Journal("05.06.2000", "20:38:52", "0301", "050600203852.wav");
  Journal("05.06.2000", "20:40:00", "0302");
  Journal("05.06.2000", "21:00:00", "0303");
  ReloadCallList();
  ASSERT_EQ(model->rowCount(), 3);
  // A line the list has not read: a reload would bring it in.
  Journal("05.06.2000", "22:00:00", "0304");
  SelectRow(2);
  PlayFocusedMessage();
  EXPECT_EQ(model->IconIndex(2), 1) << "heard";
  DeleteMessage();
  EXPECT_EQ(model->IconIndex(2), 3);
  SelectRow(1);
  DeleteCall();
  ASSERT_EQ(model->rowCount(), 2);
  // Row 1 (20:40:00) was deleted; the row that took its place, 20:38:52, is focused.
  EXPECT_EQ(model->Entry(0).column[1], "21:00:00");
  EXPECT_EQ(model->Entry(1).column[1], "20:38:52");
  EXPECT_EQ(Focused(), "05.06.2000 20:38:52");
  const std::string journal = test::ReadFile(Paths().JournalPath);
  EXPECT_EQ(journal.find("20:40:00"), std::string::npos);
  EXPECT_NE(journal.find("22:00:00"), std::string::npos);
}

TEST_F(CallListCommandsTest, CallNoteOnTheDesktopIsWrittenOnceAndOpened) {
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The note goes to the Desktop folder under HOME, here inside the temporary directory.
  setenv("HOME", (dir.path() + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() + "config").c_str(), 1);
  Journal("05.06.2000", "20:38:52", "0301");
  ReloadCallList();
  WriteCallNote();
  // The note name is the call's date and time as digits: 05.06.2000 20:38:52 gives
  // 050600203852.txt.
  const std::string note = dir.path() + "home/Desktop/050600203852.txt";
  EXPECT_EQ(test::ReadFile(note), "05.06.2000 20:38:52 0301\r\n\r\n");
  EXPECT_EQ(services.launcher.opened, std::vector<std::string>{note});
  test::WriteFile(note, "called back");
  // An existing note is left as it is but opened again.
  WriteCallNote();
  EXPECT_EQ(test::ReadFile(note), "called back");
  EXPECT_EQ(services.launcher.opened.size(), 2u);
  EXPECT_TRUE(services.desktop.boxes.empty());
  // A note that can't be created (the desktop is a file): box 4000 with its path, and
  // nothing is opened.
  setenv("HOME", (dir.path() + "home2").c_str(), 1);
  // HOME is now a file, so the Desktop folder can't be made and creating the note fails.
  test::WriteFile(dir.path() + "home2", "not a folder");
  WriteCallNote();
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(
      services.desktop.boxes[0].text,
      "The file " + dir.path() + "home2/Desktop/050600203852.txt cannot be created or written.");
  EXPECT_EQ(services.desktop.boxes[0].caption, "ISDN Kalvo32");
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(services.launcher.opened.size(), 2u);
  // The environment is put back for later tests.
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

// The rows as they stand go to the file: the column titles first, UTF-8, and each field
// that holds a comma, a double quote or a line break quoted as RFC 4180 has it.
TEST_F(CallListCommandsTest, ExportWritesTheRowsAsQuotedUtf8Csv) {
  // Calls go straight into the list without the journal, so export writes the list's rows.
  auto add = [&](const char* time, const char* number, const char* name, const char* type) {
    CallData call;
    ClearCallData(call);
    CopyText(call.Date, "05.06.2000");
    CopyText(call.Time, time);
    CopyText(call.Called, "4711");
    CopyText(call.CallerNumber, number);
    CopyText(call.CallerName, name);
    CopyText(call.CIPValue, "1");
    CopyText(call.Type, type);
    InsertCall(call);
  };
  // Windows-1252 text comes out as UTF-8 in the file.
  add("10:00:00", "0301", "M\xfcller, Hans", "Telephony");  // Windows-1252 u umlaut
  add("11:00:00", "0302", "Die \"Firma\"", "Speech\r\nline two");
  add("12:00:00", "", "\x80 plain", "ISDN Telefon");  // the euro sign; no number
  SortByDate();
  // A name without extension gets ".csv" added.
  std::string chosen = dir.file("calls");
  SetExportDialogForTesting([&](const QString&) { return QString::fromStdString(chosen); });
  EXPECT_TRUE(ExportCallList(&window));
  // Newest first, as SortByDate leaves them; a call without number shows its name in the Number
  // column.
  EXPECT_EQ(test::ReadFile(dir.file("calls.csv")),
            "Date,Time,Called,Number,Caller,CIP,Service,Message\r\n"
            "05.06.2000,12:00:00,4711,\xe2\x82\xac plain,\xe2\x82\xac plain,1,ISDN Telefon,\r\n"
            "05.06.2000,11:00:00,4711,0302,\"Die \"\"Firma\"\"\",1,\"Speech\r\nline two\",\r\n"
            "05.06.2000,10:00:00,4711,0301,\"M\xc3\xbcller, Hans\",1,Telephony,\r\n");
  // Cancel writes nothing; a place that can't be written is told in a box.
  chosen.clear();
  // An empty choice counts as cancel: false and no box.
  EXPECT_FALSE(ExportCallList(&window));
  EXPECT_TRUE(services.desktop.boxes.empty());
  chosen = dir.file("no/such/folder/calls.csv");
  EXPECT_FALSE(ExportCallList(&window));
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_NE(services.desktop.boxes[0].text.find("no/such/folder/calls.csv"), std::string::npos);
  // With a filter only the rows shown are written.
  FilterCallList(QStringLiteral("firma"), 0, {});
  chosen = dir.file("filtered.csv");
  EXPECT_TRUE(ExportCallList(&window));
  EXPECT_EQ(test::ReadFile(chosen),
            "Date,Time,Called,Number,Caller,CIP,Service,Message\r\n"
            "05.06.2000,11:00:00,4711,0302,\"Die \"\"Firma\"\"\",1,\"Speech\r\nline two\",\r\n");
  // The dialog hook is cleared so later tests don't use this case's lambda.
  SetExportDialogForTesting(nullptr);
}

// Commands act on the call under the filter's row, not on the row with that index in the
// unfiltered list.
TEST_F(CallListCommandsTest, CommandsOnAFilteredRowActOnThatCall) {
  Journal("05.06.2000", "20:00:00", "0301", "a.wav");
  Journal("05.06.2000", "20:10:00", "0302", "b.wav");
  Journal("05.06.2000", "20:20:00", "0303", "c.wav");
  Journal("05.06.2000", "20:30:00", "0304");
  ReloadCallList();
  FilterCallList(QStringLiteral("0302"), 0, {});
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(Focused(), "05.06.2000 20:10:00");
  PlayFocusedMessage();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].substr(0, played[0].find('|')), dir.file("b.wav"));
  // Messages not yet heard: the one played is heard now.
  FilterCallList({}, static_cast<int>(CallQuickFilter::NotHeard), {});
  // Only a.wav and c.wav are still unheard, since b.wav was just played and 0304 has no message;
  // row 1 is the older a.wav call.
  ASSERT_EQ(model->rowCount(), 2);
  SelectRow(1);
  EXPECT_EQ(Focused(), "05.06.2000 20:00:00");
  services.desktop.nextAnswers = {kIdYes};
  DeleteCall();
  ASSERT_EQ(model->rowCount(), 1);
  // After the deletion the remaining unheard call, c.wav at 20:20:00, is focused.
  EXPECT_EQ(Focused(), "05.06.2000 20:20:00");
  const std::string journal = test::ReadFile(Paths().JournalPath);
  EXPECT_EQ(journal.find("20:00:00"), std::string::npos);
  for (const char* kept : {"20:10:00", "20:20:00", "20:30:00"})
    EXPECT_NE(journal.find(kept), std::string::npos) << kept;
  // Clearing the filter shows the three calls left in the journal.
  FilterCallList({}, 0, {});
  EXPECT_EQ(model->rowCount(), 3);
}

}  // namespace
}  // namespace kalvo
