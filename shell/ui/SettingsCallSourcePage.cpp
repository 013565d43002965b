/*
 * Builds the call-source page. It offers a choice between the local source (0) and a DDE server
 * (1). The network share box is enabled only with the local choice, and the server name only with
 * the DDE choice. Take copies the controls into the sheet settings, adds or removes the network
 * DDE share to match the box, saves, and refreshes the caption and buttons. Take runs on Leave as
 * well as on Apply, so leaving the page already saves.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dde/Dde.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

CallSourcePage::CallSourcePage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3020"));
  const Settings& s = sheet::Values();
  Services().desktop->SetStatusText(1, " ");
  auto* outer = new QVBoxLayout(this);
  QGroupBox* group1904 = MakeGroup(this, 1904, CatalogueText(3022));
  auto* grid = new QGridLayout(group1904);
  QRadioButton* local804 = MakeRadio(group1904, 804, 3023);
  QCheckBox* share806 = MakeCheck(group1904, 806, 3024);
  QRadioButton* dde805 = MakeRadio(group1904, 805, 3025);
  QLineEdit* server809 = MakeEdit(group1904, 809, 14);
  grid->addWidget(local804, 0, 0, 1, 2);
  grid->addWidget(share806, 1, 0, 1, 2);
  grid->setColumnMinimumWidth(0, 20);
  grid->addWidget(dde805, 2, 0, 1, 2);
  grid->addWidget(MakeLabel(group1904, 1800, CatalogueText(3026)), 3, 0);
  grid->addWidget(server809, 3, 1);
  grid->setColumnStretch(1, 1);
  outer->addWidget(group1904);
  outer->addStretch(1);

  local804->setChecked(s.CallSource == 0);
  dde805->setChecked(s.CallSource != 0);
  server809->setText(DisplayText(s.DdeServer));
  // These enabled states match what Choose sets for the same choice.
  if (s.CallSource == 0) {
    dde805->setEnabled(true);
    share806->setEnabled(true);
    server809->setEnabled(false);
  } else {
    server809->setEnabled(true);
    share806->setEnabled(false);
  }
  share806->setChecked(s.NetworkDDE != 0);
  // Choose sets both check states itself and then switches which of the share box and the server
  // field is enabled.
  connect(local804, &QRadioButton::clicked, this, [this] { Choose(true); });
  connect(dde805, &QRadioButton::clicked, this, [this] { Choose(false); });
  ApplySheetHelp(this);
}

void CallSourcePage::Choose(bool local) {
  ControlOf<QRadioButton>(this, 804)->setChecked(local);
  ControlOf<QRadioButton>(this, 805)->setChecked(!local);
  ControlOf<QCheckBox>(this, 806)->setEnabled(local);
  ControlOf<QLineEdit>(this, 809)->setEnabled(!local);
}

void CallSourcePage::Take() {
  Settings& s = sheet::Values();
  s.NetworkDDE = ControlOf<QCheckBox>(this, 806)->isChecked() ? 1 : 0;
  // The share is added or removed on every Take, so leaving the page with the box unchanged
  // repeats the same call.
  if (s.NetworkDDE) {
    AddNetDdeShare();
    EnsureNetDde();
  } else {
    RemoveNetDdeShare();
  }
  CopyText(s.DdeServer, DisplayBytes(ControlOf<QLineEdit>(this, 809)->text()));
  // The source is 1 only when the DDE button is checked, otherwise 0.
  s.CallSource = ControlOf<QRadioButton>(this, 805)->isChecked() ? 1 : 0;
  sheet::Save();
  sheet::UpdateCaptionAndButtons();
}

void CallSourcePage::Leave() {
  Take();
}

bool CallSourcePage::Apply() {
  Take();
  return true;
}

}  // namespace kalvo
