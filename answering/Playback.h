// Playing a recorded message to the user at the configured volume, and the check that an
// announcement file picked in the settings is one the answering machine can send.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kalvo {

// ---- Playback

// Output volume of a percentage (KalvoVolume): v = percent x 655.35 truncated, for the left
// channel in the low 16 bits and the right channel in the high 16 bits.
std::uint32_t PlaybackVolume(int percent);

// The sound output a playback uses. On Linux the volume is that of the program's own
// message output stream; the desktop's mixer is never touched.
class PlaybackOutput {
 public:
  virtual ~PlaybackOutput() = default;
  virtual std::uint32_t Volume() const = 0;  // left low 16 bits, right high 16 bits
  virtual void SetVolume(std::uint32_t volume) = 0;
  // Opens the file for playing; false when it is missing, unplayable or there is no device.
  virtual bool Open(const std::string& path) = 0;
  // Plays the whole file from its start; `onEnd` runs (on the program thread) when it has
  // played to its end. false when it could not start.
  virtual bool Play(std::function<void()> onEnd) = 0;
  virtual void Close() = 0;
  // Pause and go on from where it paused; false when nothing is open.
  virtual bool Pause() { return false; }
  virtual bool Resume() { return false; }
  // Moves the play position to `ms` from the start (also while paused).
  virtual void Seek(std::int64_t ms) { (void)ms; }
  // The play position and the length of the open file in ms; 0 while not known.
  virtual std::int64_t PositionMs() const { return 0; }
  virtual std::int64_t DurationMs() const { return 0; }
};

// One run of the playback dialog: the volume is set when it opens and restored when it
// ends, whichever way it ends; End may be called more than once.
class PlaybackSession {
 public:
  // `volumePercent`: the KalvoVolume setting, the volume while a message plays.
  PlaybackSession(PlaybackOutput& output, int volumePercent)
      : output_(output), volumePercent_(volumePercent) {}
  ~PlaybackSession() { End(); }
  // Saves the current volume, sets KalvoVolume's, opens and plays `file`. Failures are not
  // shown: the dialog then stays open, silent, until the user closes it. `onEnd` runs when
  // the message has played to its end.
  void Start(const std::string& file, std::function<void()> onEnd);
  void End();
  bool playing() const { return opened_; }

  // Pause and resume: the volume stays set meanwhile. Nothing happens without an open file.
  void TogglePause();
  bool paused() const { return paused_; }
  void Seek(std::int64_t ms);
  std::int64_t PositionMs() const { return opened_ ? output_.PositionMs() : 0; }
  // The output's length of the file, else the one its WAV header gives (WaveDurationMs).
  std::int64_t DurationMs() const;

 private:
  int volumePercent_;
  PlaybackOutput& output_;
  std::uint32_t savedVolume_ = 0;
  bool started_ = false;
  bool opened_ = false;
  bool paused_ = false;
  std::int64_t headerDurationMs_ = 0;
};

// The length of a RIFF WAVE file from its header (data chunk size / bytes per second), in
// ms; 0 when the file is missing or its header does not say. Nothing is logged.
[[nodiscard]] std::int64_t WaveDurationMs(const std::string& path);

// "m:ss" of a time in ms (whole seconds, cut); "h:mm:ss" from an hour on.
[[nodiscard]] std::string PlaybackTimeText(std::int64_t ms);

// ---- Announcement file check

// Shows the part of `path` after its last '/' or '\' (the whole path when it has none).
void ShowFileName(const std::function<void(std::string_view)>& showInControl,
                  std::string_view path);

// Lets the user pick a WAV file (`pick` gets the current path and replaces it; false when
// cancelled) and keeps it only when the answering machine can send it. 0 when cancelled
// (nothing changes), 1 otherwise. A refused file empties `path` and the control and shows
// text 4042 with the path in a box captioned "ISDN Wave Check".
int PickAndCheckWave(const std::function<bool(std::string& path)>& pick,
                     const std::function<void(std::string_view)>& showInControl, char (&path)[260]);

}  // namespace kalvo
