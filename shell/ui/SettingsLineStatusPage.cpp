/*
 * Builds the line-status page with two switches: a tray icon that follows the line state, and a
 * beep on each change. Both are filled from the sheet's values and are disabled unless the running
 * program's line reports the manufacturer extension. The page has no Apply. Leave writes both
 * switches into the values and asks the main window to show line state 0.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "capi/Line.h"
#include "shell/Program.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

LineStatusPage::LineStatusPage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3040"));
  const Settings& s = sheet::Values();
  auto* outer = new QVBoxLayout(this);
  QGroupBox* group1922 = MakeGroup(this, 1922, QStringLiteral("AVM"));
  auto* col = new QVBoxLayout(group1922);
  QCheckBox* status810 = MakeCheck(group1922, 810, 3043);
  QCheckBox* beep911 = MakeCheck(group1922, 911, 3044);
  col->addWidget(status810);
  col->addWidget(beep911);
  outer->addWidget(group1922);
  outer->addStretch(1);
  status810->setChecked(s.LineStatus != 0);
  beep911->setChecked(s.StatusBeep != 0);
  // Only a driver with the maker's extension reports the line state.
  const MainWindow* window = TheMainWindow();
  // With no main window, both switches stay disabled as well.
  const bool extension = window && window->program().line.ManufacturerExtension != 0;
  status810->setEnabled(extension);
  beep911->setEnabled(extension);
  ApplySheetHelp(this);
}

void LineStatusPage::Leave() {
  Settings& s = sheet::Values();
  s.LineStatus = ControlOf<QCheckBox>(this, 810)->isChecked() ? 1 : 0;
  s.StatusBeep = ControlOf<QCheckBox>(this, 911)->isChecked() ? 1 : 0;
  // The state-0 icons follow LineStatus; the tray shows the normal one now.
  if (MainWindow* w = TheMainWindow()) w->ShowLineState(0);
}

}  // namespace kalvo
