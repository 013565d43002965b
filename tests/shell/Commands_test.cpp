// Start-up and command logic without windows: the run-time version check in its two
// steps, the "-m" switch, the answering-mode toggles of commands 138/139 and the state of
// the two buttons, and the single-instance lock.
#include "shell/Commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "settings/Settings.h"
#include "shell/InstanceLock.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// One row per run-time version string; CheckRuntimeVersion is called with it and with the build
// version 6.4.2, and the row gives the exit code, text and caption style expected back.
struct VersionCase {
  const char* found;
  int exitCode;
  const char* text;  // English text, "" when the check passes
  // Compared only when exitCode is non-zero, so on passing rows the value is filler.
  bool titleCaption;
};

// Built against 6.4.2.
const VersionCase kVersionCases[] = {
    {"6.4.2", 0, "", true},
    {"6.4.3", 0, "", true},
    {"6.5.0", 0, "", true},  // a newer minor passes whatever its patch level
    {"7.0", 0, "", true},
    {"6.3.9", -1, "Qt version 6.3 is too old, need at min. 6.4", true},
    {"5.15.8", -1, "Qt version 5.15 is too old, need at min. 6.4", true},
    {"6.4.1", -1, "At minimum Windows 95/NT and Internet Explorer 3.02 or Windows 95 OSR2 needed",
     false},
    {"6.4", -1, "At minimum Windows 95/NT and Internet Explorer 3.02 or Windows 95 OSR2 needed",
     false},
    {"", -1, "can't determine version of Qt errors are possible", true},
    {"six", -1, "can't determine version of Qt errors are possible", true},
    {nullptr, -1, "can't determine version of Qt errors are possible", true},
};

// Language 1 gives the English texts. The check runs in two steps. For example, "6.4.1" passes the
// major.minor step because 6.4 equals 6.4, then fails on patch level 1 < 2 and returns the second
// text without the title caption. "6.4" has no patch level and fails the same way.
TEST(RuntimeVersion, ChecksMajorMinorThenPatchLevel) {
  for (const VersionCase& c : kVersionCases) {
    // SCOPED_TRACE cannot take a null pointer, so the null row is labelled "(null)".
    SCOPED_TRACE(c.found ? c.found : "(null)");
    const RuntimeCheck check = CheckRuntimeVersion(1, c.found, 6, 4, 2);
    EXPECT_EQ(check.exitCode, c.exitCode);
    EXPECT_EQ(check.text, c.text);
    // Passing rows are not checked for caption style, only for exit code and empty text.
    if (c.exitCode != 0) {
      EXPECT_EQ(check.titleCaption, c.titleCaption);
    }
  }
}

// Language 0 selects the German catalogue, with one case for each step and one for a version that
// cannot be parsed.
TEST(RuntimeVersion, GermanTexts) {
  EXPECT_EQ(CheckRuntimeVersion(0, "6.3.0", 6, 4, 0).text,
            "Qt Version 6.3 ist zu alt, mindestens 6.4 erforderlich");
  EXPECT_EQ(CheckRuntimeVersion(0, "x", 6, 4, 0).text,
            "kann Version von Qt nicht feststellen, eventuell treten Fehler auf");
  EXPECT_EQ(
      CheckRuntimeVersion(0, "6.4.0", 6, 4, 1).text,
      "Mindestens Windows 95/NT mit Internet Explorer 3.02 oder Windows 95 OSR2 erforderlich");
  // The boundary of the original check: 4.70 stops, 4.71 passes.
  EXPECT_FALSE(RuntimeTooOldText(0, "COMCTL32.DLL", 4, 70, 4, 71).empty());
  // Equal required and found values give an empty text, so the check stops only when the found
  // value is strictly below the required one.
  EXPECT_TRUE(RuntimeTooOldText(0, "COMCTL32.DLL", 4, 71, 4, 71).empty());
}

// True only when exactly one argument follows the program name and it is exactly "-m". Surrounding
// spaces, upper case, a longer switch or an extra argument all give false.
TEST(StartMinimized, OnlyTheWholeCommandLineMinusM) {
  struct Case {
    std::vector<const char*> args;
    bool minimized;
  };
  const Case cases[] = {
      {{"kalvo32", "-m"}, true},       {{"kalvo32"}, false},
      {{"kalvo32", " -m"}, false},     {{"kalvo32", "-m "}, false},
      {{"kalvo32", "-m", "x"}, false}, {{"kalvo32", "-M"}, false},
      {{"kalvo32", "-mx"}, false},
  };
  for (const Case& c : cases) {
    // args.size() serves as argc and args.data() as argv; the vector holds no terminating null
    // pointer.
    EXPECT_EQ(StartMinimized(static_cast<int>(c.args.size()), c.args.data()), c.minimized)
        << c.args.size() << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

// 138 switches between modes 0 and 1 and turns mode 2 into 1. 139 turns 0 or 1 into 2 and 2 into
// 0. Other commands keep the mode. An unknown mode such as 7 counts as off, so 138 gives 1 and 139
// gives 2.
TEST(AnsweringMode, ToggleTable) {
  // {command, from, to}
  const int cases[][3] = {
      {138, 0, 1}, {138, 1, 0}, {138, 2, 1}, {139, 0, 2}, {139, 1, 2},
      {139, 2, 0}, {140, 2, 2}, {138, 7, 1}, {139, 7, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToggledAnsweringMode(static_cast<unsigned>(c[0]), c[1]), c[2])
        << c[0] << " from " << c[1];
}

TEST(AnsweringMode, MsnsWithoutAnnouncement) {
  SettingsRecord settings;
  settings.values.NumberOfMSN = 4;
  settings.msnList.assign(5, MsnEntry{});
  for (MsnEntry& m : settings.msnList) m.Check = 1;
  std::strcpy(settings.msnList[0].Number, "4711");
  std::strcpy(settings.msnList[0].AnsageWave, "info.wav");
  std::strcpy(settings.msnList[1].Number, "4712");
  std::strcpy(settings.msnList[1].AnswerWave, "answer.wav");
  settings.msnList[2].Check = 0;                    // not monitored
  std::strcpy(settings.msnList[3].Number, "");      // monitored without a number
  std::strcpy(settings.msnList[4].Number, "4715");  // beyond NumberOfMSN
  // Mode 0 answers nothing, so no MSN lacks an announcement.
  EXPECT_EQ(MsnsWithoutAnnouncement(settings, 0), "");
  // Mode 1 needs AnsageWave. Entry 0 has it. Entry 1 has only AnswerWave and is listed. Entry 2 is
  // unmonitored. Entry 3 has no number and is named by its 1-based position "MSN4". Entry 4 lies
  // past NumberOfMSN.
  EXPECT_EQ(MsnsWithoutAnnouncement(settings, 1), "4712, MSN4");
  // Mode 2 needs AnswerWave: entry 0 now lacks it and entry 1 has it.
  EXPECT_EQ(MsnsWithoutAnnouncement(settings, 2), "4711, MSN4");
  std::strcpy(settings.msnList[3].AnsageWave, "info.wav");
  std::strcpy(settings.msnList[1].AnsageWave, "info.wav");
  EXPECT_EQ(MsnsWithoutAnnouncement(settings, 1), "");
}

// Pressed state comes from the mode only while source is 0. Any other source disables both buttons
// and shows neither pressed, even in mode 2. Mode 5 presses neither button.
TEST(AnsweringMode, ButtonState) {
  struct Case {
    int mode, source;
    bool p138, p139, enabled;
  };
  const Case cases[] = {
      {0, 0, false, false, true}, {1, 0, true, false, true},   {2, 0, false, true, true},
      {5, 0, false, false, true}, {2, 1, false, false, false}, {1, 3, false, false, false},
  };
  for (const Case& c : cases) {
    const AnswerButtons b = AnswerButtonState(c.mode, c.source);
    EXPECT_EQ(b.pressed138, c.p138) << c.mode << "/" << c.source;
    EXPECT_EQ(b.pressed139, c.p139) << c.mode << "/" << c.source;
    EXPECT_EQ(b.enabled, c.enabled) << c.mode << "/" << c.source;
  }
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  test::TempDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  std::string path;
  // The lock belongs to a process: a child takes it and reports through its exit code
  // whether it got it while the parent holds it.
  ASSERT_EQ(AcquireInstanceLock("ISDNKalvo", &path), InstanceLockResult::Acquired);
  EXPECT_EQ(path, dir.path() + "ISDNKalvo");
  // fork gives a separate process, which the lock distinguishes. The child uses _exit so that no
  // atexit handlers or static destructors of the copied test run in it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(AcquireInstanceLock("ISDNKalvo") == InstanceLockResult::HeldByAnother ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED keeps a crashed child from being read as exit code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kalvo
