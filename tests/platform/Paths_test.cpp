// The user's runtime directory: $XDG_RUNTIME_DIR only when it is usable, else the private
// fallback; a directory that is not the user's own with mode 0700 is refused.
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

TEST(RuntimeDirectory, UnusableXdgRuntimeDirFallsBackToThePrivateTmpDirectory) {
  test::TempDir dir;
  const std::string usable = dir.file("usable");
  const std::string open = dir.file("open");
  const std::string file = dir.file("file");
  ASSERT_EQ(::mkdir(usable.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  test::WriteFile(file, "");
  struct Case {
    std::string xdg;
    std::string expected;
  } const cases[] = {
      {usable, usable},
      {usable + "/", usable},
      {dir.file("missing"), FallbackRuntimeDirectory()},
      {open, FallbackRuntimeDirectory()},
      {file, FallbackRuntimeDirectory()},
      {"relative/dir", FallbackRuntimeDirectory()},
  };
  for (const Case& c : cases) {
    ::setenv("XDG_RUNTIME_DIR", c.xdg.c_str(), 1);
    std::string error;
    EXPECT_EQ(UserRuntimeDirectory(&error), c.expected) << c.xdg << ": " << error;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(RuntimeDirectory, DirectoryOfAnotherUserOrOpenToOthersIsRefused) {
  test::TempDir dir;
  const std::string open = dir.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0711), 0);
  std::string error;
  EXPECT_FALSE(MakePrivateDirectory(open, &error));
  EXPECT_NE(error.find("not a private directory"), std::string::npos) << error;
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(dir.path().c_str(), link.c_str()), 0);
  EXPECT_FALSE(MakePrivateDirectory(link, &error));
  if (::geteuid() == 0) {
    // Made first by another user, with the right mode.
    const std::string foreign = dir.file("foreign");
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakePrivateDirectory(foreign, &error));
  }
  EXPECT_TRUE(MakePrivateDirectory(dir.file("new"), &error)) << error;
}

}  // namespace
}  // namespace kalvo
