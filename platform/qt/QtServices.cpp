/*
 * Provides the Qt versions of the program's timers, message boxes and status text, sound playing
 * and process starting, and joins them into one set through InstallQtServices. Texts cross into Qt
 * through FromCp1252 and come back through ToCp1252. When KALVO_UNATTENDED names a file, message
 * boxes are appended to it instead of being shown, and desktop opens only check that the file
 * exists.
 */
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include "platform/Text.h"

namespace kalvo {

QString FromCp1252(std::string_view text) {
  const std::string utf8 = Cp1252ToUtf8(text);
  // Windows-1252 is turned into UTF-8 first, so bytes 0x80..0x9F arrive as their Windows-1252
  // characters.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp1252(const QString& text) {
  return Utf8ToCp1252(text.toUtf8().toStdString());
}

// ---- timers ----

void QtTimers::SetTimer(unsigned id, unsigned ms, Callback callback) {
  // There is one QTimer per id, created on first use and owned by this object. A later SetTimer
  // for the same id replaces the callback and restarts the interval; KillTimer only stops the
  // timer, so its entry is reused.
  auto it = timers_.find(id);
  if (it == timers_.end()) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    it = timers_.emplace(id, Entry{timer, nullptr}).first;
    connect(timer, &QTimer::timeout, this, [this, id] {
      // beforeEachExpiry runs on every timeout, even when no callback is set.
      if (beforeEachExpiry) beforeEachExpiry(id);
      auto found = timers_.find(id);
      if (found == timers_.end() || !found->second.callback) return;
      // A copy: the callback may set or kill its own timer while it runs.
      Callback cb = found->second.callback;
      cb();
    });
  }
  it->second.callback = std::move(callback);
  // A QTimer repeats by default, so the callback runs every `ms` until KillTimer is called.
  it->second.timer->start(static_cast<int>(ms));
}

void QtTimers::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second.timer->stop();
}

bool QtTimers::IsArmed(unsigned id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.timer->isActive();
}

// ---- desktop ----

QString UnattendedLogPath() {
  return qEnvironmentVariable("KALVO_UNATTENDED");
}

bool AppendUnattendedLine(const QString& caption, const QString& text) {
  const QString path = UnattendedLogPath();
  // Nothing is logged, and false is returned, when the variable is unset or the file cannot be
  // opened for appending.
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return false;
  QString line = caption + QLatin1Char('\t') + text;
  // Line breaks become blanks so that each message stays one tab-separated line of the log.
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  file.write(line.toUtf8() + '\n');
  return true;
}

// The log path is read once, at construction.
QtDesktop::QtDesktop() : unattendedPath_(UnattendedLogPath()) {}

int QtDesktop::MessageBox(std::string_view text, std::string_view caption, BoxIcon icon,
                          BoxButtons buttons) {
  const QString qtext = FromCp1252(text);
  const QString qcaption = FromCp1252(caption);
  const bool yesNo = buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel;
  if (boxSink) boxSink(text, caption);
  if (!unattendedPath_.isEmpty()) AppendUnattendedLine(qcaption, qtext);
  // When no dialog is shown, yes/no boxes answer Yes and all others answer Ok, so callers take the
  // affirmative path.
  if (boxSink || !unattendedPath_.isEmpty()) return yesNo ? kIdYes : kIdOk;
  QMessageBox box(owner);
  box.setWindowTitle(qcaption);
  box.setText(qtext);
  switch (icon) {
    case BoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case BoxIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case BoxIcon::Stop:
      box.setIcon(QMessageBox::Critical);
      break;
    case BoxIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case BoxIcon::None:
      break;
  }
  switch (buttons) {
    case BoxButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case BoxButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case BoxButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case BoxButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    case QMessageBox::Cancel:
      return kIdCancel;
    default:
      return buttons == BoxButtons::Ok ? kIdOk : kIdCancel;
  }
}

void QtDesktop::SetStatusText(int part, std::string_view text) {
  // Only parts 0 to 3 exist; without a sink, the latest text for each part waits in pendingStatus.
  if (part < 0 || part > 3) return;
  const QString qtext = FromCp1252(text);
  if (statusSink) {
    statusSink(part, qtext);
  } else {
    pendingStatus[part] = qtext;
  }
}

// ---- sound ----

QtSound::QtSound() = default;
QtSound::~QtSound() = default;

bool QtSound::PlayAsync(const std::string& path) {
  // A sound is refused, not queued, while another plays; an effect that is still loading counts as
  // playing.
  if (IsPlaying()) return false;
  const QString file = QString::fromStdString(Cp1252ToUtf8(path));
  QFileInfo info(file);
  if (!info.isFile() || !info.isReadable()) return false;
  effect_ = std::make_unique<QSoundEffect>();
  effect_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  effect_->setVolume(static_cast<float>(volume_));
  effect_->play();
  // Without an audio device the effect reports an error instead of playing.
  if (effect_->status() == QSoundEffect::Error) {
    effect_.reset();
    return false;
  }
  return true;
}

bool QtSound::IsPlaying() const {
  if (!effect_) return false;
  if (effect_->status() == QSoundEffect::Error) return false;
  if (effect_->status() == QSoundEffect::Loading) return true;
  return effect_->isPlaying();
}

void QtSound::Stop() {
  if (effect_) effect_->stop();
  effect_.reset();
}

// ---- processes ----

bool QtLauncher::StartDetached(const std::vector<std::string>& argv, std::string* error) {
  // An empty working directory is never set, so the child starts in the caller's directory.
  return StartDetachedIn(argv, std::string(), error);
}

// Programs started with call data run in their own directory.
bool QtLauncher::StartDetachedIn(const std::vector<std::string>& argv,
                                 const std::string& workingDirectory, std::string* error) {
  long pid = 0;
  return StartDetachedPid(argv, workingDirectory, &pid, error);
}

bool QtLauncher::StartDetachedPid(const std::vector<std::string>& argv,
                                  const std::string& workingDirectory, long* startedPid,
                                  std::string* error) {
  *startedPid = 0;
  // startedPid was zeroed first, so every failure leaves it at 0.
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program";
    return false;
  }
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << FromCp1252(argv[i]);
  QProcess process;
  // The program and its arguments are passed as a list, so no shell interprets them.
  process.setProgram(FromCp1252(argv[0]));
  process.setArguments(args);
  // Standard input comes from the null device, so the child never reads the program's terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.empty()) process.setWorkingDirectory(FromCp1252(workingDirectory));
  qint64 pid = 0;
  if (!process.startDetached(&pid)) {
    if (error) *error = ToCp1252(process.errorString());
    return false;
  }
  *startedPid = static_cast<long>(pid);
  return true;
}

bool QtLauncher::OpenWithDesktop(const std::string& path) {
  const QString file = FromCp1252(path);
  // Under test nobody is there to look at an editor window.
  if (!UnattendedLogPath().isEmpty()) return QFileInfo::exists(file);
  // The desktop's handler is tried first, then the first editor of the list that is found on PATH.
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return true;
  for (const char* editor : {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma",
                             "xed", "featherpad", "leafpad"}) {
    const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(editor));
    if (!exe.isEmpty() && QProcess::startDetached(exe, {file})) return true;
  }
  return false;
}

QtServiceSet& InstallQtServices() {
  // The lambda runs only on the first call. The set is never deleted, so the pointers handed to
  // InstallServices stay valid for the whole run, and later calls return the same set without
  // installing again.
  static QtServiceSet* set = [] {
    auto* s = new QtServiceSet;
    ServiceSet services;
    services.timers = &s->timers;
    services.desktop = &s->desktop;
    services.sound = &s->sound;
    services.launcher = &s->launcher;
    InstallServices(services);
    return s;
  }();
  return *set;
}

}  // namespace kalvo
