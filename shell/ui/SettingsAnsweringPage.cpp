/*
 * Builds the answering page of the settings sheet: two sound files with choose and test buttons,
 * three numbers changed only through arrow buttons, and the program started after a recorded
 * message. Every control writes into the shared settings from sheet::Values(), not into a copy.
 * Apply saves whatever the page has changed, and QueryCancel reloads the settings. The message
 * program's two fields are copied back into the settings before a test, on Leave and on Apply.
 * Controls are found again by their numeric ids through ControlOf.
 */
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "answering/Playback.h"
#include "answering/ui/WaveCheck.h"
#include "calls/Launch.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "shell/Startup.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {
void ShowName(QLineEdit* field, const char* path) {
  ShowFileName([field](std::string_view name) { field->setText(PathText(name)); }, path);
}
void Play(const char* path) {
  // A null or empty path is skipped before it reaches the sound service.
  if (path && *path) Services().sound->PlayAsync(path);
}
}  // namespace

AnsweringPage::AnsweringPage(QWidget* parent) : SheetPage(parent) {
  setObjectName(QStringLiteral("page3060"));
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  QLineEdit* absage726 = MakeEdit(this, 726, 259);
  QLineEdit* beep731 = MakeEdit(this, 731, 259);
  QPushButton* choose727 = MakeButton(this, 727, 4047);
  QPushButton* test728 = MakeButton(this, 728, 4048);
  QPushButton* choose732 = MakeButton(this, 732, 4062);
  QPushButton* test733 = MakeButton(this, 733, 4063);
  grid->addWidget(MakeLabel(this, 1726, CatalogueText(4049)), 0, 0);
  grid->addWidget(absage726, 0, 1, 1, 2);
  grid->addWidget(choose727, 0, 3);
  grid->addWidget(test728, 0, 4);
  grid->addWidget(MakeLabel(this, 1731, CatalogueText(4061)), 1, 0);
  grid->addWidget(beep731, 1, 1, 1, 2);
  grid->addWidget(choose732, 1, 3);
  grid->addWidget(test733, 1, 4);
  struct NumberRow {
    int field, label, scroll;
    unsigned labelText;
  };
  // Each row ties together a read-only field, its label, the arrow control and the label's
  // catalogue text. The arrow's id then selects which setting its clicks change.
  const NumberRow rows[3] = {
      {3064, 3062, 3063, 4052}, {729, 1729, 730, 4054}, {735, 1735, 734, 4055}};
  for (int r = 0; r < 3; ++r) {
    QLineEdit* field = MakeEdit(this, rows[r].field, 5);
    // The number fields take neither focus nor typing, so on this page only the arrows change
    // these numbers.
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setMaximumWidth(60);
    grid->addWidget(MakeLabel(this, rows[r].label, CatalogueText(rows[r].labelText)), 2 + r, 0);
    grid->addWidget(field, 2 + r, 1);
    auto* updown = new UpDown(this, rows[r].scroll);
    grid->addWidget(updown, 2 + r, 2, Qt::AlignLeft);
    // Each arrow changes the setting at once, within its limits.
    const int id = rows[r].scroll;
    connect(updown, &UpDown::lineUp, this, [this, id] {
      Settings& s = sheet::Values();
      // Upper limits: the first number rises to 300, the second to 45 and the third to 100. Ids of
      // the other rows match nothing here.
      if (id == 3063 && s.MaxAnswerTime < 300) ++s.MaxAnswerTime;
      if (id == 730 && s.TimeToAnswer < 45) ++s.TimeToAnswer;
      if (id == 734 && s.KalvoVolume < 100) ++s.KalvoVolume;
      ShowNumbers();
    });
    connect(updown, &UpDown::lineDown, this, [this, id] {
      Settings& s = sheet::Values();
      // Lower limits differ: the first number stops at 1, since it only drops from 2 or more,
      // while the second and third stop at 0. E.g. a MaxAnswerTime of 1 stays 1 on a down arrow.
      if (id == 3063 && s.MaxAnswerTime >= 2) --s.MaxAnswerTime;
      if (id == 730 && s.TimeToAnswer >= 1) --s.TimeToAnswer;
      if (id == 734 && s.KalvoVolume > 0) --s.KalvoVolume;
      ShowNumbers();
    });
  }
  grid->setColumnStretch(2, 1);

  // The after-message program: started once a recorded message is complete.
  auto* message = new QGridLayout;
  QLineEdit* exe1960 = MakeEdit(this, 1960, 259);
  QLineEdit* par1961 = MakeEdit(this, 1961, 259);
  QPushButton* choose1962 = MakeButton(this, 1962, 4062);
  QPushButton* test1963 = MakeButton(this, 1963, 4063);
  message->addWidget(MakeLabel(this, 1964, CatalogueText(4195)), 0, 0, 1, 3);
  message->addWidget(exe1960, 1, 0, 1, 2);
  message->addWidget(choose1962, 1, 2);
  message->addWidget(MakeLabel(this, 1965, CatalogueText(4060)), 2, 0);
  message->addWidget(par1961, 2, 1);
  message->addWidget(test1963, 2, 2);
  message->setColumnStretch(1, 1);
  outer->addLayout(message);
  exe1960->setText(PathText(sheet::Values().MessagePrgExe));
  par1961->setText(DisplayText(sheet::Values().MessagePrgPar));
  // The field is refreshed from the settings only when the picker returns true.
  connect(choose1962, &QPushButton::clicked, this, [this, exe1960] {
    if (PickProgramFile(this, sheet::Values().MessagePrgExe))
      exe1960->setText(PathText(sheet::Values().MessagePrgExe));
  });
  connect(test1963, &QPushButton::clicked, this, [this] {
    // The fields are copied into the settings first, so the test runs what is typed, even before
    // Apply.
    TakeMessageProgram();
    TestMessageProgram();
  });
  outer->addStretch(1);

  // A call source other than 0 disables the first file row and the labels and fields of the three
  // number rows. The arrows and the second file row stay usable, and the file names are not filled
  // in until Activate.
  if (sheet::Values().CallSource != 0) {
    for (int id : {726, 727, 728, 1726, 3062, 3064, 729, 1729, 735, 1735})
      ControlOf<QWidget>(this, id)->setEnabled(false);
  } else {
    ShowName(absage726, sheet::Values().Absage);
    ShowName(beep731, sheet::Values().Beep);
  }
  ShowNumbers();

  connect(choose727, &QPushButton::clicked, this, [this, absage726] {
    PickAndCheckWaveFile(WaveFilePicker(this), absage726, sheet::Values().Absage);
  });
  connect(choose732, &QPushButton::clicked, this, [this, beep731] {
    PickAndCheckWaveFile(WaveFilePicker(this), beep731, sheet::Values().Beep);
  });
  connect(test728, &QPushButton::clicked, this, [] { Play(sheet::Values().Absage); });
  connect(test733, &QPushButton::clicked, this, [] { Play(sheet::Values().Beep); });
  ApplySheetHelp(this);
}

void AnsweringPage::ShowNumbers() {
  const Settings& s = sheet::Values();
  // Shown unsigned, as stored.
  ControlOf<QLineEdit>(this, 3064)
      ->setText(QString::number(static_cast<unsigned>(s.MaxAnswerTime)));
  ControlOf<QLineEdit>(this, 729)->setText(QString::number(static_cast<unsigned>(s.TimeToAnswer)));
  ControlOf<QLineEdit>(this, 735)->setText(QString::number(static_cast<unsigned>(s.KalvoVolume)));
}

void AnsweringPage::Activate() {
  // File names are refreshed from the settings each time the page is shown, also when the
  // constructor left them empty.
  ShowName(ControlOf<QLineEdit>(this, 726), sheet::Values().Absage);
  ShowName(ControlOf<QLineEdit>(this, 731), sheet::Values().Beep);
}

void AnsweringPage::TakeMessageProgram() {
  Settings& s = sheet::Values();
  CopyText(s.MessagePrgExe, PathBytes(ControlOf<QLineEdit>(this, 1960)->text()));
  CopyText(s.MessagePrgPar, DisplayBytes(ControlOf<QLineEdit>(this, 1961)->text()));
}

void AnsweringPage::TestMessageProgram() {
  // The sample call and a sample message in the program directory (it need not exist).
  const Settings& s = sheet::Values();
  // The sample path and "12" fill the message placeholders; the time and the call are samples too.
  const std::string file = Paths().ProgramDirectory + "050600203838.wav";
  std::string error;
  if (!LaunchMessageProgram(s.MessagePrgExe, s.MessagePrgPar, SampleTimeText(), SampleCall(),
                            MessagePlaceholders{file, "12"}, &error)) {
    // A failed launch is reported as the program path, followed by ": " and the error text when
    // there is one.
    std::string text = s.MessagePrgExe;
    if (!error.empty()) text += ": " + error;
    Services().desktop->MessageBox(text, TitleText, BoxIcon::Exclamation, BoxButtons::Ok);
  }
}

void AnsweringPage::Leave() {
  TakeMessageProgram();
  Settings& s = sheet::Values();
  // Of the two file fields, only an emptied one is taken back: it clears the stored name by ending
  // it at its first byte.
  if (ControlOf<QLineEdit>(this, 726)->text().isEmpty()) s.Absage[0] = '\0';
  if (ControlOf<QLineEdit>(this, 731)->text().isEmpty()) s.Beep[0] = '\0';
}

bool AnsweringPage::Apply() {
  TakeMessageProgram();
  // True is returned whatever Save does, so the sheet goes on to apply the later pages.
  sheet::Save();
  return true;
}

void AnsweringPage::QueryCancel() {
  // Cancel only reloads the sheet settings; the page writes nothing of its own here.
  sheet::Reload();
}

}  // namespace kalvo
