/*
 * Plays a recorded message in a modal Qt dialog. QtPlaybackOutput wraps a QMediaPlayer and a
 * QAudioOutput, which exist only between Open and Close, and keeps the volume in one process-wide
 * value, so the volume outlives each player. PlaybackDialog drives an output through its
 * PlaybackSession: the constructor starts playback, a timer and the slider signals read and move
 * the position, and done() and the destructor end the session. RunPlaybackDialog puts an output
 * and a dialog on the stack and runs the dialog until it closes.
 */
#include "answering/ui/PlaybackDialog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "base/Language.h"
#include "platform/qt/QtServices.h"

namespace kalvo {
namespace {

// Catalogue texts of the Pause/Resume button.
constexpr unsigned kTextPause = 4190;
constexpr unsigned kTextResume = 4191;

// Volume of the message output, left channel in the low 16 bits, right in the high ones.
std::uint32_t gMessageVolume = 0xFFFFFFFFu;

// Averages the two 16-bit channels into Qt's 0..1 scale: 0xFFFFFFFF gives (65535+65535)/131070 =
// 1.0, and left 32768 with right 0 gives about 0.25.
float LinearVolume(std::uint32_t volume) {
  const unsigned left = volume & 0xFFFFu, right = volume >> 16;
  return float(left + right) / (2.0f * 65535.0f);
}

// Turns a path in the local 8-bit file name encoding into a QString.
QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

}  // namespace

// ---- QtPlaybackOutput

QtPlaybackOutput::QtPlaybackOutput() = default;
// Stops and frees any open player, so the output may be destroyed while playing.
QtPlaybackOutput::~QtPlaybackOutput() {
  Close();
}

std::uint32_t QtPlaybackOutput::Volume() const {
  return gMessageVolume;
}

void QtPlaybackOutput::SetVolume(std::uint32_t volume) {
  gMessageVolume = volume;
  // Without an open output, only the stored value changes; Open applies it later.
  if (audio_) audio_->setVolume(LinearVolume(volume));
}

bool QtPlaybackOutput::Open(const std::string& path) {
  // A second Open drops the previous player and its end callback before anything new is checked,
  // so a failed Open leaves nothing open.
  Close();
  const QFileInfo info(FromPath(path));
  if (!info.isFile() || !info.isReadable()) return false;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;  // no sound device: the dialog stays silent
  player_ = std::make_unique<QMediaPlayer>();
  // If the media back end is unavailable, the player is dropped so that later Play, Pause and
  // Resume calls return false.
  if (!player_->isAvailable()) {
    player_.reset();
    return false;
  }
  audio_ = std::make_unique<QAudioOutput>(device);
  audio_->setVolume(LinearVolume(gMessageVolume));
  player_->setAudioOutput(audio_.get());
  player_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  return player_->error() == QMediaPlayer::NoError;
}

bool QtPlaybackOutput::Play(std::function<void()> onEnd) {
  if (!player_) return false;
  // The connection uses this object as its context, so Close's disconnect(this) removes it and a
  // stale onEnd is not called after the player is closed.
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
          [onEnd = std::move(onEnd)](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && onEnd) onEnd();
          });
  player_->play();
  return player_->error() == QMediaPlayer::NoError;
}

bool QtPlaybackOutput::Pause() {
  if (!player_) return false;
  player_->pause();
  return true;
}

bool QtPlaybackOutput::Resume() {
  if (!player_) return false;
  player_->play();
  return true;
}

void QtPlaybackOutput::Seek(std::int64_t ms) {
  if (player_) player_->setPosition(ms);
}

std::int64_t QtPlaybackOutput::PositionMs() const {
  return player_ ? player_->position() : 0;
}

std::int64_t QtPlaybackOutput::DurationMs() const {
  return player_ ? player_->duration() : 0;
}

void QtPlaybackOutput::Close() {
  if (player_) {
    // Detaches the player from the audio output before either is freed; player_ is reset before
    // audio_, so the player never outlives its output.
    player_->disconnect(this);
    player_->stop();
    player_->setAudioOutput(nullptr);
  }
  player_.reset();
  audio_.reset();
}

// ---- PlaybackDialog

PlaybackDialog::PlaybackDialog(PlaybackOutput& output, const std::string& file,
                               const std::string& callerText, int volumePercent, QWidget* owner)
    : QDialog(owner), session_(output, volumePercent) {
  // The object names are fixed strings that tests and lookups can rely on.
  setObjectName(QStringLiteral("dialog122"));
  setWindowTitle(FromCp1252(String(2046)));
  auto* messageLabel = new QLabel(FromCp1252(String(7)), this);
  messageLabel->setObjectName(QStringLiteral("label1021"));
  auto* callerLabel = new QLabel(FromCp1252(String(2002)), this);
  callerLabel->setObjectName(QStringLiteral("label1022"));
  file_ = new QLineEdit(this);
  file_->setObjectName(QStringLiteral("field1020"));
  file_->setReadOnly(true);
  file_->setMinimumWidth(240);
  caller_ = new QLineEdit(this);
  caller_->setObjectName(QStringLiteral("field1023"));
  caller_->setReadOnly(true);
  messageLabel->setBuddy(file_);
  callerLabel->setBuddy(caller_);

  // The file name without its directory.
  ShowFileName(
      [this](std::string_view name) {
        file_->setText(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
      },
      file);
  caller_->setText(FromCp1252(callerText));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("button2"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Pause/Resume, the position slider and the elapsed and total time.
  pause_ = new QPushButton(FromCp1252(String(kTextPause)), this);
  pause_->setObjectName(QStringLiteral("buttonPause"));
  pause_->setAutoDefault(false);
  connect(pause_, &QPushButton::clicked, this, [this] { TogglePause(); });
  // Slider values are milliseconds, the unit Seek takes. The range stays 0..0 until UpdatePosition
  // learns the duration; a page step moves 5 s and a single step 1 s.
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("sliderPosition"));
  slider_->setRange(0, 0);
  slider_->setPageStep(5000);
  slider_->setSingleStep(1000);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("labelPosition"));
  position_->setTextFormat(Qt::PlainText);
  // A drag moves the play position when it is let go; a click or a key at once.
  connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
    // During a drag only the label follows the thumb; the player is not moved until the thumb is
    // released.
    position_->setText(QStringLiteral("%1 / %2").arg(
        QString::fromStdString(PlaybackTimeText(value)),
        QString::fromStdString(PlaybackTimeText(session_.DurationMs()))));
  });
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    session_.Seek(slider_->value());
    UpdatePosition();
  });
  connect(slider_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // A drag is left to sliderReleased, so the player is not told to seek on every step of it.
    if (action == QAbstractSlider::SliderMove) return;
    // The slider takes the new value after this signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
          session_.Seek(slider_->value());
          UpdatePosition();
        },
        Qt::QueuedConnection);
  });
  auto* transport = new QHBoxLayout;
  transport->addWidget(pause_);
  transport->addWidget(slider_, 1);
  transport->addWidget(position_);

  auto* grid = new QGridLayout;
  grid->addWidget(messageLabel, 0, 0);
  grid->addWidget(file_, 0, 1);
  grid->addWidget(callerLabel, 1, 0);
  grid->addWidget(caller_, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(transport);
  layout->addWidget(buttons);

  // The end of the message arrives as an event of the player; the dialog may be gone by
  // the time it is handled.
  QPointer<PlaybackDialog> self(this);
  // Defers accept() out of the player's signal handler to the event loop, and skips it if the
  // dialog has been destroyed by then.
  session_.Start(file, [self] {
    QMetaObject::invokeMethod(
        self,
        [self] {
          if (self) self->accept();
        },
        Qt::QueuedConnection);
  });
  timer_ = new QTimer(this);
  // Polls the output every kPositionStepMs (250 ms); the direct call right after fills the
  // controls at once.
  timer_->setInterval(kPositionStepMs);
  connect(timer_, &QTimer::timeout, this, &PlaybackDialog::UpdatePosition);
  timer_->start();
  UpdatePosition();
}

void PlaybackDialog::TogglePause() {
  session_.TogglePause();
  // The button shows Resume while paused and Pause while playing.
  pause_->setText(FromCp1252(String(session_.paused() ? kTextResume : kTextPause)));
  UpdatePosition();
}

void PlaybackDialog::UpdatePosition() {
  const std::int64_t duration = session_.DurationMs();
  // The position is clamped to the duration: 5300 against a duration of 5000 shows 5000, and an
  // unknown duration (0 or less) shows 0.
  const std::int64_t elapsed = std::min(session_.PositionMs(), duration > 0 ? duration : 0);
  pause_->setEnabled(session_.playing());
  slider_->setEnabled(session_.playing() && duration > 0);
  // While the user holds the thumb, the range and value are left alone so the drag is not undone;
  // the signal blocker stops the programmatic change from looking like a user move.
  if (!slider_->isSliderDown()) {
    const QSignalBlocker quiet(slider_);
    // Durations beyond INT32_MAX milliseconds are capped to fit the int range of QSlider.
    slider_->setRange(0, int(std::min<std::int64_t>(duration, INT32_MAX)));
    slider_->setValue(int(elapsed));
  }
  position_->setText(
      QStringLiteral("%1 / %2").arg(QString::fromStdString(PlaybackTimeText(elapsed)),
                                    QString::fromStdString(PlaybackTimeText(duration))));
}

QString PlaybackDialog::positionText() const {
  return position_->text();
}

PlaybackDialog::~PlaybackDialog() {
  session_.End();
}

QString PlaybackDialog::fileNameText() const {
  return file_->text();
}
QString PlaybackDialog::callerText() const {
  return caller_->text();
}

void PlaybackDialog::done(int result) {
  // The timer is stopped first, so no tick reads the session after it has ended.
  if (timer_) timer_->stop();
  session_.End();
  QDialog::done(result);
}

void RunPlaybackDialog(QWidget* owner, const std::string& file, const std::string& callerText,
                       int volumePercent) {
  QtPlaybackOutput output;
  // Declared after the output, so the dialog is destroyed first and its destructor ends the
  // session while the output still exists.
  PlaybackDialog dialog(output, file, callerText, volumePercent, owner);
  dialog.exec();
}

}  // namespace kalvo
