// A private session bus for tests (dbus-daemon --session, started here) and a stand-in for
// the desktop's notification service that records every Notify it is sent.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kalvo::test {

// dbus-daemon --session on a socket of its own; its address from --print-address.
class TestBus {
 public:
  TestBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    address_ = QString::fromStdString(line);
  }
  ~TestBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Connection names are process-wide: each bus gets names of its own.
  QDBusConnection Connect(const QString& name) {
    return QDBusConnection::connectToBus(address_, name + QString::number(pid_));
  }
  const QString& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  QString address_;
};

// Records what the program sends to the notification service.
class NotificationStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notification {
    uint replaces;
    QString icon, summary, body;
    QStringList actions;
  };
  std::vector<Notification> received;

 public slots:
  uint Notify(const QString&, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap&, int) {
    received.push_back({replaces, icon, summary, body, actions});
    return replaces != 0 ? replaces : static_cast<uint>(received.size()) + 40;
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = "test";
    version = "1";
    specVersion = "1.2";
    return "stand-in";
  }

 signals:
  void ActionInvoked(uint id, const QString& key);
};

// Records the first string argument of every signal it is connected to.
class SignalRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList received;
 public slots:
  void Record(const QString& first) { received << first; }
};

}  // namespace kalvo::test
