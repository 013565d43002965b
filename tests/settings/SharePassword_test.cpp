// The share password is kept only as its key: set through StoreSharePassword, carried by
// every save, and a clear "SharePassword" of earlier versions replaced at load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ShareKey.h"
#include "platform/Text.h"
#include "tests/settings/SettingsFixture.h"

namespace kalvo::test {
namespace {

using SharePasswordTest = SettingsTest;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

TEST_F(SharePasswordTest, ClearPasswordOfAnOlderStoreBecomesItsKeyAtLoad) {
  StoreText("SharePassword", "s3cret");
  StoreDword("TimeToAnswer", 7);
  ASSERT_EQ(chmod(storePath.c_str(), 0644), 0);  // as earlier versions left it
  LoadSettings(record);
  const std::string key = DeriveShareKeyText("s3cret");
  EXPECT_STREQ(record.values.SharePasswordKey, key.c_str());
  // The file lost the clear value at once and is now private.
  const std::string file = ReadFile(storePath);
  EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
  EXPECT_FALSE(HasValue("SharePassword"));
  EXPECT_EQ(StoredText("SharePasswordKey"), key);
  EXPECT_EQ(StoredDword("TimeToAnswer"), 7u);
  EXPECT_EQ(ModeOf(storePath), 0600u);

  // Saved and loaded again, the key stays as it is.
  SaveSettings(record);
  record.values = Settings{};
  LoadSettings(record);
  EXPECT_STREQ(record.values.SharePasswordKey, key.c_str());
  EXPECT_EQ(ReadFile(storePath).find("\"SharePassword\""), std::string::npos);
}

TEST_F(SharePasswordTest, ClearPasswordThatCannotBeRewrittenIsStillUsedAsItsKey) {
  StoreText("SharePassword", "s3cret");
  SetAtomicWriteFailureAfter(0);
  LoadSettings(record);
  EXPECT_STREQ(record.values.SharePasswordKey, DeriveShareKeyText("s3cret").c_str());
  EXPECT_NE(ErrorLog().find("share password could not be replaced"), std::string::npos)
      << ErrorLog();
  // The next save that succeeds drops it.
  SetAtomicWriteFailureAfter(-1);
  SaveSettings(record);
  EXPECT_FALSE(HasValue("SharePassword"));
  EXPECT_EQ(StoredText("SharePasswordKey"), record.values.SharePasswordKey);
}

TEST_F(SharePasswordTest, SetAndClearWriteOnlyTheKey) {
  StoreText("SharePassword", "old");
  std::string error;
  ASSERT_TRUE(StoreSharePassword(record, "n3w pass", &error)) << error;
  EXPECT_EQ(StoredText("SharePasswordKey"), DeriveShareKeyText("n3w pass"));
  EXPECT_STREQ(record.values.SharePasswordKey, DeriveShareKeyText("n3w pass").c_str());
  EXPECT_FALSE(HasValue("SharePassword"));
  EXPECT_EQ(ModeOf(storePath), 0600u);

  ASSERT_TRUE(StoreSharePassword(record, "", &error)) << error;
  EXPECT_FALSE(HasValue("SharePasswordKey"));
  EXPECT_STREQ(record.values.SharePasswordKey, "");

  SetAtomicWriteFailureAfter(0);
  EXPECT_FALSE(StoreSharePassword(record, "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_STREQ(record.values.SharePasswordKey, "") << "memory follows the store only when written";
}

}  // namespace
}  // namespace kalvo::test
