// Pictures of the main window for the demo and the documentation: with KALVO_SCREENSHOT
// naming a PNG file, the window is grabbed into it when the program ends, and also
// KALVO_SCREENSHOT_AFTER seconds after the start when that is set.
#pragma once

class QWidget;

namespace kalvo {

void ArmScreenshot(QWidget* window);
void TakeExitScreenshot(QWidget* window);
// Grabs `window` into `path`; true when written.
bool GrabWindowTo(QWidget* window, const char* path);

}  // namespace kalvo
