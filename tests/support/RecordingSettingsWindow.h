// A settings window for tests: each member a function the test sets.
#pragma once

#include <functional>

#include "settings/Settings.h"

namespace kalvo::test {

// The window side of loading, as the tests watch it: an empty function does nothing.
class RecordingSettingsWindow final : public SettingsWindow {
 public:
  std::function<void()> updateCaptionAndButtons;
  std::function<void(bool)> enableControllerInfo;
  std::function<void()> resetAnswerButtons;
  std::function<void(int)> endProgram;

  void UpdateCaptionAndButtons() override {
    if (updateCaptionAndButtons) updateCaptionAndButtons();
  }
  void EnableControllerInfo(bool enabled) override {
    if (enableControllerInfo) enableControllerInfo(enabled);
  }
  void ResetAnswerButtons() override {
    if (resetAnswerButtons) resetAnswerButtons();
  }
  void EndProgram(int exitCode) override {
    if (endProgram) endProgram(exitCode);
  }
};

}  // namespace kalvo::test
