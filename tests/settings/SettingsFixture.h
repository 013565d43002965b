// A clean settings world in a temporary directory: the store file, the program directory
// (for the error log and "Beep.wav") and fake services, with the record and list reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsDetail.h"
#include "tests/support/Fakes.h"
#include "tests/support/RecordingSettingsWindow.h"
#include "tests/support/TempDir.h"

namespace kalvo::test {

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    SetProgramDirectory(dir.path());
    SetSettingsStorePath(storePath);
    window.endProgram = [this](int code) { endedWith = code; };
    record.window = &window;
  }
  ~SettingsTest() override {
    SetSettingsStorePath("");
    SetAtomicWriteFailureAfter(-1);
    SetMsnListAllocationLimit(-1);
  }

  // Adds values to the store (creating it).
  void Store(const std::function<void(SettingsStore&)>& fill) {
    SettingsStore store(storePath);
    ASSERT_EQ(store.Create(), 0);
    fill(store);
    ASSERT_EQ(store.Close(), 0);
  }
  void StoreDword(const std::string& name, std::uint32_t v) {
    Store([&](SettingsStore& s) { s.WriteDword(name, v); });
  }
  void StoreText(const std::string& name, const std::string& text) {
    Store([&](SettingsStore& s) { s.WriteString(name, text); });
  }

  bool HasValue(const std::string& name) {
    SettingsStore store(storePath);
    if (store.OpenForReading() != 0) return false;
    std::uint32_t v;
    char text[8];
    return store.ReadDword(name, &v) == 0 || store.ReadString(name, text, sizeof text) == 0;
  }
  std::uint32_t StoredDword(const std::string& name) {
    SettingsStore store(storePath);
    std::uint32_t v = 0xdeadbeef;
    if (store.OpenForReading() == 0) (void)store.ReadDword(name, &v);
    return v;
  }
  std::string StoredText(const std::string& name) {
    SettingsStore store(storePath);
    char text[1024] = "<missing>";
    if (store.OpenForReading() == 0) (void)store.ReadString(name, text, sizeof text);
    return text;
  }
  std::string ErrorLog() const { return ReadFile(Paths().ErrorLogPath); }

  TempDir dir;
  FakeServices services;
  std::string storePath = dir.file("config/Morvane Software/ISDN Kalvo.reg");
  int endedWith = -2;  // the exit code EndProgram was given
  RecordingSettingsWindow window;
  SettingsRecord record;  // a fresh record for every case
};

}  // namespace kalvo::test
