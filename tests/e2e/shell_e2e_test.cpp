// The program as users start it: the real kalvo32, headless and unattended, against
// kalvo-line through the real libcapi20. First start, calls in the journal and the list,
// a second instance, a damaged names file, "-m", and the end through SIGTERM.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/e2e/support/E2e.h"

namespace kalvo::e2e {
namespace {

// The window's state, written by the program when it ends (KALVO_STATE_REPORT):
// "name=value" lines; "row" repeats, one per list row, cells joined with '|'.
struct Report {
  std::map<std::string, std::string> values;
  std::vector<std::vector<std::string>> rows;
};

Report ReadReport(const std::string& path) {
  Report r;
  for (const std::string& line : Lines(ReadFile(path))) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name != "row") {
      r.values[name] = value;
      continue;
    }
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t bar; (bar = value.find('|', start)) != std::string::npos; start = bar + 1)
      cells.push_back(value.substr(start, bar - start));
    cells.push_back(value.substr(start));
    r.rows.push_back(cells);
  }
  return r;
}

std::string ReportPath(const Sandbox& box) {
  return box.Root() + "state.txt";
}
std::string ReportEnv(const Sandbox& box) {
  return "KALVO_STATE_REPORT=" + ReportPath(box);
}

// Every file below `dir` with its size and modification time, to prove nothing changed.
void Snapshot(const std::string& dir, std::map<std::string, std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Snapshot(path, out);
    } else {
      (*out)[path] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec);
    }
  }
  closedir(d);
}

// The journal's entry line: "%s  %s\t%-35s\t%-35s\t%s\t%s\r\n".
std::string EntryLine(const std::vector<std::string>& row) {
  char line[512];
  std::snprintf(line, sizeof line, "%s  %s\t%-35s\t%-35s\t%s\t%s", row[0].c_str(), row[1].c_str(),
                row[2].c_str(), row[3].c_str(), row[6].c_str(), row[7].c_str());
  return line;
}

const char kEnglishHeader[] =
    "Date        Time\tCalled MSN                         \tCaller number                      "
    "\tService\tMessage\r\n";

TEST(ShellE2e, FirstStartCreatesJournalAndNamesFileAndASecondInstanceLeavesAtOnce) {
  Sandbox box;
  box.WriteSettings(Store({Dword("Language", 1)}));
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start({ReportEnv(box)})) << kalvo.Output();
  ASSERT_TRUE(Program::WaitForFile(box.NamesPath())) << kalvo.Output();

  // The journal: the header line of the catalogue and the hyphen line; no names yet.
  const std::string journal = box.Journal();
  ASSERT_EQ(journal.rfind(kEnglishHeader, 0), 0u) << journal;
  const std::string rule = journal.substr(sizeof kEnglishHeader - 1);
  ASSERT_GE(rule.size(), 3u);
  EXPECT_EQ(rule.substr(rule.size() - 2), "\r\n");
  EXPECT_EQ(rule.find_first_not_of('-'), rule.size() - 2) << rule;
  EXPECT_EQ(ReadFile(box.NamesPath()), "");

  // A second start while the first runs ends at once with 0 and changes no file.
  std::map<std::string, std::string> before, after;
  Snapshot(box.Root(), &before);
  Process second;
  ASSERT_TRUE(second.Spawn({ProgramPath("kalvo32")}, box.Environment({ReportEnv(box)}), "/dev/null",
                           box.Root()));
  EXPECT_EQ(second.Wait(), 0);
  Snapshot(box.Root(), &after);
  // The first instance's standard output says that it showed its window; that is no file
  // of the program.
  before.erase(box.Root() + "/kalvo32.out");
  after.erase(box.Root() + "/kalvo32.out");
  EXPECT_EQ(before, after);
  EXPECT_TRUE(kalvo.Running());

  // SIGTERM ends it as Exit does: the settings are saved, the window shown normally.
  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  EXPECT_NE(box.Settings().find("\"WindowWidth\"=dword:"), std::string::npos) << box.Settings();
  const Report report = ReadReport(ReportPath(box));
  EXPECT_EQ(report.values.at("window"), "normal");
  EXPECT_EQ(report.values.at("rows"), "0");
  EXPECT_EQ(report.values.at("tray"), "598");
  EXPECT_EQ(report.values.at("tip"), "ISDN Kalvo - caller display");
}

TEST(ShellE2e, CallsEndUpInTheJournalAndTheList) {
  Sandbox box;
  Exchange line(box);
  ASSERT_TRUE(line.Start()) << line.Output();
  box.WriteSettings(Store({Dword("Language", 1), Dword("Leading Zero", 0), Dword("NumberOfMSN", 2),
                           Dword("ReadLog", -1), MonitoredMsn(1, "4711", "Office"),
                           Text("MSN2", "4712|Fax|"), Dword("MSN2Check", 0)}));
  box.WriteNames("0301234|Anna Schmidt|X|-|||||\r\n");
  Program kalvo(box);
  ASSERT_TRUE(kalvo.Start({ReportEnv(box)})) << kalvo.Output();
  ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();

  // The unmonitored MSN first: once the later calls are in, it has been dealt with.
  EXPECT_EQ(line.Command("call called=4712 calling=0407777 cip=1"), "ok call 1");
  EXPECT_EQ(line.Command("call called=4711 calling=0301234 cip=1"), "ok call 2");
  ASSERT_TRUE(kalvo.WaitForJournal("0301234")) << box.Journal() << box.ErrorLog();
  EXPECT_EQ(line.Command("call called=4711 calling=none cip=16"), "ok call 3");
  ASSERT_TRUE(kalvo.WaitForJournal("no number")) << box.Journal() << box.ErrorLog();

  EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
  EXPECT_TRUE(line.WaitForEvent("release appl=")) << line.Events();

  const Report report = ReadReport(ReportPath(box));
  ASSERT_EQ(report.rows.size(), 2u) << ReadFile(ReportPath(box));
  // Newest first: the call without number, then Anna's.
  const std::vector<std::string> noNumber = {report.rows[0][0], report.rows[0][1],
                                             "Office",          "no number",
                                             "no number",       "16",
                                             "Telephony",       ""};
  const std::vector<std::string> anna = {report.rows[1][0], report.rows[1][1],
                                         "Office",          "0301234",
                                         "Anna Schmidt",    "1",
                                         "ISDN Telefon",    ""};
  EXPECT_EQ(report.rows[0], noNumber);
  EXPECT_EQ(report.rows[1], anna);
  EXPECT_EQ(report.values.at("field206"), "Office");
  EXPECT_EQ(report.values.at("field207"), "no number");
  EXPECT_EQ(report.values.at("field208"), "Telephony");

  // The journal holds exactly these two entries, oldest first, in the entry-line format.
  const std::vector<std::string> lines = Lines(box.Journal());
  ASSERT_EQ(lines.size(), 4u) << box.Journal();
  EXPECT_EQ(lines[2], EntryLine(report.rows[1]));
  EXPECT_EQ(lines[3], EntryLine(report.rows[0]));
  EXPECT_EQ(Count(box.Journal(), "\r\n"), 4);
  EXPECT_EQ(box.Journal().find("0407777"), std::string::npos);
}

TEST(ShellE2e, InterruptAndHangUpSignalsCloseAsExitDoes) {
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    Sandbox box;
    Exchange line(box);
    ASSERT_TRUE(line.Start()) << line.Output();
    box.WriteSettings(
        Store({Dword("Language", 1), Dword("NumberOfMSN", 1), MonitoredMsn(1, "4711")}));
    Program kalvo(box);
    ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
    ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events() << kalvo.Output();
    ASSERT_TRUE(Program::WaitForFile(box.NamesPath()));
    ASSERT_EQ(kill(kalvo.Pid(), signal), 0);
    EXPECT_EQ(kalvo.Wait(), 0) << kalvo.Output();
    // Settings saved (the window size is written on every save), the application released.
    EXPECT_NE(box.Settings().find("\"WindowWidth\"=dword:"), std::string::npos) << box.Settings();
    EXPECT_TRUE(line.WaitForEvent("release appl=")) << line.Events();
  }
}

TEST(ShellE2e, DamagedNamesFileStopsTheStartWithItsBox) {
  Sandbox box;
  box.WriteSettings(Store({Dword("Language", 1), Dword("Minimize", 7)}));
  const std::string names = "0301234|Anna Schmidt|X|-|||||\r\nthis line is no entry\r\n";
  box.WriteNames(names);
  const std::string storeBefore = box.Settings();
  Program kalvo(box);
  kalvo.Start({ReportEnv(box)});
  EXPECT_EQ(kalvo.Wait(), 6) << kalvo.Output();
  EXPECT_NE(box.Boxes().find("STOP\tThe names file is damaged: every line must begin with "
                             "number|name|X. Please correct the file kalvo32.NAM. Line 2 of "
                             "the file is the first wrong one.\n"),
            std::string::npos)
      << box.Boxes();
  // Nothing is lost or rewritten: the names file and the settings stay as they were.
  EXPECT_EQ(ReadFile(box.NamesPath()), names);
  EXPECT_EQ(box.Settings(), storeBefore);
}

// A names file that cannot be read at all (here a directory in its place) stops the start
// with a box naming it, never silently, and the program ends with a failure code.
TEST(ShellE2e, UnreadableNamesFileStopsTheStartWithABoxAndAFailureCode) {
  Sandbox box;
  box.WriteSettings(Store({Dword("Language", 1)}));
  ASSERT_EQ(::mkdir(box.NamesPath().c_str(), 0755), 0);
  const std::string storeBefore = box.Settings();
  Program kalvo(box);
  kalvo.Start({ReportEnv(box)});
  EXPECT_EQ(kalvo.Wait(), 1) << kalvo.Output();
  EXPECT_NE(box.Boxes().find("STOP\tThe file " + box.NamesPath() + " cannot be opened.\n"),
            std::string::npos)
      << box.Boxes();
  EXPECT_EQ(box.Settings(), storeBefore);
}

TEST(ShellE2e, MinusMAloneStartsMinimized) {
  struct Case {
    std::vector<std::string> args;
    const char* window;
  };
  const Case cases[] = {{{"-m"}, "minimized"}, {{"-m", "x"}, "normal"}, {{"-M"}, "normal"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? "-m x" : c.args[0]);
    Sandbox box;
    box.WriteSettings(Store({Dword("Language", 1)}));
    Program kalvo(box);
    ASSERT_TRUE(kalvo.Start({ReportEnv(box)}, c.args)) << kalvo.Output();
    ASSERT_TRUE(Program::WaitForFile(box.NamesPath())) << kalvo.Output();
    EXPECT_EQ(kalvo.Stop(), 0) << kalvo.Output();
    EXPECT_EQ(ReadReport(ReportPath(box)).values["window"], c.window);
  }
}

// The catalogues lie beside the executable: a copy of the program in a directory of its
// own, with only the catalogues a case names.
TEST(ShellE2e, LanguageCataloguesFallBackFromGermanAndTheirAbsenceEndsTheStart) {
  namespace fs = std::filesystem;
  struct Case {
    int language;
    std::vector<const char*> catalogues;
    const char* box;  // the box of a failed start, "" when the program runs
    const char* tip;  // the tray tip (text 4023) when it runs
  };
  const Case cases[] = {
      {0, {"kalvo_e.cat"}, "", "ISDN Kalvo - caller display"},
      {1, {}, "ISDN Kalvo 32\tcan't load KALVO_E.DLL\n", ""},
      {0, {}, "ISDN Kalvo 32\tkann KALVO_D.DLL nicht laden: ERROR 0000", ""},
  };
  const fs::path built = fs::path(ProgramPath("kalvo32")).parent_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " with " + std::to_string(c.catalogues.size()));
    Sandbox box;
    box.WriteSettings(Store({Dword("Language", c.language)}));
    const fs::path dir = fs::path(box.Root()) / "program";
    fs::create_directories(dir / "lang");
    std::error_code linked;
    fs::create_hard_link(built / "kalvo32", dir / "kalvo32", linked);
    if (linked) fs::copy_file(built / "kalvo32", dir / "kalvo32");
    for (const char* name : c.catalogues) fs::copy_file(built / "lang" / name, dir / "lang" / name);
    Process kalvo;
    ASSERT_TRUE(kalvo.Spawn({(dir / "kalvo32").string()}, box.Environment({ReportEnv(box)}),
                            box.Root() + "kalvo32.out", box.Root()));
    if (c.box[0] != '\0') {
      EXPECT_EQ(kalvo.Wait(), 5) << ReadFile(box.Root() + "kalvo32.out");
      EXPECT_EQ(box.Boxes().rfind(c.box, 0), 0u) << box.Boxes();
      EXPECT_FALSE(FileExists(box.JournalPath()));  // it ended before creating the journal
      continue;
    }
    ASSERT_TRUE(Program::WaitForFile(box.NamesPath())) << ReadFile(box.Root() + "kalvo32.out");
    EXPECT_EQ(kalvo.Stop(SIGTERM), 0);
    EXPECT_EQ(ReadReport(ReportPath(box)).values["tip"], c.tip);
  }
}

}  // namespace
}  // namespace kalvo::e2e
