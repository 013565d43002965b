// The playback dialog (resource 122): plays a recorded message of the call list at the
// volume KalvoVolume sets, shows the message file and the caller, closes by itself at the
// end of the message. The volume in force before is restored however the dialog closes.
// Pause/Resume holds the message and goes on; the position slider shows the elapsed and
// the total time and moves the play position when the user drags or clicks it.
#pragma once

#include <QDialog>
#include <QObject>
#include <memory>
#include <string>

#include "answering/Playback.h"

class QAudioOutput;
class QLabel;
class QLineEdit;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;

namespace kalvo {

// The program's message output on Qt Multimedia. Its volume is process-wide, as that of
// the first wave output device is on the original platform, and belongs to this program's
// own output stream only: the desktop's mixer is never touched.
class QtPlaybackOutput final : public QObject, public PlaybackOutput {
  Q_OBJECT
 public:
  QtPlaybackOutput();
  ~QtPlaybackOutput() override;
  std::uint32_t Volume() const override;
  void SetVolume(std::uint32_t volume) override;
  // false when there is no audio output device, the file does not exist or no media
  // back end is available; a file that turns out not to be playable stays silent.
  bool Open(const std::string& path) override;
  bool Play(std::function<void()> onEnd) override;
  void Close() override;
  bool Pause() override;
  bool Resume() override;
  void Seek(std::int64_t ms) override;
  std::int64_t PositionMs() const override;
  std::int64_t DurationMs() const override;

 private:
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QAudioOutput> audio_;
};

class PlaybackDialog final : public QDialog {
  Q_OBJECT
 public:
  // Sets the volume and starts playing `file` at once; `callerText` is shown beside it.
  PlaybackDialog(PlaybackOutput& output, const std::string& file, const std::string& callerText,
                 int volumePercent, QWidget* owner = nullptr);
  ~PlaybackDialog() override;

  QString fileNameText() const;  // field 1020
  QString callerText() const;    // field 1023
  QString positionText() const;  // "elapsed / total"

  // The play position and the controls follow the output (every kPositionStepMs).
  void UpdatePosition();
  static constexpr int kPositionStepMs = 250;

 public slots:
  // Every way of closing (Cancel, Escape, the close button, the end of the message) ends
  // here: the player is closed and the saved volume restored.
  void done(int result) override;

 private:
  void TogglePause();

  PlaybackSession session_;
  QLineEdit* file_;
  QLineEdit* caller_;
  QPushButton* pause_;
  QSlider* slider_;
  QLabel* position_;
  QTimer* timer_;
};

// Runs the playback dialog modally on the program's message output; returns when closed.
void RunPlaybackDialog(QWidget* owner, const std::string& file, const std::string& callerText,
                       int volumePercent);

}  // namespace kalvo
