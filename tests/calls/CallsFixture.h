// A program directory of its own, fake services, the English catalogue and fresh settings
// for the tests of the call handling.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/Language.h"
#include "names/NamesDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "settings/Settings.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"

namespace kalvo::test {

inline void LoadEnglishCatalogue() {
  if (const char* source = std::getenv("KALVO_SOURCE_DIR")) {
    SetLanguageDirectory(std::string(source) + "/resources/lang/");
  }
  std::string failure;
  LoadLanguageModule(1, &failure);
}

class CallsFixture : public ::testing::Test {
 protected:
  CallsFixture() {
    SetProgramDirectory(dir.path());
    LoadEnglishCatalogue();
    EXPECT_FALSE(String(4002).empty()) << "the English catalogue is not loaded";
    ResetNamesIndex();
    SetAtomicWriteFailureAfter(-1);
  }
  ~CallsFixture() override {
    SetAtomicWriteFailureAfter(-1);
    ResetNamesIndex();
  }

  std::string ErrorLog() const { return ReadFile(Paths().ErrorLogPath); }
  void WriteNames(const std::string& content) const { WriteFile(Paths().NamesPath, content); }

  FakeServices services;
  TempDir dir;
  SettingsRecord settings;  // a fresh record for every case
};

}  // namespace kalvo::test
