/*
 * Builds the general settings page and writes it back. The constructor lays out number edits,
 * check boxes, the call program row, the language radios and the integration controls, then fills
 * them from sheet::Values(). Apply reads each control back by its "control<ID>" name through
 * ControlOf, so the IDs given here must match the ones read there. The MSN count lives in
 * workingCount_ and reaches the settings only through sheet::Resize on Apply, while a language
 * click writes Language at once. After saving, Apply hands the settings to the running program's
 * MQTT client.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "integrations/MqttSettings.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "shell/Autostart.h"
#include "shell/Program.h"
#include "shell/Startup.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

GeneralPage::GeneralPage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3010"));
  Settings& s = sheet::Values();
  // The count that the arrows edit, starting at the stored number of MSNs. It stays apart from the
  // settings until Apply.
  workingCount_ = static_cast<int>(s.NumberOfMSN);

  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  QLineEdit* minimize801 = MakeNumberEdit(this, 801, true);
  QLineEdit* doublette802 = MakeNumberEdit(this, 802, true);
  QLineEdit* font808 = MakeNumberEdit(this, 808, true);
  QLineEdit* readLog803 = MakeNumberEdit(this, 803, true);
  grid->addWidget(MakeLabel(this, 1901, CatalogueText(3012)), 0, 0);
  grid->addWidget(minimize801, 0, 1);
  grid->addWidget(MakeLabel(this, 913, CatalogueText(4022)), 0, 2);
  grid->addWidget(MakeLabel(this, 1902, CatalogueText(3013)), 1, 0);
  grid->addWidget(doublette802, 1, 1);
  grid->addWidget(MakeLabel(this, 914, CatalogueText(4022)), 1, 2);
  grid->addWidget(MakeLabel(this, 1908, CatalogueText(3015)), 2, 0);
  grid->addWidget(font808, 2, 1);
  grid->addWidget(MakeLabel(this, 1903, CatalogueText(3016)), 3, 0);
  grid->addWidget(readLog803, 3, 1);
  grid->addWidget(MakeLabel(this, 2008, CatalogueText(4043)), 4, 0);
  auto* countRow = new QHBoxLayout;
  count1008_ = MakeEdit(this, 1008, 3);
  // Read-only and unfocusable, so the arrows are the only way to change the count, and the 1..99
  // bounds in their handlers hold.
  count1008_->setReadOnly(true);
  count1008_->setFocusPolicy(Qt::NoFocus);
  auto* updown1009 = new UpDown(this, 1009);
  countRow->addWidget(count1008_);
  countRow->addWidget(updown1009);
  grid->addLayout(countRow, 4, 1);
  grid->setColumnStretch(3, 1);

  QCheckBox* zero807 = MakeCheck(this, 807, 3014);
  QCheckBox* tray909 = MakeCheck(this, 909, 4068);
  QCheckBox* led910 = MakeCheck(this, 910, 4067);
  outer->addWidget(zero807);
  // How a caller's number is written: "+" for callers from abroad, and the country code
  // that names entries in "+" or "00" form are read against.
  QCheckBox* plus1950 = MakeCheck(this, 1950, 4193);
  QLineEdit* country1951 = MakeNumberEdit(this, 1951, false);
  // At most three digits, matching the 1..999 range that Apply accepts.
  country1951->setMaxLength(3);
  country1951->setMaximumWidth(60);
  auto* countryRow = new QHBoxLayout;
  countryRow->addWidget(MakeLabel(this, 1952, CatalogueText(4194)));
  countryRow->addWidget(country1951);
  countryRow->addStretch(1);
  outer->addWidget(plus1950);
  outer->addLayout(countryRow);
  outer->addWidget(tray909);
  outer->addWidget(led910);
  QCheckBox* login916 = MakeCheck(this, 916, 4196);
  outer->addWidget(login916);

  QGroupBox* program1263 = MakeGroup(this, 1263, CatalogueText(3017));
  auto* pgrid = new QGridLayout(program1263);
  QLineEdit* exe1037 = MakeEdit(program1263, 1037, 259);
  QLineEdit* par1038 = MakeEdit(program1263, 1038, 259);
  QPushButton* choose1041 = MakeButton(program1263, 1041, 3004);
  QPushButton* test1042 = MakeButton(program1263, 1042, 3005);
  pgrid->addWidget(MakeLabel(program1263, 1039, CatalogueText(15)), 0, 0);
  pgrid->addWidget(exe1037, 0, 1);
  pgrid->addWidget(choose1041, 0, 2);
  pgrid->addWidget(MakeLabel(program1263, 1040, CatalogueText(16)), 1, 0);
  pgrid->addWidget(par1038, 1, 1);
  pgrid->addWidget(test1042, 1, 2);
  outer->addWidget(program1263);

  QGroupBox* language103 = MakeGroup(this, 103, CatalogueText(4021));
  auto* lrow = new QHBoxLayout(language103);
  QRadioButton* german101 = new QRadioButton(QStringLiteral("Deutsch"), language103);
  german101->setObjectName(QStringLiteral("control101"));
  // Not auto-exclusive: SetLanguage checks and unchecks the pair itself.
  german101->setAutoExclusive(false);
  QRadioButton* english102 = new QRadioButton(QStringLiteral("English"), language103);
  english102->setObjectName(QStringLiteral("control102"));
  english102->setAutoExclusive(false);
  lrow->addWidget(german101);
  lrow->addWidget(english102);
  lrow->addStretch(1);
  outer->addWidget(language103);
  AddIntegrationControls(this, outer);
  outer->addStretch(1);

  // The values. The font size in points, from the pixel height at this screen's density.
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // FontSize may be stored negative, as Apply stores it; its magnitude is the pixel height.
  // Example at 96 dpi: -16 gives 16 * 72 / 96 = 12 points, with integer division dropping any
  // fraction.
  const int height = s.FontSize < 0 ? -s.FontSize : s.FontSize;
  font808->setText(QString::number(height * 72 / dpi));
  readLog803->setText(QString::number(s.ReadLog));
  doublette802->setText(QString::number(s.Doublette));
  minimize801->setText(QString::number(s.Minimize));
  german101->setChecked(s.Language == 0);
  english102->setChecked(s.Language != 0);
  zero807->setChecked(s.LeadingZero != 0);
  plus1950->setChecked(s.InternationalPlus != 0);
  country1951->setText(QString::number(s.OwnCountryCode));
  // ScrollLed packs two switches: value 2 is the keyboard LED and value 1 is the tray icon, so 3
  // turns on both. Apply rebuilds it the same way.
  led910->setChecked((s.ScrollLed & 2) != 0);
  tray909->setChecked((s.ScrollLed & 1) != 0);
  login916->setChecked(s.StartAtLogin != 0);
  exe1037->setText(PathText(s.CallPrgExe));
  par1038->setText(DisplayText(s.CallPrgPar));
  ShowCount();

  // Each arrow click moves the count by one within 1..99. At a bound the click only redraws the
  // same number.
  connect(updown1009, &UpDown::lineUp, this, [this] {
    if (workingCount_ < 99) ++workingCount_;
    ShowCount();
  });
  connect(updown1009, &UpDown::lineDown, this, [this] {
    if (workingCount_ > 1) --workingCount_;
    ShowCount();
  });
  // A click toggles a non-exclusive radio, even turning it off when it was already on. SetLanguage
  // then sets both buttons from the chosen language.
  connect(german101, &QRadioButton::clicked, this, [this] { SetLanguage(0); });
  connect(english102, &QRadioButton::clicked, this, [this] { SetLanguage(1); });
  ConnectProgramRow(this, choose1041, exe1037, test1042, par1038, &Settings::CallPrgExe,
                    &Settings::CallPrgPar);
  ApplySheetHelp(this);
}

void GeneralPage::ShowCount() {
  count1008_->setText(QString::number(workingCount_));
}

// Writes the language into the sheet's values right away, without waiting for Apply, and shows the
// restart notice in the language just chosen.
void GeneralPage::SetLanguage(int language) {
  sheet::Values().Language = language;
  ControlOf<QRadioButton>(this, 101)->setChecked(language == 0);
  ControlOf<QRadioButton>(this, 102)->setChecked(language != 0);
  const char* text =
      language == 0 ? "Zum Durchf\xFChren der \xC4nderung muss das Programm neu gestartet werden"
                    : "Program needs to be restarted for this change";
  Services().desktop->MessageBox(text, TitleText, BoxIcon::Exclamation, BoxButtons::Ok);
}

bool GeneralPage::Apply() {
  Settings& s = sheet::Values();
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  s.Minimize = NumberOf(ControlOf<QLineEdit>(this, 801));
  // Stored as a negative pixel height. Example: 12 points at 96 dpi gives -MulDiv(12, 96, 72) =
  // -16, which the constructor turns back into 12.
  s.FontSize = -MulDiv(NumberOf(ControlOf<QLineEdit>(this, 808)), dpi, 72);
  s.ReadLog = NumberOf(ControlOf<QLineEdit>(this, 803));
  s.Doublette = NumberOf(ControlOf<QLineEdit>(this, 802));
  s.LeadingZero = ControlOf<QCheckBox>(this, 807)->isChecked() ? 1 : 0;
  s.InternationalPlus = ControlOf<QCheckBox>(this, 1950)->isChecked() ? 1 : 0;
  // A country code outside 1..999 keeps the one in force.
  const int country = NumberOf(ControlOf<QLineEdit>(this, 1951));
  if (country >= 1 && country <= 999) s.OwnCountryCode = country;
  s.Language = ControlOf<QRadioButton>(this, 102)->isChecked() ? 1 : 0;
  s.ScrollLed = (ControlOf<QCheckBox>(this, 910)->isChecked() ? 2 : 0) +
                (ControlOf<QCheckBox>(this, 909)->isChecked() ? 1 : 0);
  // Start at login: the autostart entry follows the switch (rewritten while on, so it names
  // this program; removed only when the switch goes off, never one the user made).
  const int startAtLogin = ControlOf<QCheckBox>(this, 916)->isChecked() ? 1 : 0;
  if (startAtLogin != 0 || s.StartAtLogin != 0) {
    std::string error;
    // A failure is shown in a box but does not stop Apply. StartAtLogin still takes the switch's
    // state below.
    if (!ApplyStartAtLogin(startAtLogin != 0, Paths().ExecutableDirectory + "kalvo32", &error))
      Services().desktop->MessageBox(error, TitleText, BoxIcon::Exclamation, BoxButtons::Ok);
  }
  s.StartAtLogin = startAtLogin;
  CopyText(s.CallPrgExe, PathBytes(ControlOf<QLineEdit>(this, 1037)->text()));
  CopyText(s.CallPrgPar, DisplayBytes(ControlOf<QLineEdit>(this, 1038)->text()));
  ApplyIntegrationControls(this);
  // Resize runs only when the count changed. A nonzero result makes Apply return false before
  // Save, although the fields above are already written into the values.
  if (workingCount_ != static_cast<int>(s.NumberOfMSN) && sheet::Resize(workingCount_) != 0)
    return false;
  sheet::Save();
  // With no main window the MQTT client is not told. Otherwise it gets the just-saved values at
  // once.
  if (MainWindow* w = TheMainWindow())
    w->program().mqtt.ApplySettings(w->program().settings.values);
  return true;
}

}  // namespace kalvo
