// "Start at login": the XDG autostart entry written and removed, its place and its Exec line.
#include "shell/Autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", dir_.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  test::TempDir dir_;
};

TEST_F(AutostartTest, WrittenWithTheProgramMinimizedThenRemoved) {
  const std::string path = dir_.file("config/autostart/kalvo32.desktop");
  EXPECT_EQ(AutostartEntryPath(), path);
  std::string error;
  ASSERT_TRUE(ApplyStartAtLogin(true, "/usr/bin/kalvo32", &error)) << error;
  const std::string text = test::ReadFile(path);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=/usr/bin/kalvo32 -m\n"), std::string::npos) << text;
  // Written again while on (another place of the program), removed when off; a second
  // removal finds nothing and is fine.
  ASSERT_TRUE(ApplyStartAtLogin(true, "/opt/k/bin/kalvo32", &error)) << error;
  EXPECT_NE(test::ReadFile(path).find("\nExec=/opt/k/bin/kalvo32 -m\n"), std::string::npos);
  ASSERT_TRUE(ApplyStartAtLogin(false, "/usr/bin/kalvo32", &error)) << error;
  struct stat st;
  EXPECT_NE(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(ApplyStartAtLogin(false, "/usr/bin/kalvo32", &error)) << error;
}

TEST_F(AutostartTest, PlaceFollowsXdgConfigHomeOnlyWhenAbsolute) {
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(AutostartEntryPath(), dir_.file("home/.config/autostart/kalvo32.desktop"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(AutostartEntryPath(), dir_.file("home/.config/autostart/kalvo32.desktop"));
  ::unsetenv("HOME");
  EXPECT_EQ(AutostartEntryPath(), "");
  std::string error;
  EXPECT_FALSE(ApplyStartAtLogin(true, "/usr/bin/kalvo32", &error));
  EXPECT_FALSE(error.empty());
}

// A program path with blanks, quotes, '$' or '%' stays one argument (desktop entry quoting
// and escaping on top of each other).
TEST_F(AutostartTest, ExecQuotesAPathThatNeedsIt) {
  struct Case {
    const char* executable;
    const char* exec;
  } const cases[] = {
      {"/usr/bin/kalvo32", "Exec=/usr/bin/kalvo32 -m"},
      {"/home/a b/kalvo32", "Exec=\"/home/a b/kalvo32\" -m"},
      {"/x/$HOME\"q/kalvo32", "Exec=\"/x/\\\\$HOME\\\\\"q/kalvo32\" -m"},
      {"/x/a\\b/kalvo32", "Exec=\"/x/a\\\\\\\\b/kalvo32\" -m"},
      {"/x/100%/kalvo32", "Exec=/x/100%%/kalvo32 -m"},
  };
  for (const Case& c : cases)
    EXPECT_NE(AutostartEntryText(c.executable).find(std::string("\n") + c.exec + "\n"),
              std::string::npos)
        << AutostartEntryText(c.executable);
}

// A file in the way of the directory: a clear failure, nothing else touched.
TEST_F(AutostartTest, UnwritablePlaceFailsWithItsReason) {
  test::WriteFile(dir_.file("config"), "a file, not a directory");
  std::string error;
  EXPECT_FALSE(ApplyStartAtLogin(true, "/usr/bin/kalvo32", &error));
  EXPECT_NE(error.find("kalvo32.desktop"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(dir_.file("config")), "a file, not a directory");
}

}  // namespace
}  // namespace kalvo
