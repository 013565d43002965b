// The file pickers of the settings pages, the announcement check and the names window:
// the desktop's file dialog for a program or a WAV file.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace kalvo {

// Lets the user choose a program: a file with the execute bit. 1 when one was chosen
// (`path` receives its full path, cut to 259 characters), 0 when cancelled (`path`
// unchanged). Starts at `path`, or in the program directory when it is empty.
int PickProgramFile(QWidget* owner, char (&path)[260]);
// The same for a WAV file (".wav" in any case).
int PickWaveFile(QWidget* owner, char (&path)[260]);
// The WAV picker in the form PickAndCheckWaveFile takes.
std::function<bool(std::string& path)> WaveFilePicker(QWidget* owner);

enum class PickedKind { Program, Wave };
// Replaces the file dialog (tests): gets the kind and the start path, returns the chosen
// path or an empty text for Cancel. An empty function restores the dialog.
void SetFileDialogForTesting(std::function<QString(PickedKind kind, const QString& start)> dialog);

}  // namespace kalvo
