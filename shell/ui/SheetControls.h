// Controls of the settings pages, each named "control<ID>" after its number in the page
// (tests and the help find them by it), with its text from the catalogue and its What's
// This text.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kalvo {

QString CatalogueText(unsigned id);
QCheckBox* MakeCheck(QWidget* parent, int id, unsigned textId);
QRadioButton* MakeRadio(QWidget* parent, int id, unsigned textId);
QPushButton* MakeButton(QWidget* parent, int id, unsigned textId);
QLabel* MakeLabel(QWidget* parent, int id, const QString& text);
QGroupBox* MakeGroup(QWidget* parent, int id, const QString& title);
// An edit of at most `maxLength` characters.
QLineEdit* MakeEdit(QWidget* parent, int id, int maxLength);
// An edit that takes a signed or an unsigned whole number only.
QLineEdit* MakeNumberEdit(QWidget* parent, int id, bool allowNegative);

// The up-down arrows beside a number ("control<ID>", its buttons "control<ID>up" and
// "control<ID>down"): each click is one line up or down.
class UpDown final : public QWidget {
  Q_OBJECT
 public:
  UpDown(QWidget* parent, int id);
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }
 signals:
  void lineUp();
  void lineDown();

 private:
  QToolButton* up_;
  QToolButton* down_;
};

// The control named after `id` below `page`, or null.
template <typename T>
T* ControlOf(const QWidget* page, int id) {
  return page->findChild<T*>(QStringLiteral("control%1").arg(id));
}

// Texts: the catalogue's Windows-1252 for display texts, the file system's encoding for
// paths; numbers as GetDlgItemInt reads them (0 for nothing readable).
QString DisplayText(std::string_view text);
std::string DisplayBytes(const QString& text);
QString PathText(std::string_view path);
std::string PathBytes(const QString& text);
int NumberOf(const QLineEdit* edit);

// The What's This text of a control of the settings sheets, empty when it has none.
QString SheetHelpText(int controlId);
// Sets the What's This text of every "control<ID>" below `page` that has one.
void ApplySheetHelp(QWidget* page);

}  // namespace kalvo
