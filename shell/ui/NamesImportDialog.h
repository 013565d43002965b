// Importing callers into the names window (command 229): a vCard or CSV file is chosen, read,
// and shown in a preview that says for every card or row whether it will be added, is a
// duplicate, or is refused and why; nothing is written before Import is pressed.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "names/NamesImport.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kalvo {

// The country code the number forms are read with (+49... becomes 0...).
std::string ImportCountryCode();

class NamesImportDialog final : public QDialog {
  Q_OBJECT
 public:
  // `bytes` is the chosen file's content; `fileName` is shown in the title.
  NamesImportDialog(QWidget* owner, const QString& fileName, const std::string& bytes);

  const std::vector<ImportCandidate>& candidates() const { return candidates_; }
  int ToAdd() const;
  QTableWidget* preview() const { return preview_; }

 private:
  void Judge();
  void Show();

  bool csv_ = false;
  CsvTable table_;
  std::vector<ImportCandidate> candidates_;
  QComboBox* nameColumn_ = nullptr;
  QComboBox* numberColumn_ = nullptr;
  QTableWidget* preview_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* import_ = nullptr;
};

// Lets the user choose the file (the desktop's dialog), shows the preview and returns the
// entries to add (empty when cancelled or when nothing is new). A file that cannot be read
// is reported in a box.
std::vector<NameEntry> RunNamesImport(QWidget* owner);

// Replaces the file dialog (tests): returns the chosen path or an empty text for Cancel.
// An empty function restores the dialog.
void SetImportFileDialogForTesting(std::function<QString()> dialog);

}  // namespace kalvo
