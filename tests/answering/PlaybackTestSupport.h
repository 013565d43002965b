// A message output for the playback tests: remembers the volume and what was played, and
// lets the test end the message or fail opening (no sound device).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "answering/Playback.h"

namespace kalvo::test {

class FakePlaybackOutput final : public PlaybackOutput {
 public:
  std::uint32_t Volume() const override { return volume; }
  void SetVolume(std::uint32_t v) override { volumes.push_back(volume = v); }
  bool Open(const std::string& path) override {
    opened.push_back(path);
    isOpen = openResult;
    return openResult;
  }
  bool Play(std::function<void()> end) override {
    onEnd = std::move(end);
    playing = playResult;
    return playResult;
  }
  void Close() override {
    ++closes;
    isOpen = playing = false;
  }
  // The message has played to its end.
  void Finish() {
    if (onEnd) onEnd();
  }

  std::uint32_t volume = 0x12345678;   // the volume before any playback
  std::vector<std::uint32_t> volumes;  // every volume set, in order
  std::vector<std::string> opened;
  bool openResult = true, playResult = true;
  bool isOpen = false, playing = false;
  int closes = 0;
  std::function<void()> onEnd;
};

}  // namespace kalvo::test
