// The announcement fields of the settings pages: picking a WAV file and keeping it only
// when the answering machine can send it.
#pragma once

#include <functional>
#include <string>

class QLineEdit;
class QWidget;

namespace kalvo {

// Lets the user choose a WAV file (starting at the current file, or with "*.wav" in the
// program directory when `path` is empty) and checks it as PickAndCheckWave does: an
// acceptable file is stored in `path` and its name shown in `control`; any other empties
// both and shows the "ISDN Wave Check" box. 0 when the user cancelled, 1 otherwise.
int PickAndCheckWaveFile(QWidget* owner, QLineEdit* control, char (&path)[260]);
// The same with the caller's own file picker (`pick` gets the current path and replaces
// it; false when cancelled).
int PickAndCheckWaveFile(const std::function<bool(std::string& path)>& pick, QLineEdit* control,
                         char (&path)[260]);

}  // namespace kalvo
