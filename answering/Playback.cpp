/*
 * Wraps a PlaybackOutput in a session that puts the KalvoVolume level in place on the first Start
 * and restores the saved level in End. Seeks are clamped to the known length, and the length falls
 * back to the WAV header's when the output reports none. It also formats play times and checks a
 * picked announcement file by letting WaveReader open it.
 */
#include "answering/Playback.h"

#include <cstdio>
#include <cstring>

#include "answering/AnsweringMachine.h"
#include "answering/Wave.h"
#include "base/Language.h"
#include "calls/CallData.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

std::uint32_t PlaybackVolume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // percent x 655.35 in integers: exact, no rounding of a binary fraction.
  const std::uint32_t v = static_cast<std::uint32_t>(percent) * 65535u / 100u;
  // Both channels get the same level: 50 percent gives v = 32767, so 0x7FFF7FFF.
  return v | (v << 16);
}

void PlaybackSession::Start(const std::string& file, std::function<void()> onEnd) {
  // Only the first Start of a session saves the volume, so a second Start before End keeps the
  // level from before the session instead of saving KalvoVolume's own.
  if (!started_) {
    savedVolume_ = output_.Volume();
    output_.SetVolume(PlaybackVolume(volumePercent_));
    started_ = true;
  }
  // The header length is read before Open, so DurationMs has a value even when the output reports
  // none.
  headerDurationMs_ = WaveDurationMs(file);
  paused_ = false;
  if (output_.Open(file)) {
    opened_ = true;
    // A file that opens but cannot play is closed again; opened_ stays false, so pause and seek
    // then do nothing.
    if (!output_.Play(std::move(onEnd))) {
      output_.Close();
      opened_ = false;
    }
  }
}

void PlaybackSession::TogglePause() {
  if (!opened_) return;
  if (paused_) {
    // paused_ changes only when the output reports success, so a failed call leaves the state as
    // it was.
    if (output_.Resume()) paused_ = false;
  } else {
    if (output_.Pause()) paused_ = true;
  }
}

void PlaybackSession::Seek(std::int64_t ms) {
  if (!opened_) return;
  const std::int64_t duration = DurationMs();
  if (ms < 0) ms = 0;
  // A length of 0 means unknown, and then only negatives are clamped; 90000 on a 60000 ms file
  // seeks to 60000.
  if (duration > 0 && ms > duration) ms = duration;
  output_.Seek(ms);
}

std::int64_t PlaybackSession::DurationMs() const {
  const std::int64_t fromOutput = opened_ ? output_.DurationMs() : 0;
  return fromOutput > 0 ? fromOutput : headerDurationMs_;
}

std::int64_t WaveDurationMs(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char head[12];
  std::uint32_t bytesPerSecond = 0;
  std::int64_t duration = 0;
  auto le32 = [](const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  };
  if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    // Chunks in turn (RIFF: id, 32-bit size, content padded to an even size).
    unsigned char chunk[8];
    // At most 64 chunks are walked, so a file of many small chunks stops the search with a length
    // of 0.
    for (int n = 0; n < 64 && std::fread(chunk, 1, 8, f) == 8; ++n) {
      const std::uint32_t size = le32(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
        unsigned char fmt[16];
        if (std::fread(fmt, 1, 16, f) != 16) break;
        bytesPerSecond = le32(fmt + 8);
        // Skips the rest of a longer fmt chunk plus its pad byte; a size of 17 skips 2.
        if (std::fseek(f, long(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        // A data size of 16000 at 8000 bytes a second gives 2000 ms; without a fmt chunk before
        // it, the length stays 0.
        if (bytesPerSecond > 0) duration = std::int64_t(size) * 1000 / bytesPerSecond;
        break;
      } else if (std::fseek(f, long(size) + (size & 1), SEEK_CUR) != 0) {
        break;
      }
    }
  }
  std::fclose(f);
  return duration;
}

std::string PlaybackTimeText(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t s = ms / 1000;
  // 3725000 ms gives "1:02:05"; 65000 gives "1:05".
  if (s >= 3600) {
    return Format("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  }
  return Format("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

void PlaybackSession::End() {
  // Does nothing before a Start, so the destructor's call after an explicit End leaves the volume
  // alone.
  if (!started_) return;
  if (opened_) output_.Close();
  opened_ = false;
  paused_ = false;
  output_.SetVolume(savedVolume_);
  started_ = false;
}

void ShowFileName(const std::function<void(std::string_view)>& showInControl,
                  std::string_view path) {
  if (showInControl) showInControl(FileNamePart(path));
}

int PickAndCheckWave(const std::function<bool(std::string& path)>& pick,
                     const std::function<void(std::string_view)>& showInControl,
                     char (&path)[260]) {
  std::string chosen = path;
  if (!pick || !pick(chosen)) return 0;
  // The file counts as sendable when WaveReader::Open accepts it; the reader closes it when the if
  // ends.
  if (WaveReader wave; wave.Open(chosen)) {
    CopyText(path, chosen);
    ShowFileName(showInControl, path);
    return 1;
  }
  // Catalogue text 4042 with the path in place of its "%s", as text.
  Services().desktop->MessageBox(TextWithArgument(4042, chosen), "ISDN Wave Check", BoxIcon::Stop);
  // A refused file still returns 1, because the path has changed (it is now empty), unlike a
  // cancel.
  path[0] = '\0';
  if (showInControl) showInControl("");
  return 1;
}

}  // namespace kalvo
