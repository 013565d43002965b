/*
 * Builds the import preview dialog and the function that runs it: RunNamesImport picks a file,
 * rejects files it cannot open or that are too large, and hands the bytes to the dialog. The
 * dialog decides between vCard and CSV, turns the text into candidates and, through Judge, marks
 * each one and redraws the preview. For CSV the two column boxes feed Judge again whenever they
 * change, so candidates are rebuilt from the columns chosen. After Accept the caller turns the
 * judged candidates into entries.
 */
#include "shell/ui/NamesImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/Startup.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// When set, RunNamesImport calls this for the path and shows no file dialog.
std::function<QString()> gTestDialog;

// Larger files are no contact lists; reading them whole would only stall the window.
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;

QString Utf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Add and Duplicate decide the text before the problem is looked at; a refused candidate whose
// problem is None gets the same text as NotANumber.
unsigned ResultText(const ImportCandidate& c) {
  if (c.outcome == ImportOutcome::Add) return 4125;
  if (c.outcome == ImportOutcome::Duplicate) return 4126;
  switch (c.problem) {
    case ImportProblem::NoNumber:
      return 4128;
    case ImportProblem::NotANumber:
      return 4129;
    case ImportProblem::NumberTooLong:
      return 4130;
    case ImportProblem::NoName:
      return 4131;
    case ImportProblem::NameNotLatin:
      return 4132;
    case ImportProblem::DamagedCard:
      return 4133;
    case ImportProblem::None:
      break;
  }
  return 4129;
}

}  // namespace

// Reads the setting on each call, so each Judge uses the country code as it is then.
std::string ImportCountryCode() {
  return std::to_string(sheet::Values().OwnCountryCode);
}

NamesImportDialog::NamesImportDialog(QWidget* owner, const QString& fileName,
                                     const std::string& bytes)
    : QDialog(owner) {
  setObjectName(QStringLiteral("namesImport"));
  setWindowTitle(CatalogueText(4120) + QStringLiteral(" - ") + fileName);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  const std::string text = ImportText(bytes);
  // Any text that does not look like vCards is read as CSV.
  csv_ = !LooksLikeVCard(text);
  if (csv_) {
    table_ = ReadCsv(text);
    auto* form = new QFormLayout;
    nameColumn_ = new QComboBox(this);
    nameColumn_->setObjectName(QStringLiteral("control2301"));
    numberColumn_ = new QComboBox(this);
    numberColumn_->setObjectName(QStringLiteral("control2302"));
    // Both boxes list the header in file order, so a box's index is the column index passed to
    // CsvCandidates.
    for (const std::string& h : table_.header) {
      nameColumn_->addItem(Utf8(h));
      numberColumn_->addItem(Utf8(h));
    }
    nameColumn_->setCurrentIndex(GuessNameColumn(table_));
    numberColumn_->setCurrentIndex(GuessNumberColumn(table_));
    form->addRow(CatalogueText(4122), nameColumn_);
    form->addRow(CatalogueText(4123), numberColumn_);
    outer->addLayout(form);
    // Connected only after the guessed indexes are set: an earlier connection would run Judge, and
    // so Show, while preview_ is still null.
    connect(nameColumn_, &QComboBox::currentIndexChanged, this, [this] { Judge(); });
    connect(numberColumn_, &QComboBox::currentIndexChanged, this, [this] { Judge(); });
  } else {
    // vCards are read once here; later Judge calls only judge these again.
    candidates_ = ReadVCards(text, ImportCountryCode());
  }
  preview_ = new QTableWidget(0, 4, this);
  preview_->setObjectName(QStringLiteral("control2303"));
  preview_->setHorizontalHeaderLabels(
      {CatalogueText(10), CatalogueText(11), CatalogueText(4124), CatalogueText(4137)});
  preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview_->setSelectionMode(QAbstractItemView::NoSelection);
  preview_->verticalHeader()->hide();
  preview_->horizontalHeader()->setStretchLastSection(false);
  outer->addWidget(preview_, 1);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("control2304"));
  outer->addWidget(summary_);
  auto* buttons = new QDialogButtonBox(this);
  import_ = buttons->addButton(CatalogueText(4135), QDialogButtonBox::AcceptRole);
  import_->setObjectName(QStringLiteral("control1"));
  QPushButton* cancel = buttons->addButton(CatalogueText(3006), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("control2"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
  // The first judgement runs once every widget it touches exists.
  Judge();
  resize(640, 420);
}

// CSV candidates are built afresh from the chosen columns, and then every candidate gets its
// outcome in place.
void NamesImportDialog::Judge() {
  if (csv_)
    candidates_ = CsvCandidates(table_, nameColumn_->currentIndex(), numberColumn_->currentIndex(),
                                ImportCountryCode());
  JudgeCandidates(candidates_, sheet::Values().OwnCountryCode);
  Show();
}

// Each candidate marked Add counts 1.
int NamesImportDialog::ToAdd() const {
  int n = 0;
  for (const ImportCandidate& c : candidates_) n += c.outcome == ImportOutcome::Add;
  return n;
}

void NamesImportDialog::Show() {
  // The row count follows the candidates, so rows left from an earlier judgement with more
  // candidates are cut off.
  preview_->setRowCount(static_cast<int>(candidates_.size()));
  int duplicates = 0, refused = 0;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const ImportCandidate& c = candidates_[i];
    duplicates += c.outcome == ImportOutcome::Duplicate;
    refused += c.outcome == ImportOutcome::Refused;
    unsigned result = ResultText(c);
    // A duplicate that the names file does not hold came earlier in this file.
    if (c.outcome == ImportOutcome::Duplicate &&
        LookupName(c.number, sheet::Values().OwnCountryCode, nullptr, 0, nullptr) != 0)
      result = 4127;
    const int row = static_cast<int>(i);
    preview_->setItem(row, 0, new QTableWidgetItem(Utf8(c.shownName)));
    preview_->setItem(row, 1, new QTableWidgetItem(Utf8(c.rawNumber)));
    preview_->setItem(row, 2, new QTableWidgetItem(CatalogueText(result)));
    preview_->setItem(row, 3, new QTableWidgetItem(QString::number(c.line)));
  }
  preview_->resizeColumnsToContents();
  // The three counts fill catalogue text 4134 in this order: to add, duplicates, refused.
  summary_->setText(FromCp1252(Format(String(4134).c_str(), ToAdd(), duplicates, refused)));
  // Import stays disabled while nothing would be added, so an accepted dialog has at least one
  // candidate to add.
  import_->setEnabled(ToAdd() > 0);
}

void SetImportFileDialogForTesting(std::function<QString()> dialog) {
  gTestDialog = std::move(dialog);
}

std::vector<NameEntry> RunNamesImport(QWidget* owner) {
  QString path;
  if (gTestDialog) {
    path = gTestDialog();
  } else {
    path = QFileDialog::getOpenFileName(
        owner, CatalogueText(4120),
        QFile::decodeName(QByteArray::fromStdString(Paths().ProgramDirectory)),
        CatalogueText(4121) + QStringLiteral(" (*.vcf *.vcard *.csv *.txt);;* (*)"));
  }
  // An empty path, from Cancel or from the test function, imports nothing.
  if (path.isEmpty()) return {};
  QFile file(path);
  // The size is checked before anything is read, so a large file is never loaded.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxImportBytes) {
    Services().desktop->MessageBox(
        Format(String(4136).c_str(), QFile::encodeName(path).constData()), TitleText, BoxIcon::Stop,
        BoxButtons::Ok);
    return {};
  }
  const QByteArray bytes = file.readAll();
  // Only the file name, without its folder, goes into the title.
  NamesImportDialog dialog(owner, QFileInfo(path).fileName(), bytes.toStdString());
  if (dialog.exec() != QDialog::Accepted) return {};
  return EntriesToAdd(dialog.candidates());
}

}  // namespace kalvo
