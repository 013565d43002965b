/*
 * Shows a file-open dialog for a program or a WAV file and writes the chosen path back to the
 * caller. The fixed-buffer pickers and the function-style WAV picker all go through RunDialog,
 * which chooses the start folder and filter and returns an empty text for Cancel. A hook set with
 * SetFileDialogForTesting replaces the dialog: it gets the kind and start path and returns the
 * chosen path. Paths pass between byte strings and QString through QFile's name encoding in both
 * directions.
 */
#include "shell/ui/FilePickers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "answering/ui/WaveCheck.h"
#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"

namespace kalvo {
namespace {

// While set, RunDialog returns this function's result and opens no dialog.
std::function<QString(PickedKind, const QString&)> gTestDialog;

QString PathText(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// The chosen file's path, or empty for Cancel. `current` is the path the field holds.
QString RunDialog(QWidget* owner, PickedKind kind, const std::string& current) {
  // An empty field starts in the program directory.
  const QString start = current.empty() ? PathText(Paths().ProgramDirectory) : PathText(current);
  if (gTestDialog) return gTestDialog(kind, start);
  const bool program = kind == PickedKind::Program;
  QFileDialog dialog(owner, FromCp1252(String(program ? 4031 : 4019)));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (program) {
    // Programs are the files with the execute bit; the desktop's own dialogs cannot filter
    // by it, so this one is Qt's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(FromCp1252(String(4032)) + QStringLiteral(" (*)"));
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
  } else {
    // Name filters match in any case: "*.wav" finds "BEEP.WAV" too.
    dialog.setNameFilter(FromCp1252(String(4020)) + QStringLiteral(" (*.wav)"));
  }
  const QFileInfo info(start);
  // An empty field or a directory only sets the folder; a file path opens its folder with that
  // file preselected.
  if (current.empty() || info.isDir()) {
    dialog.setDirectory(start);
  } else {
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  // Cancel, or an accept with no selection, yields an empty text, and the callers then leave the
  // path unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

int Pick(QWidget* owner, PickedKind kind, char (&path)[260]) {
  // The array becomes a std::string here, so `path` must hold a terminating zero.
  const QString chosen = RunDialog(owner, kind, path);
  if (chosen.isEmpty()) return 0;
  CopyText(path, QFile::encodeName(chosen).toStdString());
  return 1;
}

}  // namespace

int PickProgramFile(QWidget* owner, char (&path)[260]) {
  return Pick(owner, PickedKind::Program, path);
}

int PickWaveFile(QWidget* owner, char (&path)[260]) {
  return Pick(owner, PickedKind::Wave, path);
}

std::function<bool(std::string& path)> WaveFilePicker(QWidget* owner) {
  return [owner](std::string& path) {
    const QString chosen = RunDialog(owner, PickedKind::Wave, path);
    if (chosen.isEmpty()) return false;
    path = QFile::encodeName(chosen).toStdString();
    return true;
  };
}

void SetFileDialogForTesting(std::function<QString(PickedKind, const QString&)> dialog) {
  gTestDialog = std::move(dialog);
}

}  // namespace kalvo
