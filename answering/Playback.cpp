#include "answering/Playback.h"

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
  return v | (v << 16);
}

void PlaybackSession::Start(const std::string& file, std::function<void()> onEnd) {
  if (!started_) {
    savedVolume_ = output_.Volume();
    output_.SetVolume(PlaybackVolume(gSettings.KalvoVolume));
    started_ = true;
  }
  if (output_.Open(file)) {
    opened_ = true;
    if (!output_.Play(std::move(onEnd))) {
      output_.Close();
      opened_ = false;
    }
  }
}

void PlaybackSession::End() {
  if (!started_) return;
  if (opened_) output_.Close();
  opened_ = false;
  output_.SetVolume(savedVolume_);
  started_ = false;
}

int PlayMessage(const std::string& file, const std::string& callerText) {
  if (!gAnsweringHooks.RunPlaybackDialog) return 0;
  gAnsweringHooks.RunPlaybackDialog(file, callerText);
  return 1;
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
  if (OpenWave(chosen)) {
    CloseWave();
    CopyText(path, chosen);
    ShowFileName(showInControl, path);
    return 1;
  }
  // Catalogue text 4042 with the path in place of its "%s", as text.
  Services().desktop->MessageBox(TextWithArgument(4042, chosen), "ISDN Wave Check", BoxIcon::Stop);
  path[0] = '\0';
  if (showInControl) showInControl("");
  return 1;
}

}  // namespace kalvo
