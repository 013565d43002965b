/*
 * Builds the MSN sheet: one MsnPage per MSN entry, each editing that entry in place through
 * sheet::Msn(index). Activate copies the entry into the controls when a page is shown. Leave
 * copies them back, and QueryCancel reloads every entry from the store, so the edits of all pages
 * are dropped together. Sound paths change only through the pickers, which write into the entry at
 * once, and Test buttons play the stored path. ShowMsnSheet runs the sheet modally and then
 * reloads the call list.
 */
#include "shell/ui/MsnSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "answering/Playback.h"
#include "answering/ui/WaveCheck.h"
#include "base/Language.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "shell/ui/CallList.h"
#include "shell/ui/FilePickers.h"
#include "shell/ui/SheetControls.h"
#include "shell/ui/SheetSettings.h"

namespace kalvo {
namespace {

// The four WAV fields: field, choose, Test, label, label text, choose text, Test text.
struct WaveRow {
  // Control ids of the row's edit, choose button, Test button and label; the three unsigned
  // members are catalogue text numbers.
  int field, choose, test, label;
  unsigned labelText, chooseText, testText;
};
// Row r here pairs with WaveOf(e, r) and wave_[r]; the three must keep one order, or a button
// would act on another path of the entry.
constexpr WaveRow kWaveRows[4] = {
    {704, 705, 707, 1707, 2036, 3004, 3005},
    {720, 721, 722, 1720, 4037, 4038, 4039},
    {723, 724, 725, 1723, 4044, 4045, 4046},
    {726, 727, 728, 1726, 4056, 4057, 4058},
};

// Any row past 2 falls to NoNumAnsageWave, so only rows 0 to 3 are meaningful.
char* WaveOf(MsnEntry& e, int row) {
  switch (row) {
    case 0:
      return e.SoundFile;
    case 1:
      return e.AnsageWave;
    case 2:
      return e.AnswerWave;
    default:
      return e.NoNumAnsageWave;
  }
}

void ShowName(QLineEdit* field, const char* path) {
  ShowFileName([field](std::string_view name) { field->setText(PathText(name)); }, path);
}

}  // namespace

MsnPage::MsnPage(int index, QWidget* parent) : SheetPage(parent), index_(index) {
  setObjectName(QStringLiteral("msnPage%1").arg(index + 1));
  auto* outer = new QVBoxLayout(this);
  QGroupBox* group = MakeGroup(this, 708, CatalogueText(2030));
  outer->addWidget(group);
  auto* grid = new QGridLayout(group);
  check701_ = MakeCheck(group, 701, 2031);
  log706_ = MakeCheck(group, 706, 2032);
  dde709_ = MakeCheck(group, 709, 2033);
  onlyNumbers711_ = MakeCheck(group, 711, 4033);
  grid->addWidget(check701_, 0, 0, 1, 2);
  grid->addWidget(log706_, 0, 2, 1, 2);
  grid->addWidget(dde709_, 1, 0, 1, 2);
  grid->addWidget(onlyNumbers711_, 1, 2, 1, 2);
  grid->addWidget(MakeLabel(group, 1705, CatalogueText(2034)), 2, 0);
  number702_ = MakeEdit(group, 702, 99);
  grid->addWidget(number702_, 2, 1, 1, 3);
  grid->addWidget(MakeLabel(group, 1706, CatalogueText(2035)), 3, 0);
  text703_ = MakeEdit(group, 703, 99);
  grid->addWidget(text703_, 3, 1, 1, 3);
  for (int r = 0; r < 4; ++r) {
    const WaveRow& w = kWaveRows[r];
    QLabel* label = MakeLabel(group, w.label, CatalogueText(w.labelText));
    wave_[r] = MakeEdit(group, w.field, 259);
    QPushButton* choose = MakeButton(group, w.choose, w.chooseText);
    QPushButton* test = MakeButton(group, w.test, w.testText);
    grid->addWidget(label, 4 + r, 0);
    grid->addWidget(wave_[r], 4 + r, 1);
    grid->addWidget(choose, 4 + r, 2);
    grid->addWidget(test, 4 + r, 3);
    if (r == 3) {
      // The announcement for callers without a number is not offered on this page.
      for (QWidget* hidden : {static_cast<QWidget*>(label), static_cast<QWidget*>(wave_[r]),
                              static_cast<QWidget*>(choose), static_cast<QWidget*>(test)}) {
        // The row is still built, so wave_[3] exists and Activate and Leave handle it like the
        // others.
        hidden->setVisible(false);
        hidden->setEnabled(false);
      }
    }
    // Plays the path stored in the entry, not the edit's text; with no entry for the index nothing
    // plays.
    connect(test, &QPushButton::clicked, this, [this, r] {
      if (MsnEntry* e = sheet::Msn(index_)) PlayFile(WaveOf(*e, r));
    });
    connect(choose, &QPushButton::clicked, this, [this, r] {
      MsnEntry* e = sheet::Msn(index_);
      if (!e) return;
      // Row 0 uses the plain picker and refreshes the edit itself; rows 1 to 3 go through
      // PickAndCheckWaveFile, which is handed the edit.
      if (r == 0) {
        if (PickWaveFile(this, e->SoundFile)) ShowName(wave_[0], e->SoundFile);
        return;
      }
      char(&path)[260] = r == 1 ? e->AnsageWave : r == 2 ? e->AnswerWave : e->NoNumAnsageWave;
      PickAndCheckWaveFile(WaveFilePicker(this), wave_[r], path);
    });
  }
  grid->setColumnStretch(1, 1);
  outer->addStretch(1);

  // Read once when the page is built; a nonzero source disables the only-numbers box and every
  // control of rows 1 to 3.
  if (sheet::Values().CallSource != 0) {
    // Calls from a DDE server: no answering machine here.
    onlyNumbers711_->setEnabled(false);
    for (int id : {720, 721, 722, 723, 724, 725, 726, 727, 728, 1720, 1723, 1726})
      if (QWidget* w = ControlOf<QWidget>(this, id)) w->setEnabled(false);
  }
  ApplySheetHelp(this);
}

void MsnPage::Activate() {
  MsnEntry* e = sheet::Msn(index_);
  if (!e) return;
  // With a nonzero CallSource the DDE box is shown unchecked, so the next Leave stores Dde as 0
  // even if the entry had it set.
  if (sheet::Values().CallSource == 0) {
    dde709_->setChecked(e->Dde != 0);
    dde709_->setEnabled(true);
  } else {
    dde709_->setChecked(false);
    dde709_->setEnabled(false);
  }
  check701_->setChecked(e->Check != 0);
  log706_->setChecked(e->Log != 0);
  onlyNumbers711_->setChecked(e->OnlyNumbers != 0);
  number702_->setText(DisplayText(e->Number));
  text703_->setText(DisplayText(e->Text));
  for (int r = 0; r < 4; ++r) ShowName(wave_[r], WaveOf(*e, r));
}

void MsnPage::Leave() {
  MsnEntry* e = sheet::Msn(index_);
  if (!e) return;
  e->Check = check701_->isChecked() ? 1 : 0;
  e->Log = log706_->isChecked() ? 1 : 0;
  e->Dde = dde709_->isChecked() ? 1 : 0;
  e->OnlyNumbers = onlyNumbers711_->isChecked() ? 1 : 0;
  CopyText(e->Number, DisplayBytes(number702_->text()));
  CopyText(e->Text, DisplayBytes(text703_->text()));
  // A field that was emptied clears its file; a typed name is not taken: the path changes
  // only through the picker.
  for (int r = 0; r < 4; ++r)
    if (wave_[r]->text().isEmpty()) WaveOf(*e, r)[0] = '\0';
}

// Reload replaces all entries from the store, so what Leave wrote on any page is lost, not only
// this page's edits.
void MsnPage::QueryCancel() {
  sheet::Reload();
}

void MsnPage::PlayFile(const char* path) {
  // Asynchronous, never interrupting a sound that is playing, no default sound.
  if (path && *path) Services().sound->PlayAsync(path);
}

// Pages are titled MSN1, MSN2 and so on, each given as a factory building MsnPage(i); a count of 0
// adds no page.
MsnSheet::MsnSheet(QWidget* owner) : PropertySheet(owner, CatalogueText(2030)) {
  setObjectName(QStringLiteral("msnSheet"));
  const int count = sheet::MsnCount();
  for (int i = 0; i < count; ++i)
    AddPage(QString::asprintf("MSN%u", static_cast<unsigned>(i + 1)),
            [i] { return new MsnPage(i); });
}

// Found by object name, so repeated calls reuse one label; the first call inserts it above the
// pages, relying on the sheet's layout being a QVBoxLayout. Empty text hides it.
void MsnSheet::SetHint(const QString& text) {
  QLabel* hint = findChild<QLabel*>(QStringLiteral("sheetHint"));
  if (!hint) {
    hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("sheetHint"));
    hint->setWordWrap(true);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, hint);
  }
  hint->setText(text);
  hint->setVisible(!text.isEmpty());
}

// The list is reloaded after exec whether the sheet ended with OK or Cancel.
void ShowMsnSheet(QWidget* owner, const QString& hint) {
  MsnSheet sheet(owner);
  if (!hint.isEmpty()) sheet.SetHint(hint);
  sheet.Start();
  sheet.exec();
  ReloadCallList();
}

}  // namespace kalvo
