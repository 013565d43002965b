/*
 * Checks WriteFileAtomically and RemoveStaleTemporaryFiles inside a temporary directory. A
 * successful write replaces the contents but keeps the file's permission bits. Writing through a
 * symbolic link leaves the link in place and changes its target. A write made to fail with
 * SetAtomicWriteFailureAfter, or refused because the file is read-only, returns false with an
 * error text. The old contents survive and no extra file is left in the directory. Temporary files
 * are removed only when their names match the watched file's name, ".tmp-" and six characters.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(AtomicFile, ReplacesTheFileAndKeepsItsPermissions) {
  TempDir dir;
  std::string path = dir.file("journal");
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "new content", &error)) << error;
  EXPECT_EQ(ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared, so file-type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  std::string path = dir.file("names");
  WriteFile(path, "old");
  SetAtomicWriteFailureAfter(3);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(path, "much longer new content", &error));
  // The injected failure is switched off again with -1 so later writes in the same process
  // succeed.
  SetAtomicWriteFailureAfter(-1);
  // The error text names the file, so the caller can report which file could not be written.
  EXPECT_NE(error.find(path), std::string::npos);
  EXPECT_EQ(ReadFile(path), "old");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // Only "names" remains, so the partly written temporary file was removed.
  EXPECT_EQ(files, 1);
}

TEST(AtomicFile, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  TempDir dir;
  std::string target = dir.file("real.reg");
  std::string link = dir.file("link.reg");
  WriteFile(target, "old");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(link, "new", &error)) << error;
  struct stat st {};
  // lstat looks at the link itself rather than its target, which shows the link was not replaced
  // by a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "new");
}

// The user made the file read-only: it is not replaced, even where the directory would
// allow the rename (and even for the superuser).
TEST(AtomicFile, ReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.file("kalvo32.LOG");
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(path, "new", &error));
  // The system's error text is carried into the error string.
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A rewrite killed half-way leaves its temporary file; the next start removes exactly
// those of the file it is asked about.
TEST(AtomicFile, StaleTemporaryFilesOfARewriteAreRemoved) {
  TempDir dir;
  const std::string path = dir.file("kalvo32.LOG");
  WriteFile(path, "journal");
  for (const char* name : {"kalvo32.LOG.tmp-a1B2c3", "kalvo32.LOG.tmp-zzzzzz"})
    WriteFile(dir.file(name), "stale");
  // Each of these differs from the removed pattern in one way: another base name, a suffix of five
  // or seven characters instead of six, or an extra leading character.
  const char* kept[] = {"kalvo32.NAM.tmp-a1B2c3", "kalvo32.LOG.tmp-short",
                        "kalvo32.LOG.tmp-toolong1", "xkalvo32.LOG.tmp-a1B2c3"};
  for (const char* name : kept) WriteFile(dir.file(name), "other");
  RemoveStaleTemporaryFiles(path);
  EXPECT_EQ(ReadFile(path), "journal");
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_NE(e.path().filename(), "kalvo32.LOG.tmp-a1B2c3");
    EXPECT_NE(e.path().filename(), "kalvo32.LOG.tmp-zzzzzz");
  }
  // One journal plus the four kept names, so five entries.
  EXPECT_EQ(files, 1 + std::size(kept));
}

}  // namespace
}  // namespace kalvo
