/*
 * Tests a settings store kept as a registry-export text file. A SettingsStore is opened for
 * reading, opened for writing or created, then changed through WriteDword, WriteString and
 * DeleteValue, and Close writes the result by renaming a new file into place. ParseStoreFile is
 * also called directly to check which lines count as damaged and which values still survive.
 * Further tests cover the file's permissions, setting a damaged file aside before it is replaced,
 * refusing files that cannot be read, and choosing the path from environment variables.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/StoreFile.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The exact head Close writes: the REGEDIT4 line, a blank line and the key's section line, all
// ending in CRLF. Expected file texts are this head, then value lines, then one closing CRLF.
constexpr const char* kHead =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n";

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Passing -1 turns the injected write failure off. Resetting it after every test keeps a failing
  // test from making the writes of later tests fail.
  void TearDown() override { SetAtomicWriteFailureAfter(-1); }

  TempDir dir;
  test::FakeServices services;
  // The initialiser uses dir, so dir must stay declared above path. The subdirectory is not made
  // here; Create makes it.
  std::string path = dir.file("Morvane Software/ISDN Kalvo.reg");

  // Creates the store with a few values through the store itself.
  void Seed() {
    // Later tests rely on these two values: writing TimeToAnswer=7 again is a no-op, and "pc-anna"
    // is the string that gets cut at a read limit.
    SettingsStore store(path);
    ASSERT_EQ(store.Create(), 0);
    store.WriteDword("TimeToAnswer", 7);
    store.WriteString("DDE-Server", "pc-anna");
    ASSERT_EQ(store.Close(), 0);
  }

  // The names are sorted so the result can be compared with a fixed vector. It is used to show
  // that no temporary file is left beside the store.
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path() + "Morvane Software"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsStoreTest, WritesTheRegistryExportFormat) {
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  store.WriteDword("Minimize", 10);
  // Casting -1 gives 0xffffffff. Dwords are written as eight lowercase hex digits, so 10 becomes
  // 0000000a.
  store.WriteDword("ReadLog", static_cast<std::uint32_t>(-1));
  store.WriteString("CallPrgPar", "-n \"%N\" C:\\Temp");
  ASSERT_EQ(store.Close(), 0);
  // Values appear in the order written. Inside strings, quotes and backslashes gain a backslash,
  // so -n "%N" C:\Temp is stored with \" and \\.
  EXPECT_EQ(ReadFile(path), std::string(kHead) +
                                "\"Minimize\"=dword:0000000a\r\n"
                                "\"ReadLog\"=dword:ffffffff\r\n"
                                "\"CallPrgPar\"=\"-n \\\"%N\\\" C:\\\\Temp\"\r\n"
                                "\r\n");
}

TEST_F(SettingsStoreTest, DwordAndTextStayApart) {
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  store.WriteString("NumberOfMSN", "5");
  store.WriteDword("Language", 1);
  ASSERT_EQ(store.Close(), 0);

  ASSERT_EQ(store.OpenForReading(), 0);
  std::uint32_t number = 99;
  char text[16] = "x";
  // A value of the other type fails with -1 and leaves the output alone, so number keeps its 99.
  EXPECT_EQ(store.ReadDword("NumberOfMSN", &number), -1);
  EXPECT_EQ(number, 99u);
  EXPECT_EQ(store.ReadString("Language", text, sizeof text), -1);
  EXPECT_STREQ(text, "");  // cleared all the same
  EXPECT_EQ(store.ReadString("NumberOfMSN", text, sizeof text), 0);
  EXPECT_STREQ(text, "5");
  EXPECT_EQ(store.ReadDword("Language", &number), 0);
  EXPECT_EQ(number, 1u);
}

TEST_F(SettingsStoreTest, EscapesAndEightBitTextsRoundTrip) {
  const std::string texts[] = {
      "C:\\Programme\\Klicktel\\",  // trailing backslash
      "say \"hello\"",              // quotes
      "\\\"",                       // an escape sequence as data
      "M\xfc"
      "ller \xc4rger \xdf\x80",  // Windows-1252: ü Ä ß €
      "a|b|c",
      "",
  };
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  // The values are named T0 to T5, one per text.
  for (std::size_t i = 0; i < std::size(texts); ++i)
    store.WriteString("T" + std::to_string(i), texts[i]);
  ASSERT_EQ(store.Close(), 0);
  // Bytes above 0x7f are written raw, not escaped.
  EXPECT_NE(ReadFile(path).find("\"T3\"=\"M\xfcller"), std::string::npos);  // bytes as they are

  ASSERT_EQ(store.OpenForReading(), 0);
  EXPECT_TRUE(store.Problem().empty());
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    char buffer[260];
    ASSERT_EQ(store.ReadString("T" + std::to_string(i), buffer, sizeof buffer), 0) << i;
    EXPECT_EQ(std::string(buffer), texts[i]) << i;
  }
}

TEST_F(SettingsStoreTest, ReaderTakesAtMostItsLimitLessOne) {
  Seed();
  SettingsStore store(path);
  ASSERT_EQ(store.OpenForReading(), 0);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // A limit of 5 gives four characters plus the terminator: "pc-anna" becomes "pc-a". buffer[4]
  // holds the NUL and the 'x' filling shows buffer[5] untouched.
  ASSERT_EQ(store.ReadString("DDE-Server", buffer, 5), 0);
  EXPECT_STREQ(buffer, "pc-a");
  EXPECT_EQ(buffer[5], 'x');  // nothing beyond the limit touched
}

TEST_F(SettingsStoreTest, AcceptsLfLineEndsAndAnyCaseOfNames) {
  std::filesystem::create_directories(dir.path() + "Morvane Software");
  // LF line ends, a lowercase name, trailing spaces and the uppercase hex digit C (12) must all be
  // accepted.
  WriteFile(path,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\n"
            "\"timetoanswer\"=dword:0000000C  \n");
  SettingsStore store(path);
  ASSERT_EQ(store.OpenForReading(), 0);
  EXPECT_TRUE(store.Problem().empty());
  std::uint32_t v = 0;
  EXPECT_EQ(store.ReadDword("TimeToAnswer", &v), 0);
  EXPECT_EQ(v, 12u);
}

TEST_F(SettingsStoreTest, MissingFileIsNoKeyAndCreateMakesDirectoryAndFile) {
  SettingsStore store(path);
  // With no file, both opens fail, but Problem stays empty, which tells "no settings yet" apart
  // from a damaged or unreadable file.
  EXPECT_EQ(store.OpenForReading(), -1);
  EXPECT_EQ(store.OpenForWriting(), -1);
  EXPECT_TRUE(store.Problem().empty());  // simply no settings yet
  ASSERT_EQ(store.Create(), 0);
  ASSERT_EQ(store.Close(), 0);
  EXPECT_EQ(ReadFile(path), std::string(kHead) + "\r\n");
  // After Create and Close the file exists, so opening it for writing now succeeds.
  EXPECT_EQ(store.OpenForWriting(), 0);
}

TEST_F(SettingsStoreTest, DeleteValueAndUnchangedStoreIsNotRewritten) {
  Seed();
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    SettingsStore store(path);
    ASSERT_EQ(store.Create(), 0);
    // Writing the stored value again and failing to delete a missing name leave nothing changed,
    // so Close must not write.
    store.WriteDword("TimeToAnswer", 7);  // same value
    EXPECT_EQ(store.DeleteValue("NoSuchValue"), -1);
    ASSERT_EQ(store.Close(), 0);
  }
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a rewrite would have renamed a new file in

  SettingsStore store(path);
  ASSERT_EQ(store.OpenForWriting(), 0);
  // Deleting works with any case of the name.
  EXPECT_EQ(store.DeleteValue("timetoanswer"), 0);
  ASSERT_EQ(store.Close(), 0);
  ASSERT_EQ(store.OpenForReading(), 0);
  std::uint32_t v;
  EXPECT_EQ(store.ReadDword("TimeToAnswer", &v), -1);
  // A store opened for reading refuses writes with -1.
  EXPECT_EQ(store.WriteDword("X", 1), -1);  // read-only
}

// A full disk at every stage of the write: the old store survives whole.
TEST_F(SettingsStoreTest, FailedWriteLeavesOldFileIntact) {
  Seed();
  const std::string old = ReadFile(path);
  // The failure is placed at the first byte, inside the head, at exactly the old file's length and
  // further on. The 150-byte string makes the new file longer than 200 bytes, so every point falls
  // inside the write.
  for (long failAfter : {0L, 1L, 20L, static_cast<long>(old.size()), 200L}) {
    SCOPED_TRACE(failAfter);
    SetAtomicWriteFailureAfter(failAfter);
    SettingsStore store(path);
    ASSERT_EQ(store.Create(), 0);
    store.WriteDword("TimeToAnswer", 9);
    store.WriteString("Beep", std::string(150, 'b'));
    EXPECT_EQ(store.Close(), -1);
    EXPECT_NE(store.Error().find("No space left"), std::string::npos) << store.Error();
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FilesInDir(), std::vector<std::string>{"ISDN Kalvo.reg"});  // no temporary left
  }
}

// Each of these lines is damaged; the sound values around it are still read.
TEST_F(SettingsStoreTest, DamagedLinesAreSkippedAndCounted) {
  const char* damaged[] = {
      "\"Beep\"=\"no closing quote",
      "\"Beep\"=\"bad \\escape\"",
      "\"Beep\"=dword:123456789",  // nine digits
      "\"Beep\"=dword:12g4",
      "\"Beep\"=\"x\" trailing",
      "Beep=\"unquoted name\"",
      "\"\"=\"empty name\"",
      "garbage \x01\xff",
      "[HKEY_CURRENT_USER\\Software\\Other]",
      "\"Beep\"=hex:0",
      "\"Beep\"=hex:00,",
      "\"Beep\"=hex(2:00",
  };
  for (const char* line : damaged) {
    SCOPED_TRACE(line);
    std::string text =
        std::string(kHead) + "\"A\"=dword:00000001\r\n" + line + "\r\n\"B\"=\"two\"\r\n";
    // After another key's section, "B" belongs to that key: not ours, damaged too.
    const bool otherKey = line[0] == '[';
    StoreFileContent content = ParseStoreFile(text);
    EXPECT_TRUE(content.hasKey);
    EXPECT_EQ(content.damagedLines, otherKey ? 2 : 1);
    EXPECT_EQ(content.firstDamagedLine, 5);
    ASSERT_EQ(content.values.size(), otherKey ? 1u : 2u);
    EXPECT_EQ(content.values[0].dword, 1u);
  }
}

TEST_F(SettingsStoreTest, LostHeaderOrEmptyFileIsDamaged) {
  // A missing REGEDIT4 line counts as one damaged line, yet the key and its value are still read.
  StoreFileContent noHeader = ParseStoreFile(
      "[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n\"A\"=dword:00000002\r\n");
  EXPECT_TRUE(noHeader.hasKey);
  EXPECT_EQ(noHeader.damagedLines, 1);
  ASSERT_EQ(noHeader.values.size(), 1u);

  StoreFileContent empty = ParseStoreFile("");
  EXPECT_FALSE(empty.hasKey);
  // An empty file has no key and reports itself as damaged.
  EXPECT_TRUE(empty.damaged());

  // A value before any section belongs to no key.
  StoreFileContent orphan = ParseStoreFile("REGEDIT4\r\n\"A\"=dword:00000002\r\n");
  EXPECT_FALSE(orphan.hasKey);
  EXPECT_EQ(orphan.damagedLines, 1);
}

TEST_F(SettingsStoreTest, EveryPrefixOfAFileParsesWithoutReadingPastIt) {
  std::string text = std::string(kHead) +
                     "\"A\"=dword:0000000a\r\n\"B\"=\"x\\\\y\\\"z\"\r\n\"C\"=hex(7):41,00\r\n";
  // The loop runs n up to the full size, so the text is cut everywhere: inside names, escapes, the
  // dword digits and the hex list.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string prefix = text.substr(0, n);  // own allocation: ASan sees an overrun
    StoreFileContent content = ParseStoreFile(prefix);
    EXPECT_LE(content.values.size(), 3u);
  }
}

TEST_F(SettingsStoreTest, DamagedFileIsKeptAsideBeforeItIsReplaced) {
  std::filesystem::create_directories(dir.path() + "Morvane Software");
  const std::string original = std::string(kHead) +
                               "\"MaxAnswerTime\"=dword:00000078\r\n"
                               "\"Beep\"=\"half a line\r\n"
                               "\"Absage\"=\"bye.wav\"\r\n";
  WriteFile(path, original);

  SettingsStore store(path);
  ASSERT_EQ(store.OpenForReading(), 0);
  EXPECT_NE(store.Problem().find("has 1 damaged line(s), the first is line 5"), std::string::npos)
      << store.Problem();
  std::uint32_t v = 0;
  EXPECT_EQ(store.ReadDword("MaxAnswerTime", &v), 0);
  EXPECT_EQ(v, 120u);
  ASSERT_EQ(store.Close(), 0);
  // Opening for reading and closing neither rewrites the file nor sets it aside.
  EXPECT_EQ(ReadFile(path), original);  // reading alone changes nothing

  // Creating over a damaged file first copies the original to path plus ".damaged-" and a
  // timestamp, then writes the sound values together with the new one.
  ASSERT_EQ(store.Create(), 0);
  store.WriteDword("TimeToAnswer", 5);
  ASSERT_EQ(store.Close(), 0);
  // 5 June 2000 20:38:29 on the manual clock, TZ=UTC.
  const std::string aside = path + ".damaged-20000605-203829";
  EXPECT_EQ(store.KeptAside(), aside);
  EXPECT_EQ(ReadFile(aside), original);

  ASSERT_EQ(store.OpenForReading(), 0);
  EXPECT_TRUE(store.Problem().empty());
  char text[260];
  EXPECT_EQ(store.ReadString("Absage", text, sizeof text), 0);
  EXPECT_STREQ(text, "bye.wav");
  EXPECT_EQ(store.ReadDword("MaxAnswerTime", &v), 0);
  ASSERT_EQ(store.Close(), 0);

  // A second damaged file in the same second does not overwrite the first one kept.
  WriteFile(path, original);
  // The clock has not moved, so the same name would be chosen again; the store adds "-2" instead
  // of overwriting the first copy.
  ASSERT_EQ(store.Create(), 0);
  store.WriteDword("TimeToAnswer", 6);
  ASSERT_EQ(store.Close(), 0);
  EXPECT_EQ(store.KeptAside(), aside + "-2");
}

// The store holds the share's key: it is written private to the user, whatever mode the
// file had and whatever the umask; a mode that is stricter still stays.
TEST_F(SettingsStoreTest, FileIsWrittenPrivateToTheUser) {
  // Under umask 022 a plain new file would be 0644, so 0600 shows the store sets the mode itself.
  const mode_t oldMask = umask(022);
  auto modeOf = [](const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  Seed();
  EXPECT_EQ(modeOf(path), 0600u) << "a new file";
  struct {
    unsigned before, after;
  } const cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600}, {0600, 0600}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    SettingsStore store(path);
    ASSERT_EQ(store.Create(), 0);
    // Writing c.before as the value changes the store on every pass. An unchanged store is not
    // rewritten, and without a rewrite the mode would not be tested.
    store.WriteDword("TimeToAnswer", c.before);
    ASSERT_EQ(store.Close(), 0) << store.Error();
    EXPECT_EQ(modeOf(path), c.after) << std::oct << c.before;
  }
  // A damaged file kept aside holds the same values.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  WriteFile(path, std::string(kHead) + "\"Beep\"=\"half a line\r\n");
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  store.WriteDword("TimeToAnswer", 1);
  ASSERT_EQ(store.Close(), 0);
  // The copy set aside is also 0600, even though the damaged file was 0644.
  EXPECT_EQ(modeOf(store.KeptAside()), 0600u);
  umask(oldMask);
}

TEST_F(SettingsStoreTest, DamagedFileIsNotReplacedWhenItCannotBeKept) {
  std::filesystem::create_directories(dir.path() + "Morvane Software");
  const std::string original = std::string(kHead) + "broken\r\n";
  WriteFile(path, original);
  // Failing at the first byte makes copying the damaged file aside fail, so Close gives up before
  // replacing it and KeptAside stays empty.
  SetAtomicWriteFailureAfter(0);
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  store.WriteDword("TimeToAnswer", 5);
  EXPECT_EQ(store.Close(), -1);
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_TRUE(store.KeptAside().empty());
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeverReplaced) {
  // A directory in the file's place cannot be read, even by root.
  std::filesystem::create_directories(path);
  SettingsStore store(path);
  EXPECT_EQ(store.OpenForReading(), -1);
  EXPECT_NE(store.Problem().find("cannot read"), std::string::npos);
  // Create refuses a file it could not read, so a file whose contents are unknown is never
  // overwritten.
  EXPECT_EQ(store.Create(), -1);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(SettingsStoreTest, FileWithoutReadPermissionIsNeverReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Seed();
  SettingsStore store(path);
  const std::string old = ReadFile(path);
  chmod(path.c_str(), 0);
  EXPECT_EQ(store.OpenForReading(), -1);
  EXPECT_FALSE(store.Problem().empty());
  EXPECT_EQ(store.Create(), -1);
  chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadFile(path), old);
}

TEST_F(SettingsStoreTest, OtherRegistryTypesSurviveARewrite) {
  std::filesystem::create_directories(dir.path() + "Morvane Software");
  // A value of another type is reported as neither a dword nor a string. It is kept word for word
  // in the rewrite, ahead of the new value.
  WriteFile(path, std::string(kHead) + "\"Blob\"=hex(7):41,00,00\r\n");
  SettingsStore store(path);
  ASSERT_EQ(store.Create(), 0);
  std::uint32_t v;
  char text[8];
  EXPECT_EQ(store.ReadDword("Blob", &v), -1);
  EXPECT_EQ(store.ReadString("Blob", text, sizeof text), -1);
  store.WriteDword("A", 1);
  ASSERT_EQ(store.Close(), 0);
  EXPECT_EQ(ReadFile(path),
            std::string(kHead) + "\"Blob\"=hex(7):41,00,00\r\n\"A\"=dword:00000001\r\n\r\n");
}

TEST_F(SettingsStoreTest, PathFollowsXdgConfigHomeUnlessSet) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::string restore = saved ? saved : "";
  const char* savedHome = std::getenv("HOME");
  std::string restoreHome = savedHome ? savedHome : "";
  // XDG_CONFIG_HOME is used first, then HOME plus .config. An explicit path set with
  // SetSettingsStorePath wins over both; the call with an empty path is how this test drops it
  // again.
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(SettingsStorePath(), "/tmp/cfg/Morvane Software/ISDN Kalvo.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/anna", 1);
  EXPECT_EQ(SettingsStorePath(), "/home/anna/.config/Morvane Software/ISDN Kalvo.reg");
  SetSettingsStorePath("/elsewhere/k.reg");
  EXPECT_EQ(SettingsStorePath(), "/elsewhere/k.reg");
  SetSettingsStorePath("");
  if (saved) setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  if (savedHome) setenv("HOME", restoreHome.c_str(), 1);
}

}  // namespace
}  // namespace kalvo
