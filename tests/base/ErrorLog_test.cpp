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
