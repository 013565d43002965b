// The call list's rows as data: sort order by column, "..." shortening, the row icon with the
// heard/unheard mark of a message, the note file and the enabling of the context menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calls/CallData.h"
#include "platform/Text.h"
#include "shell/CallEntry.h"
#include "shell/Commands.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

CallEntry Row(const char* date, const char* time, const char* name = "", const char* cip = "1",
              const char* message = "") {
  CallEntry e;
  e.column = {date, time, "MSN", name, name, cip, "Speech", message};
  return e;
}

// The first bytes of a RIFF WAVE file: enough for the call list to take it as a message.
const std::string kWaveStart("RIFF\x24\0\0\0WAVEfmt ", 16);

int Sign(int v) {
  return (v > 0) - (v < 0);
}

struct CompareCase {
  CallEntry a, b;
  int column;
  int expected;  // sign: -1 a first, 0 equal, 1 b first
};

TEST(CallListCompare, ColumnsSortAsTheirDataDoes) {
  const CompareCase cases[] = {
      // date and time: newest first, in two-second steps
      {Row("05.06.2000", "20:38:52"), Row("05.06.2000", "20:38:50"), 0, -1},
      {Row("05.06.2000", "20:38:50"), Row("05.06.2000", "20:38:51"), 0, 0},
      {Row("05.06.2000", "20:38:52"), Row("05.06.2000", "20:38:53"), 1, 0},
      {Row("31.12.1999", "23:59:58"), Row("01.01.2000", "00:00:00"), 1, 1},
      {Row("01.02.2000", "00:00:00"), Row("31.01.2000", "23:59:59"), 0, -1},
      // hand-edited journal lines: short forms read as the usual ones, an unreadable date as
      // the oldest
      {Row("5.6.2000", "8:05:00"), Row("05.06.2000", "08:05:01"), 0, 0},
      {Row("05.06.00", "08:05:00"), Row("01.01.1990", "00:00:00"), 0, 1},
      {Row("xx.06.2000", "08:05:00"), Row("00.06.2000", "00:00:00"), 0, 1},
      // CIP value: numeric, so 2 before 16
      {Row("", "", "", "2"), Row("", "", "", "16"), 5, -1},
      {Row("", "", "", "16"), Row("", "", "", "2"), 5, 1},
      {Row("", "", "", "7"), Row("", "", "", "07"), 5, 0},
      // text columns: case-insensitive
      {Row("", "", "anna"), Row("", "", "Bernd"), 4, -1},
      {Row("", "", "ANNA"), Row("", "", "anna"), 4, 0},
      {Row("", "", "Zoe"), Row("", "", "adam"), 3, 1},
      // any other column: equal
      {Row("01.01.2000", "00:00:00"), Row("02.01.2000", "00:00:00"), 8, 0},
      {Row("01.01.2000", "00:00:00"), Row("02.01.2000", "00:00:00"), -1, 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.a.column[0] + " " + c.a.column[1] + " / " + c.b.column[0] + " " + c.b.column[1] +
                 " column " + std::to_string(c.column));
    EXPECT_EQ(Sign(CompareCallEntries(c.a, c.b, c.column)), c.expected);
    EXPECT_EQ(Sign(CompareCallEntries(c.b, c.a, c.column)), -c.expected);
  }
}

// One pixel per character, so widths read as character counts; "..." is 3 wide.
int Measure(std::string_view s) {
  return static_cast<int>(s.size());
}

struct FitCase {
  const char* text;
  int width;
  int result;
  const char* shown;
};

TEST(CallListFitText, LongestPrefixThatFitsWithEllipsis) {
  const FitCase cases[] = {
      {"Hello", 9, 1, "Hello"},            // 5 <= 9 - 4: left alone
      {"Hello World", 12, 1, "Hello..."},  // 8 usable: 5 characters and "..."
      {"Hello World", 15, 1, "Hello World"},
      {"Hello World", 14, 1, "Hello W..."},
      {"Hello", 8, 1, "H..."},   // one character and "..." just fit
      {"Hello", 7, 0, "Hello"},  // narrower than one character and "...": clipped
      {"Hello", 0, 0, "Hello"},
      {"", 0, 0, ""},  // nothing at all never fits a negative width
      {"", 4, 1, ""},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
    char buffer[256];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(FitText(Measure, buffer, sizeof buffer, c.width), c.result);
    EXPECT_STREQ(buffer, c.shown);
  }
}

TEST(CallListFitText, ResultMustFitTheBuffer) {
  // With a font whose dots take no room, "12345678..." fits 8 usable pixels but needs 12
  // bytes: the prefix shrinks until prefix + "..." + NUL fit the 10-byte buffer.
  auto dotless = [](std::string_view s) {
    int n = 0;
    for (char c : s) n += c != '.';
    return n;
  };
  char buffer[10] = "123456789";
  EXPECT_EQ(FitText(dotless, buffer, sizeof buffer, 12), 1);
  EXPECT_STREQ(buffer, "123456...");
}

class CallListIcon : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(CallListIcon, RulesInOrder) {
  test::WriteFile(dir.file("050600203852.wav"), kWaveStart);
  ASSERT_TRUE(MarkMessageUnheard(dir.file("050600203852.wav")));
  test::WriteFile(dir.file("heard.wav"), kWaveStart);
  ASSERT_TRUE(MarkMessageHeard(dir.file("heard.wav")));
  // Damaged: empty, a recording whose header was never written (zeros), not a WAVE file.
  test::WriteFile(dir.file("empty.wav"), "");
  test::WriteFile(dir.file("zeros.wav"), std::string(44, '\0'));
  test::WriteFile(dir.file("riff.wav"), "RIFF");
  mkdir(dir.file("folder.wav").c_str(), 0700);
  struct {
    CallEntry row;
    int icon;
  } cases[] = {
      {Row("", "", "", "1", "gone.wav"), 3},  // the file was deleted outside the program
      {Row("", "", "", "1", "empty.wav"), 3},
      {Row("", "", "", "1", "zeros.wav"), 3},
      {Row("", "", "", "1", "riff.wav"), 3},
      {Row("", "", "", "1", "folder.wav"), 3},
      {Row("", "", "", "1", "050600203852.wav"), 2},
      {Row("", "", "", "1", "heard.wav"), 1},
      {Row("", "", "", "1"), 5},
      {Row("", "", "", "17"), 4},
      {Row("", "", "", "18"), 4},
      {Row("", "", "", "19"), 4},
      {Row("", "", "", "16"), 0},
      {Row("", "", "", "2"), 0},
      {Row("", "", "", ""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.column[7] + " CIP " + c.row.column[5]);
    EXPECT_EQ(RowIconIndex(c.row, dir.path()), c.icon);
  }
  // Missing and damaged share the icon; the state tells them apart for the message cell.
  EXPECT_EQ(MessageFileStateOf(Row("", "", "", "1", "gone.wav"), dir.path()),
            MessageFileState::Missing);
  for (const char* damaged : {"empty.wav", "zeros.wav", "riff.wav", "folder.wav"})
    EXPECT_EQ(MessageFileStateOf(Row("", "", "", "1", damaged), dir.path()),
              MessageFileState::Damaged)
        << damaged;
  EXPECT_EQ(MessageFileStateOf(Row("", "", "", "1", "heard.wav"), dir.path()),
            MessageFileState::Heard);
  EXPECT_EQ(MessageFileStateOf(Row("", "", "", "1"), dir.path()), MessageFileState::None);
}

TEST_F(CallListIcon, HeardMarkIsTheOwnerExecuteBit) {
  const std::string file = dir.file("m.wav");
  test::WriteFile(file, "RIFF");
  chmod(file.c_str(), 0640);  // as the answering machine writes it: not yet heard
  EXPECT_TRUE(IsMessageUnheard(file));
  ASSERT_TRUE(MarkMessageHeard(file));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0740u) << "only the owner-execute bit changes";
  EXPECT_FALSE(IsMessageUnheard(file));
  ASSERT_TRUE(MarkMessageUnheard(file));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A missing file is neither, and can't be marked.
  EXPECT_FALSE(IsMessageUnheard(dir.file("none.wav")));
  EXPECT_FALSE(MarkMessageHeard(dir.file("none.wav")));
}

CallData Call(const char* date, const char* time, const char* name, const char* message = "") {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, date);
  CopyText(call.Time, time);
  CopyText(call.CallerName, name);
  CopyText(call.CallerNumber, name);
  CopyText(call.MessageFile, message);
  return call;
}

TEST(CallListNote, NamedFromDateAndTimeAndNeverOverwritten) {
  EXPECT_EQ(CallNoteFileName("05.06.2000", "20:38:52"), "050600203852.txt");
  EXPECT_EQ(CallNoteFileName("5.6.2031", "1:2:3"), "050631010203.txt");
  EXPECT_EQ(CallNoteFileName("garbage", "20:38:52"), "");
  test::TempDir dir;
  std::string path;
  const CallData call = Call("05.06.2000", "20:38:52", "Anna M\xfcller");
  ASSERT_EQ(WriteCallNoteFile(call, dir.path() + "Desktop", &path), -1) << "no such folder";
  EXPECT_EQ(path, dir.path() + "Desktop/050600203852.txt");
  ASSERT_EQ(WriteCallNoteFile(call, dir.path().substr(0, dir.path().size() - 1), &path), 0);
  EXPECT_EQ(path, dir.file("050600203852.txt"));
  EXPECT_EQ(test::ReadFile(path), "05.06.2000 20:38:52 Anna M\xfcller\r\n\r\n");
  test::WriteFile(path, "my own words");
  ASSERT_EQ(WriteCallNoteFile(call, dir.path().substr(0, dir.path().size() - 1), &path), 1);
  EXPECT_EQ(test::ReadFile(path), "my own words");
}

TEST(CallListNote, DesktopFromTheUserDirectories) {
  test::TempDir dir;
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldConfigEnv = std::getenv("XDG_CONFIG_HOME");
  const std::string oldConfig = oldConfigEnv ? oldConfigEnv : "";
  setenv("HOME", (dir.path() + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path() + "config").c_str(), 1);
  EXPECT_EQ(DesktopDirectory(), dir.path() + "home/Desktop") << "without user-dirs.dirs";
  mkdir((dir.path() + "config").c_str(), 0700);
  test::WriteFile(dir.path() + "config/user-dirs.dirs",
                  "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(DesktopDirectory(), dir.path() + "home/Schreibtisch");
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfigEnv)
    setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(CallListMenuState, ItemsFollowTheFocusedCall) {
  test::TempDir dir;
  const std::string program = dir.path() + "prog/";
  mkdir(program.c_str(), 0700);
  test::WriteFile(program + "050600203852.wav", kWaveStart);
  test::WriteFile(program + "050600203853.wav", "");
  test::WriteFile(dir.file("outside.wav"), kWaveStart);
  const std::string noNumber = "unknown";
  struct {
    CallData call;
    bool names142, play143, delete144, launch146;
  } cases[] = {
      {Call("05.06.2000", "20:38:52", "Anna", "050600203852.wav"), true, true, true, true},
      {Call("05.06.2000", "20:38:52", "Anna", "gone.wav"), true, false, false, true},
      // a damaged file is no message to play, but it can be deleted
      {Call("05.06.2000", "20:38:52", "Anna", "050600203853.wav"), true, false, true, true},
      {Call("05.06.2000", "20:38:52", "Anna"), true, false, false, true},
      {Call("05.06.2000", "20:38:52", "unknown", "050600203852.wav"), false, true, true, false},
      // a message name edited into the journal that points elsewhere counts as missing
      {Call("05.06.2000", "20:38:52", "Anna", "../outside.wav"), true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call.CallerName) + " / " + c.call.MessageFile);
    const ContextMenuState s = ContextMenuEnabling(c.call, program, noNumber);
    EXPECT_EQ(s.names142, c.names142);
    EXPECT_EQ(s.play143, c.play143);
    EXPECT_EQ(s.delete144, c.delete144);
    EXPECT_EQ(s.launch146, c.launch146);
  }
}

}  // namespace
}  // namespace kalvo
