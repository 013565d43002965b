// Export of the call list's rows to a CSV file (command 150 of the File menu).
#include <QFile>
#include <QFileDialog>

#include "base/Language.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"

namespace kalvo {
namespace {

// Replaces the save dialog when set through SetExportDialogForTesting. It is called with an empty
// start path, and an empty result cancels the export just as a cancelled dialog does.
std::function<QString(const QString& start)> gExportDialog;

// One field: the program's Windows-1252 text as UTF-8, in double quotes when it holds a
// comma, a double quote or a line break, with its double quotes doubled.
void AppendField(std::string& out, const std::string& cp1252) {
  const std::string text = FromCp1252(cp1252).toStdString();
  // A field with no comma, quote or line break is written bare. Otherwise it is quoted with its
  // quotes doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string CallListCsv(const CallListModel& model) {
  std::string out;
  // Reserves a rough 96 bytes per row plus one more for the header line. This only saves regrowth;
  // the string still grows past it when needed.
  out.reserve(static_cast<std::size_t>(model.rowCount()) * 96 + 96);
  // The header line takes each column's title from language strings 0 to kCallColumns-1, the same
  // texts headerData shows.
  for (int c = 0; c < kCallColumns; ++c) {
    if (c > 0) out += ',';
    AppendField(out, String(static_cast<unsigned>(c)));
  }
  out += "\r\n";
  // Rows come in the model's shown order, so while a filter is active only the rows the user sees
  // are written.
  for (int row = 0; row < model.rowCount(); ++row) {
    const CallEntry& e = model.Entry(row);
    for (int c = 0; c < kCallColumns; ++c) {
      if (c > 0) out += ',';
      AppendField(out, e.column[static_cast<std::size_t>(c)]);
    }
    out += "\r\n";
  }
  return out;
}

bool ExportCallList(QWidget* owner) {
  CallListModel* model = CallListModelInUse();
  if (!model) return false;
  const QString title = FromCp1252(String(4200));
  QString path = gExportDialog ? gExportDialog(QString())
                               : QFileDialog::getSaveFileName(owner, title, QString(),
                                                              FromCp1252(String(4201)));
  if (path.isEmpty()) return false;
  // Adds ".csv" only when the last path segment has no dot. For example, "calls" becomes
  // "calls.csv", while "calls.txt" and "my.calls" stay as they are.
  if (!path.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
    path += QStringLiteral(".csv");
  std::string error;
  // encodeName turns the path into the file system's byte encoding for the std::string that
  // WriteFileAtomically takes.
  const QByteArray name = QFile::encodeName(path);
  const std::string file(name.constData(), static_cast<std::size_t>(name.size()));
  if (WriteFileAtomically(file, CallListCsv(*model), &error)) return true;
  // On failure, text 4202 is formatted with the path (as Windows-1252) and the writer's error
  // text. The caller then sees false, the same as for a cancel.
  Services().desktop->MessageBox(
      Format(String(4202).c_str(), ToCp1252(path).c_str(), error.c_str()), InternalName,
      BoxIcon::Stop, BoxButtons::Ok);
  return false;
}

void SetExportDialogForTesting(std::function<QString(const QString& start)> dialog) {
  gExportDialog = std::move(dialog);
}

}  // namespace kalvo
