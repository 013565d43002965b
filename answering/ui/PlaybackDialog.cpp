#include "answering/ui/PlaybackDialog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "base/Language.h"
#include "platform/qt/QtServices.h"

namespace kalvo {
namespace {

// Volume of the message output, left channel in the low 16 bits, right in the high ones.
std::uint32_t gMessageVolume = 0xFFFFFFFFu;

float LinearVolume(std::uint32_t volume) {
  const unsigned left = volume & 0xFFFFu, right = volume >> 16;
  return float(left + right) / (2.0f * 65535.0f);
}

QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), qsizetype(path.size())));
}

}  // namespace

// ---- QtPlaybackOutput

QtPlaybackOutput::QtPlaybackOutput() = default;
QtPlaybackOutput::~QtPlaybackOutput() {
  Close();
}

std::uint32_t QtPlaybackOutput::Volume() const {
  return gMessageVolume;
}

void QtPlaybackOutput::SetVolume(std::uint32_t volume) {
  gMessageVolume = volume;
  if (audio_) audio_->setVolume(LinearVolume(volume));
}

bool QtPlaybackOutput::Open(const std::string& path) {
  Close();
  const QFileInfo info(FromPath(path));
  if (!info.isFile() || !info.isReadable()) return false;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;  // no sound device: the dialog stays silent
  player_ = std::make_unique<QMediaPlayer>();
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
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
          [onEnd = std::move(onEnd)](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && onEnd) onEnd();
          });
  player_->play();
  return player_->error() == QMediaPlayer::NoError;
}

void QtPlaybackOutput::Close() {
  if (player_) {
    player_->disconnect(this);
    player_->stop();
    player_->setAudioOutput(nullptr);
  }
  player_.reset();
  audio_.reset();
}

// ---- PlaybackDialog

PlaybackDialog::PlaybackDialog(PlaybackOutput& output, const std::string& file,
                               const std::string& callerText, QWidget* owner)
    : QDialog(owner), session_(output) {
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

  auto* grid = new QGridLayout;
  grid->addWidget(messageLabel, 0, 0);
  grid->addWidget(file_, 0, 1);
  grid->addWidget(callerLabel, 1, 0);
  grid->addWidget(caller_, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  // The end of the message arrives as an event of the player; the dialog may be gone by
  // the time it is handled.
  QPointer<PlaybackDialog> self(this);
  session_.Start(file, [self] {
    QMetaObject::invokeMethod(
        self,
        [self] {
          if (self) self->accept();
        },
        Qt::QueuedConnection);
  });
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
  session_.End();
  QDialog::done(result);
}

void RunPlaybackDialog(QWidget* owner, const std::string& file, const std::string& callerText) {
  QtPlaybackOutput output;
  PlaybackDialog dialog(output, file, callerText, owner);
  dialog.exec();
}

}  // namespace kalvo
