/*
 * Binds Qt widgets to PickAndCheckWave. The first overload builds a QFileDialog picker and passes
 * it to the second. The second adds a callback that shows the chosen name in the line edit, when
 * there is one, and hands both callbacks and the 260-character path buffer to PickAndCheckWave.
 */
#include "answering/ui/WaveCheck.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "answering/Playback.h"
#include "platform/Paths.h"
#include "platform/qt/QtServices.h"

namespace kalvo {

int PickAndCheckWaveFile(QWidget* owner, QLineEdit* control, char (&path)[260]) {
  auto pick = [owner](std::string& file) {
    const QString current = QFile::decodeName(QByteArray::fromStdString(file));
    // With no current file the dialog opens in the program directory with "*.wav" as the file
    // name; otherwise it opens at the current file.
    const QString start =
        current.isEmpty() ? QFile::decodeName(QByteArray::fromStdString(Paths().ProgramDirectory)) +
                                QStringLiteral("*.wav")
                          : current;
    const QString chosen =
        QFileDialog::getOpenFileName(owner, QString(), start, QStringLiteral("*.wav"));
    // Cancelling leaves `file` unchanged and reports false to PickAndCheckWave.
    if (chosen.isEmpty()) return false;
    file = QFile::encodeName(chosen).toStdString();
    return true;
  };
  return PickAndCheckWaveFile(pick, control, path);
}

int PickAndCheckWaveFile(const std::function<bool(std::string& path)>& pick, QLineEdit* control,
                         char (&path)[260]) {
  auto show = [control](std::string_view name) {
    if (control)
      control->setText(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
  };
  return PickAndCheckWave(pick, show, path);
}

}  // namespace kalvo
