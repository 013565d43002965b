// Claims of application ids among exchanges: each id is held by one exchange at a time,
// and only while that exchange lives.
#include "tools/kalvo-line/ApplIdClaims.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/TempDir.h"

namespace kalvo::line {
namespace {

TEST(ApplIdClaims, AnIdIsHeldByOneExchangeUntilItDropsItOrEnds) {
  test::TempDir dir;
  const std::string path = dir.path() + "/claims";
  ApplIdClaims first(path);
  auto second = std::make_unique<ApplIdClaims>(path);
  ASSERT_TRUE(first.Open(nullptr));
  ASSERT_TRUE(second->Open(nullptr));

  EXPECT_TRUE(first.Claim(17));
  EXPECT_TRUE(first.Claim(17));  // claiming again what it holds
  EXPECT_FALSE(second->Claim(17));
  EXPECT_TRUE(second->Claim(18));
  EXPECT_FALSE(first.Claim(18));

  first.Drop(17);
  EXPECT_TRUE(second->Claim(17));
  // An exchange that ends gives up everything it held.
  second.reset();
  EXPECT_TRUE(first.Claim(17));
  EXPECT_TRUE(first.Claim(18));
}

TEST(ApplIdClaims, WithoutItsFileIdsAreHandedOutUnclaimed) {
  test::TempDir dir;
  ApplIdClaims claims(dir.path() + "/missing/claims");
  std::string error;
  EXPECT_FALSE(claims.Open(&error));
  EXPECT_NE(error.find("missing/claims"), std::string::npos) << error;
  EXPECT_TRUE(claims.Claim(5));
}

}  // namespace
}  // namespace kalvo::line
