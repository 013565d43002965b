/*
 * Grabs the main window into a PNG file and writes the window's state report, both steered by
 * environment variables. ArmScreenshot schedules one grab some seconds after it is called,
 * TakeExitScreenshot grabs at once, and WriteStateReport writes StateReport as UTF-8.
 */
#include "shell/ui/Screenshot.h"

#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "shell/ui/MainWindow.h"

namespace kalvo {

bool GrabWindowTo(QWidget* window, const char* path) {
  if (!window || !path || !*path) return false;
  const bool wasHidden = window->isHidden() || window->isMinimized();
  // A hidden or minimized window is first shown at its normal size for the picture; it is not
  // hidden again afterwards.
  if (wasHidden) window->showNormal();
  const QPixmap picture = window->grab();
  return picture.save(QString::fromLocal8Bit(path), "PNG");
}

void ArmScreenshot(QWidget* window) {
  const QByteArray after = qgetenv("KALVO_SCREENSHOT_AFTER");
  if (qgetenv("KALVO_SCREENSHOT").isEmpty() || after.isEmpty()) return;
  // Seconds may be fractional, so 2.5 gives 2500 ms. Text that is not a number gives 0, and the
  // grab then runs on the event loop's first pass.
  const int ms = static_cast<int>(after.toDouble() * 1000);
  // The window is the timer's context, so the grab is dropped if the window is destroyed first.
  // The path is read again when the timer fires.
  QTimer::singleShot(ms, window,
                     [window] { GrabWindowTo(window, qgetenv("KALVO_SCREENSHOT").constData()); });
}

void TakeExitScreenshot(QWidget* window) {
  const QByteArray path = qgetenv("KALVO_SCREENSHOT");
  if (!path.isEmpty()) GrabWindowTo(window, path.constData());
}

void WriteStateReport(const MainWindow* window) {
  const QString path = qEnvironmentVariable("KALVO_STATE_REPORT");
  if (path.isEmpty() || !window) return;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(window->StateReport().toUtf8());
}

}  // namespace kalvo
