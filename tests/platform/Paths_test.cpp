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

// Where the program keeps its files: KALVO_HOME first, beside the binary only in a build
// tree, else the user's data directory; an installed program never writes beside itself.
TEST(ProgramDirectory, KalvoHomeThenBuildTreeThenTheUsersDataDirectory) {
  struct Case {
    const char* kalvoHome;
    bool buildTreeAndWritable;
    const char* xdgData;
    const char* home;
    const char* expected;
  } const cases[] = {
      {"/k", true, "/data", "/home/u", "/k"},
      {"", true, "/data", "/home/u", "/build/bin/"},
      {"", false, "/data", "/home/u", "/data/kalvo32"},
      {"", false, "", "/home/u", "/home/u/.local/share/kalvo32"},
      {"", false, "relative/data", "/home/u", "/home/u/.local/share/kalvo32"},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseProgramDirectory(c.kalvoHome, "/build/bin/", c.buildTreeAndWritable, c.xdgData,
                                     c.home),
              c.expected)
        << c.kalvoHome << " " << c.buildTreeAndWritable << " " << c.xdgData;
}

// A build tree is bin/ below a CMakeCache.txt; an installed layout finds its catalogues
// and helpers through the install directories, a build tree beside the executable.
TEST(ProgramDirectory, BuildTreeAndInstalledLayouts) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("build").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("build/bin").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("build/bin/lang").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("usr").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("usr/bin").c_str(), 0700), 0);
  test::WriteFile(dir.file("build/CMakeCache.txt"), "");
  const std::string build = dir.file("build/bin/");
  const std::string installed = dir.file("usr/bin/");
  EXPECT_TRUE(IsBuildTreeDirectory(build));
  EXPECT_FALSE(IsBuildTreeDirectory(installed));
  EXPECT_EQ(ResourceDirectoryFor(build), build);
  EXPECT_EQ(ResourceDirectoryFor(installed), dir.file("usr/share/kalvo32/"));
  EXPECT_EQ(InstalledHelperDirectoryFor(installed), dir.file("usr/libexec/kalvo32/"));
}

// The whole resolution for this test program, which runs from the build tree: KALVO_HOME
// wins; without it the build tree's bin/ directory, never the data directory.
TEST(ProgramDirectory, ResolvedForARunFromTheBuildTree) {
  test::TempDir dir;
  ::setenv("KALVO_HOME", dir.file("home-of-kalvo").c_str(), 1);
  std::string error;
  ASSERT_TRUE(ResolveProgramPaths(&error)) << error;
  EXPECT_EQ(Paths().ProgramDirectory, dir.file("home-of-kalvo/"));
  EXPECT_EQ(Paths().JournalPath, dir.file("home-of-kalvo/kalvo32.LOG"));
  ::unsetenv("KALVO_HOME");
  ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  ASSERT_TRUE(ResolveProgramPaths(&error)) << error;
  if (IsBuildTreeDirectory(ExecutableDirectory()))
    EXPECT_EQ(Paths().ProgramDirectory, ExecutableDirectory());
  else
    EXPECT_EQ(Paths().ProgramDirectory, dir.file("data/kalvo32/"));
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace kalvo
