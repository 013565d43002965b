#include "names/NamesDatabase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::WriteFile;

NameEntry Entry(const char* number, const char* name, const char* ringWave = "") {
  NameEntry e = NewNameEntry();
  CopyText(e.Number, number);
  CopyText(e.Name, name);
  CopyText(e.RingWave, ringWave);
  return e;
}

// Every text of an entry, in file order.
std::vector<std::string> Texts(const NameEntry& e) {
  return {e.Number,           e.Name,         e.LogFlag,
          e.RejectFlag,       e.RingWave,     e.CallerProgram,
          e.CallerParameters, e.Announcement, e.RecordAnnouncement};
}

// ---- Reading a line ------------------------------------------------------------------

TEST(ParseEntry, FieldsOfALine) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;  // number, name, log, reject, ring, program, parameters,
                                      // announcement, record announcement
  } cases[] = {
      {"0301|Anna|X|-|/w/a.wav|/bin/p|-n $CallerNumber|/w/an.wav|/w/rec.wav\r\n",
       {"0301", "Anna", "X", "-", "/w/a.wav", "/bin/p", "-n $CallerNumber", "/w/an.wav",
        "/w/rec.wav"}},
      // Three fields: the start-up check lets them pass; the rest stays empty.
      {"0301|Anna|X\r\n", {"0301", "Anna", "X", "", "", "", "", "", ""}},
      // Four fields: the five file fields are empty.
      {"0301|Anna|X|-\r\n", {"0301", "Anna", "X", "-", "", "", "", "", ""}},
      {"0301|Anna|X|-", {"0301", "Anna", "X", "-", "", "", "", "", ""}},
      // Blanks inside fields stay; the last field runs to the line end, "|" included.
      {" 03 01 | Anna B |X|-|a||c||rec|more\n",
       {" 03 01 ", " Anna B ", "X", "-", "a", "", "c", "", "rec|more"}},
      // Fields longer than their width are cut.
      {std::string(40, '1') + "|" + std::string(150, 'n') + "|XY|-Z|" + std::string(300, 'w') +
           "\r\n",
       {std::string(35, '1'), std::string(99, 'n'), "X", "-", std::string(259, 'w'), "", "", "",
        ""}},
      {"", {"", "", "", "", "", "", "", "", ""}},
      {"\r\n", {"", "", "", "", "", "", "", "", ""}},
      {"only a number", {"only a number", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    NameEntry e = ParseEntry(c.line);
    EXPECT_EQ(Texts(e), c.fields) << c.line;
  }
}

TEST(ParseEntry, NeverReadsPastTheLine) {
  // The line is a view into a larger buffer; what follows it must not appear.
  std::string buffer = "12|A|X|-|w\nSECRET|B|X|-|x\r\n";
  NameEntry e = ParseEntry(std::string_view(buffer).substr(0, 11));
  EXPECT_STREQ(e.RingWave, "w");
  e = ParseEntry(std::string_view(buffer).substr(0, 8));  // ends behind the reject flag
  EXPECT_STREQ(e.RejectFlag, "-");
  EXPECT_STREQ(e.RingWave, "");
}

TEST(ParseEntry, FormatEntryWritesTheFileForm) {
  NameEntry e = Entry("0301", "Anna", "/w/a.wav");
  CopyText(e.RecordAnnouncement, "r.wav");
  EXPECT_EQ(FormatEntry(e), "0301|Anna|X|-|/w/a.wav||||r.wav\r\n");
  NameEntry back = ParseEntry(FormatEntry(e));
  EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);
}

// ---- The start-up check --------------------------------------------------------------

TEST(NamesLinePasses, TheStartUpPatternLineByLine) {
  struct Case {
    std::string line;
    bool passes;
  } cases[] = {
      {"0301|Anna|X|-||||\r\n", true},
      {"0301|Anna|X\r\n", true},
      {"0301|Anna|X", true},
      {"0301|Anna|\r\n", true},  // the line end is the one more character
      {"0301|Anna|", false},     // nothing after the second "|"
      {"0301|Anna||\r\n", false},
      {"|Anna|X\r\n", false},
      {"0301||X\r\n", false},
      {"0301|Anna\r\n", false},
      {"0301\r\n", false},
      {std::string(35, '1') + "|Anna|X\r\n", true},
      {std::string(36, '1') + "|Anna|X\r\n", false},
      {"0301|" + std::string(99, 'n') + "|X\r\n", true},
      {"0301|" + std::string(100, 'n') + "|X\r\n", false},
      // An entry longer than the line reader's buffer is one line, checked whole.
      {"0301|Anna|X|-|" + std::string(300, 'w') + "||||\r\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesLinePasses(c.line), c.passes) << c.line;
}

class NamesTest : public test::CallsFixture {
 protected:
  // Both lookups, which must always agree; returns the index's answer.
  int Lookup(const std::string& number, char* name, NameEntry* entry) {
    char scanName[100];
    std::memcpy(scanName, name, sizeof scanName);
    NameEntry scanEntry = *entry;
    int scan = LookupNameByScan(Paths().NamesPath, number, settings.values.OwnCountryCode, scanName,
                                sizeof scanName, &scanEntry);
    int result = LookupName(number, settings.values.OwnCountryCode, name, 100, entry);
    EXPECT_EQ(result, scan) << number;
    EXPECT_STREQ(name, scanName) << number;
    EXPECT_EQ(Texts(*entry), Texts(scanEntry)) << number;
    return result;
  }
  bool Exists(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
  int TemporaryFiles() const {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      files += e.path().filename().string().find("tmp") != std::string::npos;
    }
    return files;
  }
};

TEST_F(NamesTest, CheckCreatesAMissingFile) {
  ASSERT_FALSE(Exists(Paths().NamesPath));
  EXPECT_EQ(CheckNamesFile(), 1);
  EXPECT_EQ(ReadFile(Paths().NamesPath), "");
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(NamesTest, CheckPassesSoundFilesUntouched) {
  // Blank lines name nobody and are passed over.
  const std::string content = "0301|Anna|X|-||||\r\n\r\n   \r\n0302|Bob|-\r\n\n";
  WriteNames(content);
  EXPECT_EQ(CheckNamesFile(), 1);
  EXPECT_EQ(ReadFile(Paths().NamesPath), content);
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(NamesTest, CheckFailsOnADamagedLine) {
  WriteNames("0301|Anna|X|-||||\r\n0302||X|-||||\r\n");
  EXPECT_EQ(CheckNamesFile(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4009) + "\n" + Format(String(4087).c_str(), 2));
  EXPECT_EQ(services.desktop.boxes[0].caption, "STOP");
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
  // Blank lines count: the box names the line an editor shows.
  WriteNames("\r\n0301|Anna|X\r\n\r\n0302|Bob\r\n0303||X\r\n");
  EXPECT_EQ(CheckNamesFile(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 2u);
  EXPECT_EQ(services.desktop.boxes[1].text, String(4009) + "\n" + Format(String(4087).c_str(), 4));
}

TEST_F(NamesTest, CheckFailsWhenTheFileCannotBeRead) {
  // A names "file" that cannot be read: a directory, a FIFO (which must not hold the
  // start) and, unless the superuser runs the test, a file without read permission. Each
  // stops the start with its box, never silently.
  const std::string path = Paths().NamesPath;
  const std::string box = TextWithArgument(4001, path);
  std::vector<std::function<void()>> makers = {
      [&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); },
      [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
  };
  if (::geteuid() != 0)
    makers.push_back([&] { WriteNames("0301|Anna|X\r\n"), ::chmod(path.c_str(), 0); });
  for (const auto& make : makers) {
    services.desktop.boxes.clear();
    make();
    EXPECT_EQ(CheckNamesFile(), -1);
    ASSERT_EQ(services.desktop.boxes.size(), 1u);
    EXPECT_EQ(services.desktop.boxes[0].text, box);
    EXPECT_EQ(services.desktop.boxes[0].caption, "STOP");
    EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
    ::rmdir(path.c_str());
    ::unlink(path.c_str());
  }
}

// ---- Lookup --------------------------------------------------------------------------

TEST_F(NamesTest, LongestPrefixAndFirstInFile) {
  WriteNames(
      "12|A|X|-|a.wav||||\r\n"
      "123|B|-|X|b.wav|/bin/b|-n $CallerNumber|ban.wav|brec.wav\r\n"
      "123|B-second|X|-|||||\r\n"  // equal number: the first in the file wins
      "45|C-first|X|-||||\r\n"
      "46|D|X|-||||\r\n"
      "4567|E|X|-||||\r\n"
      "456|F|X|-||||\r\n"  // shorter than E but later: E still wins for 4567x
      "45|C-second|X|-||||\r\n"
      "99999|Long|X|-||||\r\n"
      "|Nameless|X|-||||\r\n");  // an empty number matches nothing
  struct Case {
    const char* number;
    int result;
    const char* name;  // name out after the lookup ("<unchanged>" kept)
  } cases[] = {
      {"1234", 1, "B"},
      {"123", 0, "B"},
      {"129", 1, "A"},
      {"12", 0, "A"},
      {"13", -1, "<unchanged>"},
      {"1", -1, "<unchanged>"},
      {"45", 0, "C-first"},
      {"459", 1, "C-first"},
      {"4561", 1, "F"},
      {"45678", 1, "E"},
      {"9999", -1, "<unchanged>"},  // an entry longer than the number never matches
      {"99999", 0, "Long"},
  };
  for (const Case& c : cases) {
    char name[100];
    CopyText(name, "<unchanged>");
    NameEntry entry = NewNameEntry();
    EXPECT_EQ(Lookup(c.number, name, &entry), c.result) << c.number;
    EXPECT_STREQ(name, c.name) << c.number;
    if (c.result < 0) {
      EXPECT_EQ(std::string(entry.RingWave), dir.path() + "Unknown.wav");
      EXPECT_STREQ(entry.LogFlag, "X");  // left as the caller set it
      EXPECT_STREQ(entry.RejectFlag, "-");
    }
  }
  // The whole treatment comes with the name.
  char name[100] = {};
  NameEntry entry = NewNameEntry();
  ASSERT_EQ(Lookup("1234", name, &entry), 1);
  EXPECT_STREQ(entry.LogFlag, "-");
  EXPECT_STREQ(entry.RejectFlag, "X");
  EXPECT_STREQ(entry.RingWave, "b.wav");
  EXPECT_STREQ(entry.CallerProgram, "/bin/b");
  EXPECT_STREQ(entry.CallerParameters, "-n $CallerNumber");
  EXPECT_STREQ(entry.Announcement, "ban.wav");
  EXPECT_STREQ(entry.RecordAnnouncement, "brec.wav");
}

TEST_F(NamesTest, NoNumberAnswersAtOnceWithoutTheFile) {
  // No names file at all: reading it would write to the error log.
  for (std::string number : {std::string(), String(4002), String(4002).substr(0, 2)}) {
    char name[100] = "kept";
    NameEntry entry = NewNameEntry();
    CopyText(entry.RingWave, "before.wav");
    CopyText(entry.RejectFlag, "X");
    EXPECT_EQ(LookupName(number, settings.values.OwnCountryCode, name, &entry), -1) << number;
    EXPECT_STREQ(name, "kept");
    EXPECT_STREQ(entry.RingWave, "");  // reset, and not the unknown caller's sound
    EXPECT_STREQ(entry.RejectFlag, "-");
  }
  EXPECT_EQ(ErrorLog(), "");
  // A number with a missing file: reported, -1.
  char name[100] = "kept";
  EXPECT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), -1);
  EXPECT_NE(ErrorLog().find(Paths().NamesPath), std::string::npos);
}

TEST_F(NamesTest, NameOutIsCutToItsSize) {
  WriteNames("0301|" + std::string(99, 'n') + "|X\r\n");
  char name[10];
  EXPECT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, sizeof name, nullptr), 0);
  EXPECT_EQ(std::string(name), std::string(9, 'n'));
}

// The index against the full scan on many small random files: same result, same name,
// same treatment, for numbers that hit and miss, with the awkward lines a hand edit leaves.
TEST_F(NamesTest, IndexAgreesWithTheFullScan) {
  std::mt19937 random(20001);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto digits = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>('0' + pick(3));
    return s;
  };
  // A country code of the digits drawn, so that the "+" and "00" forms meet the others.
  settings.values.OwnCountryCode = 21;
  for (int round = 0; round < 60; ++round) {
    std::string content;
    int lines = 1 + pick(25);
    for (int i = 0; i < lines; ++i) {
      switch (pick(8)) {
        case 0:
          content += "\r\n";
          break;
        case 1:
          content += "|nobody|X\r\n";
          break;
        case 2:
          content += digits(36 + pick(3)) + "|long-" + std::to_string(i) + "|X\r\n";
          break;
        case 3:
          content += digits(1 + pick(4)) + "|n" + std::to_string(i) + "|-|X|w" + std::to_string(i);
          break;
        case 4:
          content += "+21 " + digits(pick(4)) + "-" + digits(pick(3)) + "|plus" +
                     std::to_string(i) + "|X\r\n";
          break;
        case 5:
          content += "0021" + digits(pick(5)) + "|intl" + std::to_string(i) + "|X\r\n";
          break;
        default:
          content += digits(1 + pick(5)) + "|n" + std::to_string(i) + "|X|-|r" + std::to_string(i) +
                     "|p|q|a|b\r\n";
      }
      if (i + 1 == lines && pick(2)) content += digits(2) + "|last|X";  // no line end
    }
    WriteNames(content);
    for (int q = 0; q < 40; ++q) {
      std::string number = (pick(4) == 0 ? "+21" : "") + digits(pick(40));
      char name[100] = "start";
      NameEntry entry = NewNameEntry();
      Lookup(number, name, &entry);
    }
  }
}

TEST_F(NamesTest, AnEditIsSeenByTheNextLookup) {
  WriteNames("0301|Anna|X\r\n");
  // A modification time that is still to come keeps the index in doubt however slowly
  // this test runs: the edit below lands "in the same timestamp tick".
  timespec future[2];
  clock_gettime(CLOCK_REALTIME, &future[0]);
  future[0].tv_sec += 3600;
  future[1] = future[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, Paths().NamesPath.c_str(), future, 0), 0);
  char name[100] = {};
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Anna");
  struct stat before {};
  ASSERT_EQ(::stat(Paths().NamesPath.c_str(), &before), 0);

  // The same size, the same inode and the same modification time: only the content tells.
  {
    FILE* f = std::fopen(Paths().NamesPath.c_str(), "r+");
    ASSERT_TRUE(f);
    std::fputs("0301|Otto|X\r\n", f);
    std::fclose(f);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Paths().NamesPath.c_str(), times, 0), 0);
  }
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Otto");

  // A file of the same size renamed over it, with an old timestamp: another inode.
  WriteFile(dir.file("other"), "0301|Paul|X\r\n");
  timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("other").c_str(), old, 0), 0);
  ASSERT_EQ(::rename(dir.file("other").c_str(), Paths().NamesPath.c_str()), 0);
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Paul");

  // Gone: -1, reported; back: found again.
  std::remove(Paths().NamesPath.c_str());
  EXPECT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), -1);
  WriteNames("03|Area|X\r\n");
  EXPECT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 1);
  EXPECT_STREQ(name, "Area");
}

TEST_F(NamesTest, ABatchLooksAtTheFileOnceAndAnEditIsSeenAfterIt) {
  WriteNames("0301|Anna|X\r\n");
  char name[100] = {};
  {
    NamesLookupBatch batch;
    ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
    EXPECT_STREQ(name, "Anna");
    WriteNames("0301|Bernhard|X\r\n0302|Carla|X\r\n");
    ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
    EXPECT_STREQ(name, "Anna") << "one load sees one state of the file";
    EXPECT_EQ(LookupName("0302", settings.values.OwnCountryCode, name, nullptr), -1);
  }
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Bernhard");
  // A batch that starts on a changed file reads it at its first lookup.
  WriteNames("0301|Dora|X\r\n");
  NamesLookupBatch batch;
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Dora");
}

// ---- Number forms ---------------------------------------------------------------------

TEST_F(NamesTest, EveryNotationOfAnEntryMatchesEveryFormOfTheCaller) {
  const char* entries[] = {"0301234567", "0049301234567", "+49 30 1234567", "+49 (0)30 123 45-67"};
  const char* callers[] = {"0301234567", "0049301234567", "+49301234567"};
  for (const char* written : entries) {
    WriteNames(std::string(written) + "|Anna|X\r\n");
    for (const char* caller : callers) {
      char name[100] = "<unchanged>";
      NameEntry entry = NewNameEntry();
      EXPECT_EQ(Lookup(caller, name, &entry), 0) << written << " against " << caller;
      EXPECT_STREQ(name, "Anna") << written << " against " << caller;
    }
    // A leading part of a longer number is a prefix match.
    char name[100] = "<unchanged>";
    NameEntry entry = NewNameEntry();
    EXPECT_EQ(Lookup("03012345678", name, &entry), 1) << written;
  }
  // A foreign number in any notation.
  for (const char* written : {"00442079460000", "+44 20 7946 0000", "+44 (0)20 7946-0000"}) {
    WriteNames(std::string(written) + "|London|X\r\n");
    for (const char* caller : {"00442079460000", "+442079460000"}) {
      char name[100] = "<unchanged>";
      NameEntry entry = NewNameEntry();
      EXPECT_EQ(Lookup(caller, name, &entry), 0) << written << " against " << caller;
      EXPECT_STREQ(name, "London");
    }
  }
}

TEST_F(NamesTest, TheLongestPrefixWinsWhateverTheNotation) {
  WriteNames(
      "0|Inland|X\r\n"
      "00|Abroad|X\r\n"
      "+44|United Kingdom|X\r\n"
      "0044 20|London|X\r\n"
      "+49 30|Berlin|X\r\n"
      "030 123|Berlin Mitte|X\r\n"
      "0301234567|Anna|X\r\n"
      "+49 30 1234567|Anna again|X\r\n");  // the same number later: the first still wins
  struct Case {
    const char* caller;
    int result;
    const char* name;
  } cases[] = {
      {"0301234567", 0, "Anna"},         {"+49301234567", 0, "Anna"},
      {"0301239999", 1, "Berlin Mitte"}, {"0049301239999", 1, "Berlin Mitte"},
      {"0309999", 1, "Berlin"},          {"0401234", 1, "Inland"},
      {"00442079460000", 1, "London"},   {"+441614960000", 1, "United Kingdom"},
      {"0033123456", 1, "Abroad"},       {"1234567", -1, "<unchanged>"},
  };
  for (const Case& c : cases) {
    char name[100] = "<unchanged>";
    NameEntry entry = NewNameEntry();
    EXPECT_EQ(Lookup(c.caller, name, &entry), c.result) << c.caller;
    EXPECT_STREQ(name, c.name) << c.caller;
  }
}

TEST_F(NamesTest, TheOwnCountryCodeDecidesWhichEntriesAreNational) {
  const std::string content = "+49 30 1234567|Berlin|X\r\n+43 1 5880|Wien|X\r\n";
  WriteNames(content);
  struct stat before {};
  ASSERT_EQ(::stat(Paths().NamesPath.c_str(), &before), 0);
  char name[100] = {};
  NameEntry entry = NewNameEntry();
  EXPECT_EQ(Lookup("0301234567", name, &entry), 0);
  EXPECT_EQ(Lookup("015880", name, &entry), -1);
  EXPECT_EQ(Lookup("00435880", name, &entry), -1);
  EXPECT_EQ(Lookup("004315880", name, &entry), 0);
  EXPECT_STREQ(name, "Wien");
  // A change of the setting is seen by the next lookup, the file unchanged.
  settings.values.OwnCountryCode = 43;
  EXPECT_EQ(Lookup("015880", name, &entry), 0);
  EXPECT_STREQ(name, "Wien");
  EXPECT_EQ(Lookup("0301234567", name, &entry), -1);
  EXPECT_EQ(Lookup("0049301234567", name, &entry), 0);
  EXPECT_STREQ(name, "Berlin");
  // The file's bytes are never rewritten by matching.
  struct stat after {};
  ASSERT_EQ(::stat(Paths().NamesPath.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(Paths().NamesPath), content);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// ---- A names file saved as UTF-8 -------------------------------------------------------

TEST_F(NamesTest, AUtf8FileIsReadAsUtf8AndLostCharactersAreLoggedOncePerLine) {
  const std::string content =
      "0301|M\xC3\xBCller \xE2\x82\xAC|X\r\n"  // Müller €: all in Windows-1252
      "0302|\xC5\x81ukasz \xE6\x97\xA5|X\r\n"  // Łukasz 日: neither is
      "0303|Plain?|X\r\n";
  WriteNames(content);
  char name[100] = {};
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
    EXPECT_STREQ(name, "M\xFCller \x80");
    ASSERT_EQ(LookupName("0302", settings.values.OwnCountryCode, name, nullptr), 0);
    EXPECT_STREQ(name, "?ukasz ?");
    ASSERT_EQ(LookupName("0303", settings.values.OwnCountryCode, name, nullptr), 0);
    EXPECT_STREQ(name, "Plain?");
  }
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("line 2:"), std::string::npos) << log;
  EXPECT_NE(log.find(Paths().NamesPath), std::string::npos) << log;
  EXPECT_EQ(log.find("line 1:"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 3:"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // The names window and the start-up check read it the same way; the file is untouched.
  std::vector<std::string> names;
  LoadNameEntries([&](const NameEntry& e) { names.push_back(e.Name); });
  EXPECT_EQ(names, (std::vector<std::string>{"M\xFCller \x80", "?ukasz ?", "Plain?"}));
  EXPECT_EQ(FindEntryByNumber("0301", name, nullptr), 0);
  EXPECT_STREQ(name, "M\xFCller \x80");
  EXPECT_EQ(CheckNamesFile(), 1);
  EXPECT_EQ(ReadFile(Paths().NamesPath), content);
}

TEST_F(NamesTest, AWindows1252FileAndAByteOrderMarkAreReadRight) {
  // "Müller" in Windows-1252 is no valid UTF-8: read byte for byte, nothing logged.
  WriteNames("0301|M\xFCller|X\r\n0302|\xC3\xBC but \xFC|X\r\n");
  char name[100] = {};
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "M\xFCller");
  ASSERT_EQ(LookupName("0302", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "\xC3\xBC but \xFC");
  // A UTF-8 file that starts with a byte order mark: the mark is no part of the number.
  WriteNames(
      "\xEF\xBB\xBF"
      "0301|Anna|X\r\n");
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Anna");
  EXPECT_EQ(ErrorLog(), "");
}

// ---- Entries for the names window ----------------------------------------------------

TEST_F(NamesTest, FindEntryByNumberIsExactAndCountsLines) {
  WriteNames(
      "012|Prefix|X|-|p.wav\r\n\r\n0301|Anna|X|-|\r\n0301|Second|X|-|s.wav\r\n0302|Bob|X|-|b."
      "wav\r\n");
  struct Case {
    const char* number;
    int position;
    const char* name;
    const char* ring;
  } cases[] = {
      {"0301", 2, "Anna", "keep"},  // empty RingWave leaves ring out alone
      {"0302", 4, "Bob", "b.wav"}, {"012", 0, "Prefix", "p.wav"},
      {"0123", -1, "", "keep"},  // a prefix is not enough
      {"030", -1, "", "keep"},
  };
  for (const Case& c : cases) {
    char name[100] = "";
    char ring[260] = "keep";
    EXPECT_EQ(FindEntryByNumber(c.number, name, ring), c.position) << c.number;
    EXPECT_STREQ(name, c.name) << c.number;
    EXPECT_STREQ(ring, c.ring) << c.number;
  }
}

TEST_F(NamesTest, LoadNameEntriesPassesCompleteEntriesInFileOrder) {
  std::string longRing(259, 'w');
  WriteNames("0302|Bob|X\r\n|NoNumber|X\r\n0303||X\r\n\r\n0301|Anna|-|X|" + longRing +
             "|/bin/p|-x|a.wav|r.wav\r\n");
  std::vector<NameEntry> entries;
  LoadNameEntries([&](const NameEntry& e) { entries.push_back(e); });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].Name, "Bob");
  EXPECT_STREQ(entries[1].Name, "Anna");
  EXPECT_EQ(std::string(entries[1].RingWave), longRing);  // a line past 256 bytes, whole
  EXPECT_STREQ(entries[1].RecordAnnouncement, "r.wav");
}

TEST_F(NamesTest, SaveTrimsDropsAndIsSeenAtOnce) {
  WriteNames("0301|Old|X\r\n");
  char name[100] = {};
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);

  NameEntry withBar = Entry("  -0301 ", " Anna |B ", "/w/a|b.wav");
  NameEntry blankName = Entry("0302", "   ");
  NameEntry hyphenNumber = Entry("--", "Nobody");
  NameEntry second = Entry("0303", "Carl");
  CopyText(second.LogFlag, "-");
  CopyText(second.RejectFlag, "X");
  EXPECT_EQ(SaveEntries({withBar, blankName, hyphenNumber, second}), 0);
  // Name and number trimmed; a "|" in a field would break the line, so it became a blank.
  EXPECT_EQ(ReadFile(Paths().NamesPath),
            "0301|Anna  B|X|-|/w/a b.wav||||\r\n0303|Carl|-|X|||||\r\n");
  ASSERT_EQ(LookupName("0301", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Anna  B");
  EXPECT_EQ(CheckNamesFile(), 1);
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(NamesTest, FailedSaveKeepsTheOldFile) {
  std::string before;
  for (int i = 0; i < 200; ++i) before += Format("0301%d|Name %d|X|-||||\r\n", i, i);
  WriteNames(before);
  std::vector<NameEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back(Entry(Format("0401%d", i).c_str(), "New"));
  SetAtomicWriteFailureAfter(static_cast<long>(before.size() / 2));
  EXPECT_EQ(SaveEntries(entries), -1);
  SetAtomicWriteFailureAfter(-1);
  EXPECT_EQ(ReadFile(Paths().NamesPath), before);
  EXPECT_EQ(TemporaryFiles(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_NE(services.desktop.boxes[0].text.find(Paths().NamesPath), std::string::npos);
  EXPECT_EQ(services.desktop.boxes[0].caption, InternalName);
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
  char name[100] = {};
  EXPECT_EQ(LookupName("030150", settings.values.OwnCountryCode, name, nullptr), 0);
  EXPECT_STREQ(name, "Name 50");

  // A directory that cannot take the temporary file: the same box, the file unchanged.
  SetProgramDirectory(dir.path() + "missing/");
  EXPECT_EQ(SaveEntries(entries), -1);
  EXPECT_EQ(services.desktop.boxes.size(), 2u);
}

}  // namespace
}  // namespace kalvo
