/*
 * Checks the startup step that makes sure the names file and the journal exist, using the calls
 * fixture's sandboxed paths and fake desktop. A missing names file is created empty along with the
 * journal, and the step returns 1. A names file with a bad record gives 0 with one message, and
 * the journal is not created. A failing atomic write gives -2 and its own message.
 */
#include "shell/Startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/calls/CallsFixture.h"

namespace kalvo {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

using StartupCheck = test::CallsFixture;

TEST_F(StartupCheck, CreatesAMissingNamesFileAndTheJournal) {
  ASSERT_FALSE(Exists(Paths().NamesPath));
  EXPECT_EQ(CheckNamesFileAndJournal(), 1);
  EXPECT_EQ(test::ReadFile(Paths().NamesPath), "");
  EXPECT_TRUE(Exists(Paths().JournalPath));
  EXPECT_TRUE(services.desktop.boxes.empty());
}

TEST_F(StartupCheck, ADamagedNamesFileStopsBeforeTheJournal) {
  // The second record has an empty second field. The expected message formats 2 into text 4087
  // below text 4009.
  WriteNames("0301|Anna|X|-||||\r\n0302||X|-||||\r\n");
  EXPECT_EQ(CheckNamesFileAndJournal(), 0);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4009) + "\n" + Format(String(4087).c_str(), 2));
  EXPECT_FALSE(Exists(Paths().JournalPath));
}

TEST_F(StartupCheck, FailsWhenTheJournalCannotBeCreated) {
  WriteNames("0301|Anna|X\r\n");
  SetAtomicWriteFailureAfter(0);
  EXPECT_EQ(CheckNamesFileAndJournal(), -2);
  ASSERT_EQ(services.desktop.boxes.size(), 1u);
  EXPECT_EQ(services.desktop.boxes[0].text, String(4025));
  EXPECT_FALSE(Exists(Paths().JournalPath));
}

}  // namespace
}  // namespace kalvo
