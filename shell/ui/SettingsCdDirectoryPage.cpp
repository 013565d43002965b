/*
 * Builds the CD-directory page: two directories, each with a tick box, a path field and a choose
 * button, plus a box for searching on each call and a choice of name order. CDSearchType records
 * which directory is ticked: 1 for the first, 2 for the second, 0 for none. EnableGroups enables
 * only the ticked directory's path and button. Most controls write into the sheet settings as soon
 * as they are clicked, while the path fields are copied back and saved by the choose buttons and
 * by Apply.
 */
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Text.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {

CdDirectoryPage::CdDirectoryPage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3030"));
  const Settings& s = sheet::Values();
  auto* outer = new QVBoxLayout(this);
  QGroupBox* group915 = MakeGroup(this, 915, CatalogueText(3032));
  auto* grid = new QGridLayout(group915);
  // The two tick boxes carry fixed texts rather than catalogue texts, so their object names are
  // set by hand instead of through the Make helpers.
  auto* dinfo917 = new QCheckBox(QStringLiteral("D-Info 97"), group915);
  dinfo917->setObjectName(QStringLiteral("control917"));
  QLineEdit* dinfoPath919 = MakeEdit(group915, 919, 259);
  QPushButton* dinfoChoose920 = MakeButton(group915, 920, 3004);
  auto* klicktel921 = new QCheckBox(QStringLiteral("Klicktel 98"), group915);
  klicktel921->setObjectName(QStringLiteral("control921"));
  QLineEdit* klicktelPath923 = MakeEdit(group915, 923, 259);
  QPushButton* klicktelChoose924 = MakeButton(group915, 924, 3004);
  grid->addWidget(dinfo917, 0, 0, 1, 2);
  grid->addWidget(dinfoPath919, 1, 0);
  grid->addWidget(dinfoChoose920, 1, 1);
  grid->addWidget(klicktel921, 2, 0, 1, 2);
  grid->addWidget(klicktelPath923, 3, 0);
  grid->addWidget(klicktelChoose924, 3, 1);
  grid->setColumnStretch(0, 1);
  outer->addWidget(group915);
  QCheckBox* onCall925 = MakeCheck(this, 925, 3033);
  outer->addWidget(onCall925);
  QGroupBox* order3036 = MakeGroup(this, 3036, CatalogueText(3039));
  auto* orow = new QVBoxLayout(order3036);
  QRadioButton* first3034 = MakeRadio(order3036, 3034, 3037);
  QRadioButton* last3035 = MakeRadio(order3036, 3035, 3038);
  orow->addWidget(first3034);
  orow->addWidget(last3035);
  outer->addWidget(order3036);
  outer->addStretch(1);

  dinfoPath919->setText(PathText(s.DinfoPath));
  klicktelPath923->setText(PathText(s.KlicktelPath));
  onCall925->setChecked(s.SearchOnCall != 0);
  // Any CDSearchType other than 1 or 2 leaves both boxes unticked and all four path controls
  // disabled.
  dinfo917->setChecked(s.CDSearchType == 1);
  klicktel921->setChecked(s.CDSearchType == 2);
  // EnableGroups reads CDSearchType from the settings, not from the boxes, so here it already sees
  // the loaded value.
  EnableGroups();
  first3034->setChecked(s.KlickTelOrder == 0);
  last3035->setChecked(s.KlickTelOrder != 0);

  // The two directories exclude each other; the ticked one's path can be chosen.
  connect(dinfo917, &QCheckBox::clicked, this, [this](bool ticked) {
    sheet::Values().CDSearchType = ticked ? 1 : 0;
    if (ticked) ControlOf<QCheckBox>(this, 921)->setChecked(false);
    EnableGroups();
  });
  connect(klicktel921, &QCheckBox::clicked, this, [this](bool ticked) {
    sheet::Values().CDSearchType = ticked ? 2 : 0;
    if (ticked) ControlOf<QCheckBox>(this, 917)->setChecked(false);
    EnableGroups();
  });
  connect(dinfoChoose920, &QPushButton::clicked, this, [this, dinfoPath919] {
    Settings& v = sheet::Values();
    if (PickProgramFile(this, v.DinfoPath)) dinfoPath919->setText(PathText(v.DinfoPath));
    // The field is copied back whether or not a file was picked, so a path typed into the field is
    // also taken and saved here.
    CopyText(v.DinfoPath, PathBytes(dinfoPath919->text()));
    sheet::Save();
  });
  connect(klicktelChoose924, &QPushButton::clicked, this, [this, klicktelPath923] {
    Settings& v = sheet::Values();
    if (PickProgramFile(this, v.KlicktelPath)) klicktelPath923->setText(PathText(v.KlicktelPath));
    CopyText(v.KlicktelPath, PathBytes(klicktelPath923->text()));
    sheet::Save();
  });
  connect(onCall925, &QCheckBox::clicked, this,
          [](bool ticked) { sheet::Values().SearchOnCall = ticked ? 1 : 0; });
  // The order setting is 0 for the first button and 1 for the second; on loading, any nonzero
  // value selects the second.
  connect(first3034, &QRadioButton::clicked, this, [this] {
    sheet::Values().KlickTelOrder = 0;
    ControlOf<QRadioButton>(this, 3034)->setChecked(true);
    ControlOf<QRadioButton>(this, 3035)->setChecked(false);
  });
  connect(last3035, &QRadioButton::clicked, this, [this] {
    sheet::Values().KlickTelOrder = 1;
    ControlOf<QRadioButton>(this, 3035)->setChecked(true);
    ControlOf<QRadioButton>(this, 3034)->setChecked(false);
  });
  ApplySheetHelp(this);
}

void CdDirectoryPage::EnableGroups() {
  const int type = sheet::Values().CDSearchType;
  // The type decides by value: 1 enables 919 and 920, 2 enables 923 and 924, and anything else
  // disables all four.
  for (int id : {919, 920}) ControlOf<QWidget>(this, id)->setEnabled(type == 1);
  for (int id : {923, 924}) ControlOf<QWidget>(this, id)->setEnabled(type == 2);
}

bool CdDirectoryPage::Apply() {
  Settings& s = sheet::Values();
  // Both path fields are taken whichever directory is ticked, so an edited path of an unticked
  // directory is kept too.
  CopyText(s.KlicktelPath, PathBytes(ControlOf<QLineEdit>(this, 923)->text()));
  CopyText(s.DinfoPath, PathBytes(ControlOf<QLineEdit>(this, 919)->text()));
  sheet::Save();
  return true;
}

}  // namespace kalvo
