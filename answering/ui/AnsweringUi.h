// The answering machine's windows, handed to the logic through gAnsweringHooks.
#pragma once

class QWidget;

namespace kalvo {

// Fills gAnsweringHooks with the announcement dialog (resource 2100) and the playback
// dialog (resource 122), both owned by `owner` (the main window).
void InstallAnsweringUi(QWidget* owner);

}  // namespace kalvo
