#include "answering/ui/AnnouncementDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/QtServices.h"

namespace kalvo {

AnnouncementDialog::AnnouncementDialog(QWidget* owner, std::function<void()> onClose)
    : QDialog(owner), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("dialog2100"));
  fileLabel_ = new QLabel(this);
  fileLabel_->setObjectName(QStringLiteral("label1803"));
  bytesLabel_ = new QLabel(this);
  bytesLabel_->setObjectName(QStringLiteral("label1804"));
  file_ = new QLineEdit(this);
  file_->setObjectName(QStringLiteral("field2101"));
  file_->setReadOnly(true);
  file_->setMinimumWidth(320);
  bytes_ = new QLineEdit(this);
  bytes_->setObjectName(QStringLiteral("field2102"));
  bytes_->setReadOnly(true);
  fileLabel_->setBuddy(file_);
  bytesLabel_->setBuddy(bytes_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("button2"));
  connect(buttons, &QDialogButtonBox::rejected, this, &AnnouncementDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(fileLabel_, 0, 0);
  grid->addWidget(file_, 0, 1);
  grid->addWidget(bytesLabel_, 1, 0);
  grid->addWidget(bytes_, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  // Modal to the main window, but shown without a loop of its own: the answering run
  // keeps the program's events flowing while the announcement is sent.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  show();
}

void AnnouncementDialog::SetTitle(std::string_view text) {
  setWindowTitle(FromCp1252(text));
}

void AnnouncementDialog::SetLabels(std::string_view fileLabel, std::string_view bytesLabel) {
  fileLabel_->setText(FromCp1252(fileLabel));
  bytesLabel_->setText(FromCp1252(bytesLabel));
}

void AnnouncementDialog::SetFile(std::string_view path) {
  // A path is shown as the file system names it.
  file_->setText(QFile::decodeName(QByteArray(path.data(), qsizetype(path.size()))));
}

void AnnouncementDialog::SetBytes(std::string_view text) {
  bytes_->setText(FromCp1252(text));
}

QString AnnouncementDialog::fileText() const {
  return file_->text();
}
QString AnnouncementDialog::bytesText() const {
  return bytes_->text();
}

void AnnouncementDialog::reject() {
  // The logic decides when the dialog goes away; it only learns of the request here.
  if (onClose_) onClose_();
}

}  // namespace kalvo
