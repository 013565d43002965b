// The error log: exact bytes of the entries, the 255-character cut, and a log held by
// another program.
#include "base/ErrorLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/Language.h"
#include "platform/Paths.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramDirectory(dir.path()); }

  test::TempDir dir;
  test::FakeServices services;  // the clock stands at 5 June 2000 20:38:29 UTC
};

TEST_F(ErrorLogTest, TwoEntriesGiveTheExactBytes) {
  WriteErrorLog("Error: CAPI_GET_CMSG returns Info = %04X in function Handle_CAPI_Msg", 0x1102);
  WriteErrorLog("second %s", "entry\n");
  EXPECT_EQ(
      "\n05.06.2000  20:38:29  Error: CAPI_GET_CMSG returns Info = 1102 in function "
      "Handle_CAPI_Msg"
      "\n05.06.2000  20:38:29  second entry\n",
      test::ReadFile(dir.file("kalvo32.ERR")));
  EXPECT_EQ("KALVO32.ERR", services.desktop.status[3]);
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(ErrorLogTest, AppendsToAnExistingLogAndCutsAt255) {
  test::WriteFile(dir.file("kalvo32.ERR"), "\nold");
  std::string longText(300, 'x');
  WriteErrorLog("%s", longText.c_str());
  EXPECT_EQ("\nold\n05.06.2000  20:38:29  " + std::string(255, 'x'),
            test::ReadFile(dir.file("kalvo32.ERR")));
}

TEST_F(ErrorLogTest, LogHeldByAnotherProgramGivesTheBoxAndLeavesTheStatusBar) {
  std::string source = std::getenv("KALVO_SOURCE_DIR") ? std::getenv("KALVO_SOURCE_DIR") : ".";
  SetLanguageDirectory(source + "/resources/lang/");
  std::string failure;
  ASSERT_TRUE(LoadLanguageModule(1, &failure)) << failure;

  test::WriteFile(dir.file("kalvo32.ERR"), "\nkept");
  int holder = ::open(dir.file("kalvo32.ERR").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));

  WriteErrorLog("lost %d", 1);
  WriteErrorLog("lost %d", 2);
  ::close(holder);

  ASSERT_EQ(2u, services.desktop.boxes.size());
  std::string expected = String(4001);
  ASSERT_NE(std::string::npos, expected.find("%s"));
  expected.replace(expected.find("%s"), 2, dir.file("kalvo32.ERR"));
  EXPECT_EQ(expected, services.desktop.boxes[0].text);
  EXPECT_EQ("ISDN Kalvo32", services.desktop.boxes[0].caption);
  EXPECT_EQ(BoxIcon::Stop, services.desktop.boxes[0].icon);
  EXPECT_TRUE(services.desktop.statusHistory.empty());
  EXPECT_EQ("\nkept", test::ReadFile(dir.file("kalvo32.ERR")));
  FreeLanguageModule();
}

// A flood of one message is one entry and one count, at most one of each a minute.
TEST_F(ErrorLogTest, BurstOfOneMessageIsOneEntryAndItsCount) {
  for (int i = 0; i < 3175; ++i) {
    WriteErrorLog("no free slot");
    services.clock.AdvanceMs(5);
  }
  WriteErrorLog("other");
  WriteErrorLog("no free slot");
  services.clock.AdvanceMs(60 * 1000);
  WriteErrorLog("no free slot");
  WriteErrorLog("no free slot");
  WriteErrorLog("last");
  EXPECT_EQ(
      "\n05.06.2000  20:38:29  no free slot"
      "\n05.06.2000  20:38:44  no free slot ... repeated 3174 times"
      "\n05.06.2000  20:38:44  other"
      "\n05.06.2000  20:38:44  no free slot"
      "\n05.06.2000  20:39:44  no free slot"
      "\n05.06.2000  20:39:44  no free slot ... repeated 1 times"
      "\n05.06.2000  20:39:44  last",
      test::ReadFile(dir.file("kalvo32.ERR")));
  // A burst still going when the program ends keeps its count.
  WriteErrorLog("last");
  WriteErrorLog("last");
  FlushErrorLogRepeats();
  FlushErrorLogRepeats();
  EXPECT_NE(test::ReadFile(dir.file("kalvo32.ERR"))
                .find("\n05.06.2000  20:39:44  last ... repeated 2 times"),
            std::string::npos);
}

// A full disk: the entry is not lost silently and the status bar does not point at a log
// that lacks it. /dev/full fails every write with ENOSPC.
TEST_F(ErrorLogTest, FullDiskSendsTheEntryToStderrAndSaysSoInTheStatusBar) {
  ASSERT_EQ(0, ::symlink("/dev/full", dir.file("kalvo32.ERR").c_str()));
  ::testing::internal::CaptureStderr();
  WriteErrorLog("lost on disk %d", 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("05.06.2000  20:38:29  lost on disk 1")) << err;
  EXPECT_EQ(kErrorLogFullText, services.desktop.status[3]);
  EXPECT_TRUE(services.desktop.boxes.empty());
}

// Standard error (the journal under systemd) gets every entry as one UTF-8 line, the
// repeat count included; the file keeps its Windows-1252 bytes and its own form.
TEST_F(ErrorLogTest, EveryEntryIsMirroredToStderrAsOneUtf8Line) {
  ::testing::internal::CaptureStderr();
  WriteErrorLog("Gr\xFC\xDF %s", "two\nlines");
  WriteErrorLog("again");
  WriteErrorLog("again");
  WriteErrorLog("other");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      "kalvo32: Gr\xC3\xBC\xC3\x9F two lines\n"
      "kalvo32: again\n"
      "kalvo32: again ... repeated 1 times\n"
      "kalvo32: other\n",
      err);
  EXPECT_EQ(0u, test::ReadFile(dir.file("kalvo32.ERR"))
                    .find("\n05.06.2000  20:38:29  Gr\xFC\xDF two\nlines"));
}

TEST_F(ErrorLogTest, SystemErrorShowsErrnoTextWithLineAndFile) {
  errno = ENOENT;
  ShowSystemError(123, "ListView");
  ASSERT_EQ(1u, services.desktop.boxes.size());
  EXPECT_EQ("No such file or directory", services.desktop.boxes[0].text);
  EXPECT_EQ("Generic, Line=123, File=ListView", services.desktop.boxes[0].caption);
  EXPECT_EQ(BoxIcon::Exclamation, services.desktop.boxes[0].icon);
}

}  // namespace
}  // namespace kalvo
