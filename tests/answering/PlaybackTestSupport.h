// A message output for the playback tests: remembers the volume and what was played, and
// lets the test end the message or fail opening (no sound device).
#pragma once

#include <cstdint>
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
    isOpen = playing = paused = false;
  }
  bool Pause() override {
    if (!isOpen) return false;
    paused = true;
    return true;
  }
  bool Resume() override {
    if (!isOpen) return false;
    paused = false;
    return true;
  }
  void Seek(std::int64_t ms) override { seeks.push_back(position = ms); }
  std::int64_t PositionMs() const override { return position; }
  std::int64_t DurationMs() const override { return duration; }
  // The message has played to its end.
  void Finish() {
    if (onEnd) onEnd();
  }

  std::uint32_t volume = 0x12345678;   // the volume before any playback
  std::vector<std::uint32_t> volumes;  // every volume set, in order
  std::vector<std::string> opened;
  bool openResult = true, playResult = true;
  bool isOpen = false, playing = false, paused = false;
  int closes = 0;
  std::int64_t position = 0, duration = 0;  // ms; duration 0: the output does not know it
  std::vector<std::int64_t> seeks;
  std::function<void()> onEnd;
};

}  // namespace kalvo::test
