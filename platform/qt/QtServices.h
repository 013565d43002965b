// Qt implementations of the platform services: window timers on QTimer, message boxes on
// QMessageBox (or an unattended log), sound on Qt Multimedia, processes on QProcess.
// InstallQtServices() puts them in place for the rest of the run.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "platform/Services.h"

class QTimer;
class QSoundEffect;
class QWidget;

namespace kalvo {

class QtTimers final : public QObject, public Timers {
  Q_OBJECT
 public:
  void SetTimer(unsigned id, unsigned ms, Callback callback) override;
  void KillTimer(unsigned id) override;
  bool IsArmed(unsigned id) const override;
  // Called with the timer's id before its own work: the main window retries pending
  // sounds here.
  std::function<void(unsigned id)> beforeEachExpiry;

 private:
  struct Entry {
    QTimer* timer;
    Callback callback;
  };
  std::map<unsigned, Entry> timers_;
};

class QtDesktop final : public Desktop {
 public:
  QtDesktop();
  int MessageBox(std::string_view text, std::string_view caption, BoxIcon icon,
                 BoxButtons buttons) override;
  void SetStatusText(int part, std::string_view text) override;
  // The owner of boxes and the receiver of status texts (the main window).
  QWidget* owner = nullptr;
  std::function<void(int, const QString&)> statusSink;
  // Texts set before the window exists, handed over when the sink is installed.
  QString pendingStatus[4];
  // When set, no box is shown: each goes here (text and caption, Windows-1252) and is
  // answered with its default button, as in an unattended run (kalvo32 --headless).
  std::function<void(std::string_view text, std::string_view caption)> boxSink;

 private:
  QString unattendedPath_;
};

class QtSound final : public QObject, public Sound {
  Q_OBJECT
 public:
  QtSound();
  ~QtSound() override;
  bool PlayAsync(const std::string& path) override;
  bool IsPlaying() const override;
  void Stop() override;
  // Playback volume 0.0..1.0 for the next sounds.
  void SetVolume(double volume) { volume_ = volume; }

 private:
  std::unique_ptr<QSoundEffect> effect_;
  double volume_ = 1.0;
};

class QtLauncher final : public ProcessLauncher {
 public:
  bool StartDetached(const std::vector<std::string>& argv, std::string* error) override;
  bool StartDetachedIn(const std::vector<std::string>& argv, const std::string& workingDirectory,
                       std::string* error) override;
  bool StartDetachedPid(const std::vector<std::string>& argv, const std::string& workingDirectory,
                        long* pid, std::string* error) override;
  bool OpenWithDesktop(const std::string& path) override;
};

struct QtServiceSet {
  QtTimers timers;
  QtDesktop desktop;
  QtSound sound;
  QtLauncher launcher;
};

// Creates the Qt services (a QApplication must exist) and installs them. They live until
// the program ends.
QtServiceSet& InstallQtServices();

// The unattended log named by KALVO_UNATTENDED, empty when boxes are shown.
QString UnattendedLogPath();
// Appends "caption TAB text" to the unattended log; true when written.
bool AppendUnattendedLine(const QString& caption, const QString& text);

// QString from the program's Windows-1252 bytes and back.
QString FromCp1252(std::string_view text);
std::string ToCp1252(const QString& text);

}  // namespace kalvo
