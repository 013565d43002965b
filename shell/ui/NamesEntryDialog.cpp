/*
 * Edits one names-list entry in a modal dialog. The constructor builds the controls, fills them
 * from the working entry and, when another instance supplies the calls, disables rejecting and
 * both announcements. The choose buttons write a picked path straight into the working entry and
 * its edit, and the Test buttons play or start what the entry holds. Only an accepted close,
 * through done and TakeControls, copies every edit back into the entry. Each control named
 * "control" plus an id gets its What's This text from a table keyed by that id, in German or
 * English.
 */
#include "shell/ui/NamesEntryDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "answering/ui/WaveCheck.h"
#include "base/Language.h"
#include "calls/Launch.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "shell/Startup.h"
#include "shell/ui/ContextHelp.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/SettingsSheet.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// Up to four control ids share one help text; unused slots are zero.
struct HelpEntry {
  int ids[4];
  const char* german;
  const char* english;
};

// One row's edit, choose button, Test button and label list the same text, so help appears on
// whichever of them is asked about.
constexpr HelpEntry kEntryHelp[] = {
    {{251, 1203},
     "Der Name, der für diesen Anrufer überall angezeigt wird.",
     "The name shown everywhere for this caller."},
    {{252, 1202},
     "Die Rufnummer des Anrufers, mit der führenden 0, wie sie in der Anrufliste steht. Eine "
     "kürzere Nummer (etwa eine Vorwahl) benennt jeden Anrufer, dessen Nummer so beginnt.",
     "The caller's number with its leading 0, as the call list shows it. A shorter number (an "
     "area code, say) names every caller whose number begins with it."},
    {{254},
     "Anrufe dieses Anrufers werden in das Anrufprotokoll geschrieben.",
     "Calls from this caller are written to the call journal."},
    {{255}, "Anrufe dieses Anrufers werden abgewiesen.", "Calls from this caller are rejected."},
    {{253, 256, 257, 1209},
     "Die WAV-Datei, die klingelt, wenn dieser Anrufer anruft; Test spielt sie.",
     "The WAV file that rings when this caller calls; Test plays it."},
    {{266, 264, 265, 1266},
     "Die Ansage, die der Anrufbeantworter diesem Anrufer ohne Aufnahme spielt.",
     "The announcement the answering machine plays to this caller without recording."},
    {{269, 267, 268, 1269},
     "Die Ansage, die diesem Anrufer vor der Aufnahme einer Nachricht gespielt wird.",
     "The announcement played to this caller before a message is recorded."},
    {{258, 260, 261, 1258},
     "Das Programm, das bei einem Anruf dieses Anrufers gestartet wird; Test startet es mit "
     "Beispieldaten.",
     "The program started when this caller calls; Test starts it with sample data."},
    {{259, 1259, 262},
     "Die Parameter des Programms; $Time, $Called, $CallerName und $CallerNumber werden ersetzt.",
     "The program's parameters; $Time, $Called, $CallerName and $CallerNumber are replaced."},
};

// Returns the first text whose ids hold id, or empty. Example: object name "control256" gives 256,
// found in the ring-wave row; "control1" (OK) matches nothing and gets no help. The i != 0 test
// keeps an id of 0, as toInt gives for a non-numeric suffix, from matching the zero padding.
QString EntryHelpText(int id) {
  for (const HelpEntry& e : kEntryHelp)
    for (int i : e.ids)
      if (i == id && i != 0) return QString::fromUtf8(ContextHelpGerman() ? e.german : e.english);
  return {};
}

}  // namespace

// Fixed text that TestProgram passes to LaunchProgram together with SampleCall(), in place of a
// real call.
const char* NamesEntryDialog::TestTimeText() {
  return "Jun  5 2000  20:38:52";
}

// `working` must outlive the dialog; `isNew` only picks the title.
NamesEntryDialog::NamesEntryDialog(QWidget* owner, NameEntry* working, bool isNew)
    : QDialog(owner), working_(working) {
  setObjectName(QStringLiteral("dialog250"));
  setWindowTitle(CatalogueText(isNew ? 2021 : 2020));
  setModal(true);
  auto* outer = new QVBoxLayout(this);

  auto* top = new QGridLayout;
  outer->addLayout(top);
  QLineEdit* name251 = MakeEdit(this, 251, 99);
  QLineEdit* number252 = MakeEdit(this, 252, 35);
  top->addWidget(MakeLabel(this, 1203, CatalogueText(2011)), 0, 0);
  top->addWidget(name251, 0, 1, 1, 3);
  top->addWidget(MakeLabel(this, 1202, CatalogueText(2012)), 1, 0);
  top->addWidget(number252, 1, 1, 1, 3);
  QCheckBox* log254 = MakeCheck(this, 254, 2022);
  QCheckBox* reject255 = MakeCheck(this, 255, 2023);
  top->addWidget(log254, 2, 1, 1, 3);
  top->addWidget(reject255, 3, 1, 1, 3);
  QLineEdit* ring253 = MakeEdit(this, 253, 259);
  QPushButton* choose256 = MakeButton(this, 256, 3004);
  QPushButton* test257 = MakeButton(this, 257, 3005);
  top->addWidget(MakeLabel(this, 1209, CatalogueText(2024)), 4, 0);
  top->addWidget(ring253, 4, 1);
  top->addWidget(choose256, 4, 2);
  top->addWidget(test257, 4, 3);
  top->setColumnStretch(1, 1);

  // Answering machine: the two announcements.
  QGroupBox* answering1275 = MakeGroup(this, 1275, CatalogueText(4050));
  auto* ag = new QGridLayout(answering1275);
  QLineEdit* announce266 = MakeEdit(answering1275, 266, 259);
  QLineEdit* record269 = MakeEdit(answering1275, 269, 259);
  QLabel* label1266 = MakeLabel(answering1275, 1266, CatalogueText(17));
  QLabel* label1269 = MakeLabel(answering1275, 1269, CatalogueText(18));
  QPushButton* choose264 = MakeButton(answering1275, 264, 3004);
  QPushButton* test265 = MakeButton(answering1275, 265, 3005);
  QPushButton* choose267 = MakeButton(answering1275, 267, 3004);
  QPushButton* test268 = MakeButton(answering1275, 268, 3005);
  ag->addWidget(label1266, 0, 0);
  ag->addWidget(announce266, 0, 1);
  ag->addWidget(choose264, 0, 2);
  ag->addWidget(test265, 0, 3);
  ag->addWidget(label1269, 1, 0);
  ag->addWidget(record269, 1, 1);
  ag->addWidget(choose267, 1, 2);
  ag->addWidget(test268, 1, 3);
  ag->setColumnStretch(1, 1);
  outer->addWidget(answering1275);

  // The program started on a call from this caller.
  QGroupBox* program1274 = MakeGroup(this, 1274, CatalogueText(4051));
  auto* pg = new QGridLayout(program1274);
  QLineEdit* program258 = MakeEdit(program1274, 258, 259);
  QLineEdit* parameters259 = MakeEdit(program1274, 259, 259);
  QPushButton* choose260 = MakeButton(program1274, 260, 3004);
  QPushButton* test261 = MakeButton(program1274, 261, 3005);
  pg->addWidget(MakeLabel(program1274, 1258, CatalogueText(15)), 0, 0);
  pg->addWidget(program258, 0, 1);
  pg->addWidget(choose260, 0, 2);
  pg->addWidget(test261, 0, 3);
  pg->addWidget(MakeLabel(program1274, 1259, CatalogueText(16)), 1, 0);
  pg->addWidget(parameters259, 1, 1, 1, 3);
  pg->addWidget(MakeLabel(program1274, 262, CatalogueText(2027)), 2, 1, 1, 3);
  pg->setColumnStretch(1, 1);
  outer->addWidget(program1274);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("control1"));
  QPushButton* cancel = buttons->addButton(CatalogueText(3006), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("control2"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);

  const NameEntry& w = *working_;
  name251->setText(DisplayText(w.Name));
  number252->setText(DisplayText(w.Number));
  // Flags are stored as text: exactly "X" means set, anything else unset; TakeControls writes back
  // "X" or "-".
  log254->setChecked(std::string_view(w.LogFlag) == "X");
  reject255->setChecked(std::string_view(w.RejectFlag) == "X");
  ring253->setText(PathText(w.RingWave));
  announce266->setText(PathText(w.Announcement));
  record269->setText(PathText(w.RecordAnnouncement));
  program258->setText(PathText(w.CallerProgram));
  parameters259->setText(DisplayText(w.CallerParameters));

  // Taking the calls from another instance: that instance rejects and answers them.
  if (sheet::Values().CallSource != 0) {
    // The disabled controls keep the loaded values, and TakeControls still copies them back, so
    // the entry keeps what it had.
    reject255->setEnabled(false);
    for (QWidget* c : std::initializer_list<QWidget*>{label1266, announce266, choose264, test265,
                                                      label1269, record269, choose267, test268})
      c->setEnabled(false);
  }

  // The pickers write into working_ as soon as a file is chosen, before OK; a later Cancel does
  // not undo that path.
  connect(choose256, &QPushButton::clicked, this, [this] { ChooseRingWave(); });
  connect(choose264, &QPushButton::clicked, this,
          [this] { ChooseAnnouncement(working_->Announcement, 266); });
  connect(choose267, &QPushButton::clicked, this,
          [this] { ChooseAnnouncement(working_->RecordAnnouncement, 269); });
  connect(choose260, &QPushButton::clicked, this, [this] { ChooseProgram(); });
  // The test buttons play what was last chosen or loaded, not what was typed since.
  connect(test257, &QPushButton::clicked, this, [this] { Play(working_->RingWave); });
  connect(test265, &QPushButton::clicked, this, [this] { Play(working_->Announcement); });
  connect(test268, &QPushButton::clicked, this, [this] { Play(working_->RecordAnnouncement); });
  connect(test261, &QPushButton::clicked, this, [this] { TestProgram(); });

  // Only children whose object name starts with "control" take help; mid(7) drops those seven
  // letters to leave the id.
  for (QWidget* c : findChildren<QWidget*>()) {
    const QString n = c->objectName();
    if (!n.startsWith(QLatin1String("control"))) continue;
    const QString help = EntryHelpText(n.mid(7).toInt());
    if (!help.isEmpty()) c->setWhatsThis(help);
  }
  // At least 520 pixels wide; the height is the layout's.
  resize(qMax(sizeHint().width(), 520), sizeHint().height());
}

// A cancelled pick leaves both the entry and the edit as they were.
void NamesEntryDialog::ChooseRingWave() {
  if (PickWaveFile(this, working_->RingWave))
    ControlOf<QLineEdit>(this, 253)->setText(PathText(working_->RingWave));
}

void NamesEntryDialog::ChooseAnnouncement(char (&field)[260], int editId) {
  // Checked as the answering machine will send it; a refused file empties the field.
  if (PickAndCheckWaveFile(WaveFilePicker(this), nullptr, field))
    ControlOf<QLineEdit>(this, editId)->setText(PathText(field));
}

// Same pattern for the program path; the parameters edit is not touched.
void NamesEntryDialog::ChooseProgram() {
  if (PickProgramFile(this, working_->CallerProgram))
    ControlOf<QLineEdit>(this, 258)->setText(PathText(working_->CallerProgram));
}

// Each caller passes an array of the working entry, so path is never null; an empty path plays
// nothing.
void NamesEntryDialog::Play(const char* path) {
  // Asynchronous, no default sound, and a sound already playing is not interrupted.
  if (path[0]) Services().sound->PlayAsync(path);
}

// The parameters come from the edit as typed, but the program path from the working entry, i.e.
// what was loaded or last chosen. On failure the box shows that path, followed by ": " and the
// error text when LaunchProgram gave one.
void NamesEntryDialog::TestProgram() {
  const std::string parameters = DisplayBytes(ControlOf<QLineEdit>(this, 259)->text());
  std::string error;
  if (!LaunchProgram(working_->CallerProgram, parameters, TestTimeText(), SampleCall(), 260, false,
                     &error)) {
    std::string text = working_->CallerProgram;
    if (!error.empty()) text += ": " + error;
    Services().desktop->MessageBox(text, TitleText, BoxIcon::Exclamation, BoxButtons::Ok);
  }
}

// Copies every control into the working entry, disabled ones included; paths go through PathBytes
// and names, numbers and parameters through DisplayBytes, matching how each was put into its
// control.
void NamesEntryDialog::TakeControls() {
  NameEntry& w = *working_;
  CopyText(w.Name, DisplayBytes(ControlOf<QLineEdit>(this, 251)->text()));
  CopyText(w.Number, DisplayBytes(ControlOf<QLineEdit>(this, 252)->text()));
  CopyText(w.LogFlag, ControlOf<QCheckBox>(this, 254)->isChecked() ? "X" : "-");
  CopyText(w.RejectFlag, ControlOf<QCheckBox>(this, 255)->isChecked() ? "X" : "-");
  CopyText(w.RingWave, PathBytes(ControlOf<QLineEdit>(this, 253)->text()));
  CopyText(w.Announcement, PathBytes(ControlOf<QLineEdit>(this, 266)->text()));
  CopyText(w.RecordAnnouncement, PathBytes(ControlOf<QLineEdit>(this, 269)->text()));
  CopyText(w.CallerProgram, PathBytes(ControlOf<QLineEdit>(this, 258)->text()));
  CopyText(w.CallerParameters, DisplayBytes(ControlOf<QLineEdit>(this, 259)->text()));
}

// Only an accepted close copies the controls back; a reject reaches done with another result and
// leaves the entry as it was, apart from paths already set by the pickers.
void NamesEntryDialog::done(int result) {
  if (result == QDialog::Accepted) TakeControls();
  QDialog::done(result);
}

}  // namespace kalvo
