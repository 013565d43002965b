/*
 * Builds the About box as one grid. The icon spans three rows of column 0; the bold program name,
 * the version line and the internal name are stacked in column 1; the OK button runs across both
 * columns below them and accepts the dialog.
 */
#include "shell/ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "base/Language.h"
#include "platform/Paths.h"
#include "platform/qt/QtServices.h"
#include "shell/Startup.h"
#include "shell/ui/Resources.h"

namespace kalvo {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("about520"));
  setWindowTitle(FromCp1252(String(2070)));
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon(597).pixmap(48, 48));
  auto* text524 = new QLabel(FromCp1252(String(2071)), this);
  text524->setObjectName(QStringLiteral("control524"));
  text524->setWordWrap(true);
  // The label's own font is copied before it is made bold, so the box keeps the application's font
  // family and size.
  QFont bold = text524->font();
  bold.setBold(true);
  text524->setFont(bold);
  auto* text522 =
      new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(VersionText)), this);
  text522->setObjectName(QStringLiteral("control522"));
  auto* text523 = new QLabel(QString::fromLatin1(InternalName), this);
  text523->setObjectName(QStringLiteral("control523"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(text524, 0, 1);
  grid->addWidget(text522, 1, 1);
  grid->addWidget(text523, 2, 1);
  grid->addWidget(buttons, 3, 0, 1, 2);
  // The dialog takes exactly the size its layout asks for and cannot be resized.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kalvo
