/*
 * Builds the entry-program page: a program path edit with a Choose button and a parameters edit
 * with a Test button, all filled from the sheet's shared settings values. ConnectProgramRow wires
 * both buttons to the EntryPrgExe and EntryPrgPar fields. Apply copies the two edits back into
 * those fields and saves the values.
 */
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Text.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

EntryProgramPage::EntryProgramPage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3061"));
  const Settings& s = sheet::Values();
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  QLineEdit* exe1029 = MakeEdit(this, 1029, 259);
  QLineEdit* par1026 = MakeEdit(this, 1026, 259);
  QPushButton* choose1028 = MakeButton(this, 1028, 3004);
  QPushButton* test1027 = MakeButton(this, 1027, 3005);
  grid->addWidget(MakeLabel(this, 1030, CatalogueText(3017)), 0, 0);
  grid->addWidget(exe1029, 0, 1);
  grid->addWidget(choose1028, 0, 2);
  grid->addWidget(MakeLabel(this, 1025, CatalogueText(4060)), 1, 0);
  grid->addWidget(par1026, 1, 1);
  grid->addWidget(test1027, 1, 2);
  grid->setColumnStretch(1, 1);
  outer->addStretch(1);
  exe1029->setText(PathText(s.EntryPrgExe));
  par1026->setText(DisplayText(s.EntryPrgPar));
  // Choose writes the picked file straight into EntryPrgExe. Test copies the typed parameters into
  // EntryPrgPar before it starts the program. Both buttons therefore change the values before
  // Apply runs.
  ConnectProgramRow(this, choose1028, exe1029, test1027, par1026, &Settings::EntryPrgExe,
                    &Settings::EntryPrgPar);
  ApplySheetHelp(this);
}

bool EntryProgramPage::Apply() {
  Settings& s = sheet::Values();
  CopyText(s.EntryPrgExe, PathBytes(ControlOf<QLineEdit>(this, 1029)->text()));
  CopyText(s.EntryPrgPar, DisplayBytes(ControlOf<QLineEdit>(this, 1026)->text()));
  sheet::Save();
  return true;
}

}  // namespace kalvo
