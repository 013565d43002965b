// Pictures of the main window for the demo and the documentation: with KALVO_SCREENSHOT
// naming a PNG file, the window is grabbed into it when the program ends, and also
// KALVO_SCREENSHOT_AFTER seconds after the start when that is set.
// For tests and the demo: with KALVO_STATE_REPORT naming a file, the window's state
// (MainWindow::StateReport) is written into it when the program ends.
#pragma once

class QWidget;

namespace kalvo {

class MainWindow;

void ArmScreenshot(QWidget* window);
void TakeExitScreenshot(QWidget* window);
// Grabs `window` into `path`; true when written.
bool GrabWindowTo(QWidget* window, const char* path);
void WriteStateReport(const MainWindow* window);

}  // namespace kalvo
