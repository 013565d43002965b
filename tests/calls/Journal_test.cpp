/*
 * Tests the call journal in the fixture's temporary program directory. CreateJournal writes a
 * title line and a hyphen line once, and AppendEntry adds one tab-separated line per call.
 * LoadJournalEntries hands the newest entries back with names looked up in the names file.
 * DeleteEntry rewrites the file atomically without the entries of one second and removes their
 * message file, and ClearJournal asks before clearing. Failures show box 4025 through the fake
 * desktop, and injected write failures and file-size limits check that a failed write leaves the
 * journal whole.
 */
#include "calls/Journal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calls/IncomingCall.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::WriteFile;

// Fields not passed stay as ClearCallData left them.
CallData Call(const char* date, const char* time, const char* called, const char* number,
              const char* type, const char* messageFile = "") {
  CallData call;
  ClearCallData(call);
  CopyText(call.Date, date);
  CopyText(call.Time, time);
  CopyText(call.Called, called);
  CopyText(call.CallerNumber, number);
  CopyText(call.Type, type);
  CopyText(call.MessageFile, messageFile);
  return call;
}

class JournalTest : public test::CallsFixture {
 protected:
  // The two header lines CreateJournal writes; every expected journal starts with them.
  std::string Header() const { return JournalHeader(); }
  std::vector<CallData> Load() {
    std::vector<CallData> calls;
    LoadJournalEntries(settings.values.ReadLog, settings.values.OwnCountryCode,
                       [&](const CallData& c) { calls.push_back(c); });
    return calls;
  }
  // Entry i gets time 20:ii:00 and number 0301i, so loaded entries can be told apart by number:
  // entry 12 is "030112" at 20:12:00.
  void AppendNumbered(int count) {
    for (int i = 1; i <= count; ++i) {
      AppendEntry(Call("05.06.2000", Format("20:%02d:00", i).c_str(), "Office",
                       Format("0301%d", i).c_str(), "Telephony"));
    }
  }
};

TEST_F(JournalTest, CreateWritesTheTwoHeaderLinesOnce) {
  ASSERT_TRUE(CreateJournal());
  std::string content = ReadFile(Paths().JournalPath);
  std::string hyphens = std::string(102, '-') + "\r\n";
  ASSERT_GE(content.size(), hyphens.size());
  EXPECT_EQ(content.substr(content.size() - hyphens.size()), hyphens);
  // The column titles are exactly one line before the hyphens.
  std::string titles = content.substr(0, content.size() - hyphens.size());
  // The first line break is the last character, so the titles are exactly one line.
  EXPECT_EQ(titles.find('\n'), titles.size() - 1);

  // An existing journal, even one without a header, is left alone and counts as success.
  WriteFile(Paths().JournalPath, "kept");
  EXPECT_TRUE(CreateJournal());
  EXPECT_EQ(ReadFile(Paths().JournalPath), "kept");
}

TEST_F(JournalTest, CreateFailureShowsBox4025) {
  // A program directory that does not exist makes creation fail.
  SetProgramDirectory(dir.path() + "no/such/dir/");
  EXPECT_FALSE(CreateJournal());
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4025));
  EXPECT_EQ(services.desktop.boxes[0].icon, BoxIcon::Stop);
}

TEST_F(JournalTest, EntryLineFormat) {
  ASSERT_TRUE(CreateJournal());
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0301", "Telephony",
                   "/home/u/kalvo/050600203838.wav"));
  // Called and number are padded to 35 columns ("Office" plus 29 blanks, "0301" plus 31). The
  // service follows, and of the message path only its file name.
  std::string expected = Header() + "05.06.2000  20:38:38\tOffice" + std::string(29, ' ') +
                         "\t0301" + std::string(31, ' ') + "\tTelephony\t050600203838.wav\r\n";
  EXPECT_EQ(ReadFile(Paths().JournalPath), expected);
}

TEST_F(JournalTest, AppendWithoutJournalGoesToTheErrorLog) {
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0301", "Telephony"));
  EXPECT_NE(ErrorLog().find(String(4025)), std::string::npos);
  EXPECT_EQ(ReadFile(Paths().JournalPath), "");
}

// A disk that fills up in the middle of an entry: the half line is taken back, so the next
// entry does not join it, and the failure is in the error log.
TEST_F(JournalTest, AppendThatFailsPartWayLeavesNoHalfLine) {
  ASSERT_TRUE(CreateJournal());
  AppendNumbered(1);
  std::string before = ReadFile(Paths().JournalPath);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that passing the limit makes the write fail instead of ending the
  // process.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = before.size() + 20;  // room for 20 bytes of the next line only
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  AppendEntry(Call("05.06.2000", "21:00:00", "Office", "0309", "Telephony"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are restored before the checks, so later writes can grow the file again.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(Paths().JournalPath), before);
  EXPECT_NE(ErrorLog().find(String(4025)), std::string::npos);
  // Two more entries after the failed one. All three load as separate entries, so the cut line
  // left nothing that joined the next.
  AppendNumbered(2);
  settings.values.ReadLog = -1;
  EXPECT_EQ(Load().size(), 3u);
}

TEST_F(JournalTest, ReadLogChoosesTheNewestEntries) {
  struct Case {
    int readLog;
    int entries;
    int first;  // number of the first entry loaded, 0 for none
    int count;
  } cases[] = {
      {10, 0, 0, 0},   {10, 3, 1, 3},   {10, 25, 16, 10},
      {10, 10, 1, 10}, {-1, 25, 1, 25}, {1, 25, 25, 1},
  };
  // Example: ReadLog 10 with 25 entries loads entries 16 to 25 (25 - 10 + 1 is the first). With -1
  // every entry loads, and with 1 only the last.
  for (const Case& c : cases) {
    // Each case starts from a new journal.
    std::remove(Paths().JournalPath.c_str());
    ASSERT_TRUE(CreateJournal());
    AppendNumbered(c.entries);
    settings.values.ReadLog = c.readLog;
    std::vector<CallData> calls = Load();
    ASSERT_EQ(static_cast<int>(calls.size()), c.count) << c.readLog << " " << c.entries;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(std::string(calls[i].CallerNumber), Format("0301%d", c.first + i));
    }
  }
}

TEST_F(JournalTest, ReadLogZeroDoesNotCallTheConsumer) {
  ASSERT_TRUE(CreateJournal());
  AppendNumbered(2);
  // Zero asks for no entries.
  settings.values.ReadLog = 0;
  bool called = false;
  LoadJournalEntries(settings.values.ReadLog, settings.values.OwnCountryCode,
                     [&](const CallData&) { called = true; });
  EXPECT_FALSE(called);
}

TEST_F(JournalTest, LinesReadBackWithTrimmedFieldsAndNames) {
  ASSERT_TRUE(CreateJournal());
  // Each names line holds a number prefix, then the name, then further fields.
  WriteNames("030|Berlin|X|-||||\r\n0301|Mitte|X|-||||\r\n");
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "03012345", "Telephony", "m.wav"));
  AppendEntry(Call("05.06.2000", "20:38:39", "A called text of 35 characters....", "0401",
                   "unknown service"));
  // Appended by hand: a line without a message column, and a line with no TAB at all.
  WriteFile(Paths().JournalPath, ReadFile(Paths().JournalPath) +
                                     "06.06.2000  10:00:00\tHome\t0302\tFax G2/3\r\n" +
                                     "garbage\r\n");
  settings.values.ReadLog = -1;
  std::vector<CallData> calls = Load();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_STREQ(calls[0].Date, "05.06.2000");
  EXPECT_STREQ(calls[0].Time, "20:38:38");
  EXPECT_STREQ(calls[0].Called, "Office");
  EXPECT_STREQ(calls[0].CallerNumber, "03012345");
  EXPECT_STREQ(calls[0].CallerName, "Mitte");  // longest prefix
  EXPECT_STREQ(calls[0].Type, "Telephony");
  // The service text is mapped back to its CIP value: "Telephony" gives 16, and an unknown service
  // gives 29.
  EXPECT_STREQ(calls[0].CIPValue, "16");
  EXPECT_STREQ(calls[0].MessageFile, "m.wav");
  EXPECT_STREQ(calls[1].Called, "A called text of 35 characters....");
  EXPECT_STREQ(calls[1].CIPValue, "29");
  EXPECT_STREQ(calls[1].CallerName, "0401");  // unknown: the number
  // No TAB behind the service: no message file.
  EXPECT_STREQ(calls[2].Type, "Fax G2/3");
  EXPECT_STREQ(calls[2].MessageFile, "");
  EXPECT_STREQ(calls[2].CallerName, "Berlin");
  // A line without TABs still becomes an entry, with its whole text in Date.
  EXPECT_STREQ(calls[3].Date, "garbage");
  EXPECT_STREQ(calls[3].Called, "");
}

// A line longer than the line reader's 256-byte buffer is still one entry, read and
// rewritten whole (its pieces are never taken for entries of their own).
TEST_F(JournalTest, LinesLongerThanTheReaderBufferStayWhole) {
  ASSERT_TRUE(CreateJournal());
  // The 254-character file name pushes the line past 256 bytes.
  std::string message = std::string(250, 'm') + ".wav";
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0301", "Telephony", message.c_str()));
  AppendEntry(Call("05.06.2000", "20:38:39", "Office", "0302", "Telephony"));
  settings.values.ReadLog = -1;
  std::vector<CallData> calls = Load();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::string(calls[0].MessageFile), message);
  EXPECT_STREQ(calls[1].CallerNumber, "0302");
  std::string before = ReadFile(Paths().JournalPath);
  // Deleting the second entry returns 0 and leaves the file exactly up to where that entry began,
  // the long line included.
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "20:38:39", "", "", "")), 0);
  std::string expected = before.substr(0, before.rfind("05.06.2000  20:38:39"));
  EXPECT_EQ(ReadFile(Paths().JournalPath), expected);
}

TEST_F(JournalTest, DeleteRemovesEveryLineOfThatSecondAndItsMessageOnce) {
  ASSERT_TRUE(CreateJournal());
  // The message file lies in the program directory under the name the journal holds.
  WriteFile(dir.file("050600203838.wav"), "RIFF");
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0301", "Telephony", "050600203838.wav"));
  AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0302", "Telephony"));
  // Lines the deletion does not concern stay byte for byte: a hand-edited line, a blank
  // line, a line without CR, a called text longer than its column.
  const std::string others =
      "06.06.2000  10:00:00\t  Home  \t-0303\tFax G2/3\tx.wav\r\n"
      "\r\n"
      "07.06.2000  10:00:00\t" +
      std::string(80, 'C') + "\t0304\tTelephony\t\n";
  WriteFile(Paths().JournalPath, ReadFile(Paths().JournalPath) + others);
  // Date and time are the key: both 20:38:38 lines go, though only one names the message, and that
  // file is deleted.
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "20:38:38", "", "", "", "050600203838.wav")), 0);
  EXPECT_EQ(ReadFile(Paths().JournalPath), Header() + others);
  EXPECT_FALSE(std::ifstream(dir.file("050600203838.wav")).good());
  // A successful deletion shows no box.
  EXPECT_TRUE(services.desktop.boxes.empty());
}

// The message-file column of a line anyone may have written names the file to delete:
// only a name of the recorded-message form, inside the program directory, is deleted.
TEST_F(JournalTest, DeleteOnlyDeletesFilesOfTheMessageForm) {
  ASSERT_TRUE(CreateJournal());
  test::TempDir outside;
  WriteFile(outside.file("victim"), "keep");
  WriteFile(dir.file("other.wav"), "keep");
  WriteFile(dir.file("0506002038381.wav"), "keep");
  // "../" plus the last folder of the other temporary directory. For "/tmp/a/b/", rfind from size
  // - 2 finds the slash at 6, and the result is "../b/victim".
  const std::string relative =
      "../" + outside.path().substr(outside.path().rfind('/', outside.path().size() - 2) + 1) +
      "victim";
  const std::string names = Paths().NamesPath;
  WriteFile(names, "keep");
  // These files must survive every deletion.
  const std::string keptFiles[] = {outside.file("victim"), dir.file("other.wav"),
                                   dir.file("0506002038381.wav"), names};
  // Names outside the program directory, the program's own files, digit counts off by one, a
  // non-digit, and a trailing slash or a parent step.
  const std::string hostile[] = {
      relative,
      outside.file("victim"),
      "..",
      "kalvo32.NAM",
      "kalvo32.LOG",
      "other.wav",
      "0506002038381.wav",
      "05060020383.wav",
      "05060020383x.wav",
      "050600203838.wav/",
      "../050600203838.wav",
  };
  for (const std::string& name : hostile) {
    // A fresh entry each round, so each deletion has a line to remove and still succeeds.
    AppendEntry(Call("05.06.2000", "20:38:38", "Office", "0301", "Telephony"));
    EXPECT_EQ(DeleteEntry(Call("05.06.2000", "20:38:38", "", "", "", name.c_str())), 0) << name;
    EXPECT_FALSE(IsMessageFileName(name)) << name;
    for (const std::string& kept : keptFiles)
      EXPECT_EQ(ReadFile(kept), "keep") << name << " " << kept;
    EXPECT_TRUE(std::ifstream(Paths().JournalPath).good()) << name;
  }
  // The message form is twelve digits and ".wav", in either case.
  EXPECT_TRUE(IsMessageFileName("050600203838.wav"));
  EXPECT_TRUE(IsMessageFileName("050600203838.WAV"));
  EXPECT_FALSE(IsMessageFileName("050600203838.wa"));
  EXPECT_FALSE(IsMessageFileName("050600203838.wavx"));
  EXPECT_FALSE(IsPlainMessageFileName("a/b.wav"));
  EXPECT_FALSE(IsPlainMessageFileName("a\\b.wav"));
  EXPECT_FALSE(IsPlainMessageFileName(""));
}

// Values from outside (digits from the line, DDE values) hold whatever their sender put
// there. Whatever they hold, an entry is one line of six fields.
TEST_F(JournalTest, HostileValuesNeverForgeColumnsOrEntries) {
  ASSERT_TRUE(CreateJournal());
  struct Case {
    const char* number;
    const char* shown;  // as the journal holds it
  } const cases[] = {
      {"0301\t0302", "0301 0302"},
      {"0301|kalvo32.NAM", "0301 kalvo32.NAM"},
      {"1\n1.1.99  0:0\tX\tX\tX\tkalvo32.NAM", "1 1.1.99  0:0 X X X kalvo32.NAM"},
      {"\x1b]0;title\x07\x1b[2J", " ]0;title  [2J"},
      {"a\x7f\x01\x1f"
       "b",
       "a   b"},
  };
  for (const Case& c : cases) {
    // Each case starts from a journal holding only the header.
    ASSERT_TRUE(WriteFileAtomically(Paths().JournalPath, Header(), nullptr));
    // The called text and the message file hold control characters too; each of them becomes a
    // blank in the line.
    CallData call = Call("05.06.2000", "20:38:38", "Office\tX", c.number, "Telephony", "\n");
    AppendEntry(call);
    const std::string content = ReadFile(Paths().JournalPath);
    const std::string entry = content.substr(Header().size());
    // Every control character, DEL included, becomes one blank. The entry keeps its six fields on
    // one line and reads back as one entry with its service intact.
    EXPECT_EQ(entry,
              Format("05.06.2000  20:38:38\t%-35s\t%-35s\tTelephony\t \r\n", "Office X", c.shown))
        << c.number;
    settings.values.ReadLog = -1;
    std::vector<CallData> calls = Load();
    ASSERT_EQ(calls.size(), 1u) << c.number;
    EXPECT_STREQ(calls[0].Type, "Telephony");
  }
  // The same on the way in: a number is made safe before the call is handled at all.
  EXPECT_EQ(BlankControlCharacters("12\t3|4\r\n5\x1b"), "12 3 4  5 ");
}

TEST_F(JournalTest, FailedRewriteLeavesJournalAndMessageIntact) {
  ASSERT_TRUE(CreateJournal());
  WriteFile(dir.file("msg.wav"), "RIFF");
  AppendNumbered(30);
  AppendEntry(Call("05.06.2000", "21:00:00", "Office", "0301", "Telephony", "msg.wav"));
  std::string before = ReadFile(Paths().JournalPath);
  // The atomic write is made to fail after half the old file's bytes; the 31 entries put that
  // point well inside the file.
  SetAtomicWriteFailureAfter(static_cast<long>(before.size() / 2));
  // -1 reports the failure; the journal and the message file both stay as they were.
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "21:00:00", "", "", "", "msg.wav")), -1);
  EXPECT_EQ(ReadFile(Paths().JournalPath), before);
  EXPECT_EQ(ReadFile(dir.file("msg.wav")), "RIFF");
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4025));
  // Nothing is left beside the journal.
  int files = 0;
  // Any file with "tmp" in its name would be a leftover of the failed rewrite.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    files += e.path().filename().string().find("tmp") != std::string::npos;
  }
  EXPECT_EQ(files, 0);
}

// A journal the user made read-only stays as it is: the deletion fails as on a full disk.
TEST_F(JournalTest, ReadOnlyJournalIsNotRewritten) {
  ASSERT_TRUE(CreateJournal());
  WriteFile(dir.file("050600210000.wav"), "RIFF");
  AppendEntry(Call("05.06.2000", "21:00:00", "Office", "0301", "Telephony", "050600210000.wav"));
  const std::string before = ReadFile(Paths().JournalPath);
  // Mode 0444 makes the journal read-only.
  ASSERT_EQ(::chmod(Paths().JournalPath.c_str(), 0444), 0);
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "21:00:00", "", "", "", "050600210000.wav")), -1);
  EXPECT_EQ(ReadFile(Paths().JournalPath), before);
  EXPECT_EQ(ReadFile(dir.file("050600210000.wav")), "RIFF");
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4025));
}

TEST_F(JournalTest, DeleteWithoutJournalFails) {
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "21:00:00", "", "", "")), -1);
  // A journal of one line holds no entry to delete, so deletion fails and the file stays
  // unchanged.
  WriteFile(Paths().JournalPath, "only one line\r\n");
  EXPECT_EQ(DeleteEntry(Call("05.06.2000", "21:00:00", "", "", "")), -1);
  EXPECT_EQ(ReadFile(Paths().JournalPath), "only one line\r\n");
}

TEST_F(JournalTest, ClearAsksAndKeepsMessages) {
  ASSERT_TRUE(CreateJournal());
  AppendNumbered(3);
  WriteFile(dir.file("msg.wav"), "RIFF");
  // The fake desktop answers the first question with No.
  services.desktop.nextAnswers = {kIdNo};
  // Declined: the call returns false and the journal keeps its entries.
  EXPECT_FALSE(ClearJournal());
  EXPECT_NE(ReadFile(Paths().JournalPath), Header());
  EXPECT_TRUE(ClearJournal());
  // Clearing leaves only the header, and message files stay.
  EXPECT_EQ(ReadFile(Paths().JournalPath), Header());
  EXPECT_EQ(ReadFile(dir.file("msg.wav")), "RIFF");
  ASSERT_EQ(services.desktop.boxes.size(), 2u);
  // The first box is the question 4026 with Yes and No buttons.
  EXPECT_EQ(services.desktop.boxes[0].text, String(4026));
  EXPECT_EQ(services.desktop.boxes[0].buttons, BoxButtons::YesNo);
}

TEST_F(JournalTest, OpenInEditorAsksTheDesktopFirst) {
  OpenJournalInEditor();
  // The journal is opened once through the launcher, and no program is started.
  ASSERT_EQ(services.launcher.opened.size(), 1u);
  EXPECT_EQ(services.launcher.opened[0], Paths().JournalPath);
  EXPECT_TRUE(services.launcher.started.empty());
}

}  // namespace
}  // namespace kalvo
