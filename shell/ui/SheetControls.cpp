/*
 * Makes the controls of the settings pages and converts their texts and numbers. Each Make
 * function creates the widget under its parent, gives it the "control<ID>" name that ControlOf and
 * ApplySheetHelp later search for, and sets its catalogue text. Display texts go through the
 * Windows-1252 conversions and paths through Qt's file-name encoding. NumberOf turns an edit's
 * text into an int.
 */
#include "shell/ui/SheetControls.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Language.h"
#include "platform/qt/QtServices.h"

namespace kalvo {
namespace {
QString Name(int id) {
  return QStringLiteral("control%1").arg(id);
}
}  // namespace

QString CatalogueText(unsigned id) {
  return FromCp1252(String(id));
}

QCheckBox* MakeCheck(QWidget* parent, int id, unsigned textId) {
  auto* w = new QCheckBox(CatalogueText(textId), parent);
  w->setObjectName(Name(id));
  return w;
}

QRadioButton* MakeRadio(QWidget* parent, int id, unsigned textId) {
  auto* w = new QRadioButton(CatalogueText(textId), parent);
  w->setObjectName(Name(id));
  // Each page's radio buttons are set by the program, pair by pair.
  w->setAutoExclusive(false);
  return w;
}

QPushButton* MakeButton(QWidget* parent, int id, unsigned textId) {
  auto* w = new QPushButton(CatalogueText(textId), parent);
  w->setObjectName(Name(id));
  // Turns off auto-default, so focusing the button does not make it the dialog's default for
  // Enter.
  w->setAutoDefault(false);
  return w;
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text) {
  auto* w = new QLabel(text, parent);
  w->setObjectName(Name(id));
  return w;
}

QGroupBox* MakeGroup(QWidget* parent, int id, const QString& title) {
  auto* w = new QGroupBox(title, parent);
  w->setObjectName(Name(id));
  return w;
}

QLineEdit* MakeEdit(QWidget* parent, int id, int maxLength) {
  auto* w = new QLineEdit(parent);
  w->setObjectName(Name(id));
  w->setMaxLength(maxLength);
  return w;
}

QLineEdit* MakeNumberEdit(QWidget* parent, int id, bool allowNegative) {
  auto* w = new QLineEdit(parent);
  w->setObjectName(Name(id));
  // Eleven characters: an optional minus and up to ten digits, as the pattern allows. Ten digits
  // can exceed an int, and NumberOf then reads 0.
  w->setMaxLength(11);
  const QRegularExpression pattern(allowNegative ? QStringLiteral("-?[0-9]{0,10}")
                                                 : QStringLiteral("[0-9]{0,10}"));
  // The validator is parented to the edit, so it is deleted along with the edit.
  w->setValidator(new QRegularExpressionValidator(pattern, w));
  return w;
}

UpDown::UpDown(QWidget* parent, int id) : QWidget(parent) {
  setObjectName(Name(id));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setObjectName(Name(id) + QStringLiteral("up"));
  up_->setArrowType(Qt::UpArrow);
  // Auto-repeat makes a held arrow click again and again, emitting lineUp or lineDown on each
  // click.
  up_->setAutoRepeat(true);
  up_->setFixedSize(18, 11);
  down_ = new QToolButton(this);
  down_->setObjectName(Name(id) + QStringLiteral("down"));
  down_->setArrowType(Qt::DownArrow);
  down_->setAutoRepeat(true);
  down_->setFixedSize(18, 11);
  layout->addWidget(up_);
  layout->addWidget(down_);
  connect(up_, &QToolButton::clicked, this, &UpDown::lineUp);
  connect(down_, &QToolButton::clicked, this, &UpDown::lineDown);
}

QString DisplayText(std::string_view text) {
  return FromCp1252(text);
}
std::string DisplayBytes(const QString& text) {
  return ToCp1252(text);
}

QString PathText(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}
std::string PathBytes(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

int NumberOf(const QLineEdit* edit) {
  bool ok = false;
  // Surrounding blanks are ignored. Empty text, a lone "-" or a number beyond int range fails
  // toInt and yields 0.
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : 0;
}

void ApplySheetHelp(QWidget* page) {
  for (QWidget* w : page->findChildren<QWidget*>()) {
    const QString name = w->objectName();
    if (!name.startsWith(QStringLiteral("control"))) continue;
    bool ok = false;
    // mid(7) drops "control". The arrow buttons "control1009up" and "control1009down" leave text
    // that is not a number and are skipped, so only the UpDown itself gets help.
    const int id = name.mid(7).toInt(&ok);
    if (!ok) continue;
    const QString text = SheetHelpText(id);
    if (!text.isEmpty()) w->setWhatsThis(text);
  }
}

}  // namespace kalvo
