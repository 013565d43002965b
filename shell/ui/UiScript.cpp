/*
 * Polls a script file from a timer owned by an object parented to the main window, so the script
 * ends with that window. Each poll rereads the whole file and takes at most one complete new line
 * past a byte offset, then defers that line to the event loop, where Run dispatches on its first
 * word. Controls are looked up by the object name "control" plus an id, on the current page of the
 * modal property sheet or, with no sheet open, on any other modal dialog.
 */
#include "shell/ui/UiScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "shell/ui/MainWindow.h"
#include "shell/ui/PropertySheet.h"
#include "shell/ui/Screenshot.h"

namespace kalvo {
namespace {

class UiScript final : public QObject {
 public:
  UiScript(MainWindow* window, QString path)
      : QObject(window), window_(window), path_(std::move(path)) {
    log_ = qEnvironmentVariable("KALVO_UI_SCRIPT_LOG");
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }

 private:
  void Poll() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray all = file.readAll();
    // Nothing past the last line taken; a file that shrank below the offset also counts as nothing
    // new, so the offset never moves back.
    if (all.size() <= offset_) return;
    const qsizetype end = all.indexOf('\n', offset_);
    if (end < 0) return;  // a line still being written
    const QString line = QString::fromUtf8(all.mid(offset_, end - offset_)).trimmed();
    // The offset moves past the newline before the empty check, so a blank line still uses up one
    // 100 ms tick: "page 1\n\nok\n" needs three polls.
    offset_ = end + 1;
    if (line.isEmpty()) return;
    // A command may open a modal sheet: it runs from the event loop, not from this poll,
    // so the script goes on while the sheet is open.
    QTimer::singleShot(0, this, [this, line] { Log(Run(line) ? "done " : "failed ", line); });
  }

  PropertySheet* Sheet() const {
    return qobject_cast<PropertySheet*>(QApplication::activeModalWidget());
  }

  // Any other modal dialog (the names window, its entry dialog).
  QDialog* Dialog() const { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

  QWidget* PageControl(const QString& id) const {
    PropertySheet* sheet = Sheet();
    if (!sheet) {
      QDialog* dialog = Dialog();
      return dialog ? dialog->findChild<QWidget*>(QStringLiteral("control") + id) : nullptr;
    }
    SheetPage* page = sheet->Page(sheet->CurrentIndex());
    return page ? page->findChild<QWidget*>(QStringLiteral("control") + id) : nullptr;
  }

  bool Run(const QString& line) {
    const QString verb = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1);
    if (!window_) return false;
    if (verb == QLatin1String("command")) {
      Log("begin ", line);
      window_->Command(rest.toUInt());
      return true;
    }
    if (verb == QLatin1String("page")) {
      PropertySheet* sheet = Sheet();
      if (!sheet || rest.toInt() >= sheet->PageCount()) return false;
      sheet->SetCurrentIndex(rest.toInt());
      return true;
    }
    if (verb == QLatin1String("set")) {
      auto* edit = qobject_cast<QLineEdit*>(PageControl(rest.section(' ', 0, 0)));
      if (!edit) return false;
      edit->setText(rest.section(' ', 1));
      return true;
    }
    if (verb == QLatin1String("click")) {
      auto* button = qobject_cast<QAbstractButton*>(PageControl(rest));
      if (!button || !button->isEnabled()) return false;
      button->click();
      return true;
    }
    if (verb == QLatin1String("ok") || verb == QLatin1String("cancel")) {
      QDialog* dialog = Sheet() ? Sheet() : Dialog();
      if (!dialog) return false;
      verb == QLatin1String("ok") ? dialog->accept() : dialog->reject();
      return true;
    }
    if (verb == QLatin1String("shot")) {
      // A property sheet is also a modal dialog here, so it is grabbed too; the main window only
      // when nothing modal is open.
      QWidget* target = Dialog() ? static_cast<QWidget*>(Dialog()) : window_.data();
      return GrabWindowTo(target, rest.toLocal8Bit().constData());
    }
    return false;
  }

  void Log(const char* what, const QString& line) {
    // Each entry reopens the log in append mode, so entries from earlier runs stay.
    if (log_.isEmpty()) return;
    QFile file(log_);
    if (file.open(QIODevice::Append)) file.write(QByteArray(what) + line.toUtf8() + '\n');
  }

  // Becomes null once the main window is destroyed, which Run checks before any verb acts.
  QPointer<MainWindow> window_;
  QString path_;
  QString log_;
  qsizetype offset_ = 0;
  QTimer timer_;
};

}  // namespace

void ArmUiScript(MainWindow* window) {
  const QString path = qEnvironmentVariable("KALVO_UI_SCRIPT");
  if (path.isEmpty() || !window) return;
  // The window owns the script as its QObject parent, so nothing here keeps or deletes it.
  new UiScript(window, path);
}

}  // namespace kalvo
