// The entry dialog of the names window (dialog 250): one caller's name, number, flags, ring
// sound, announcements and program. It works on the window's working entry: the controls
// start from it, the choose buttons write the chosen file into it at once, and OK copies
// every control back into it (each cut to its field).
#pragma once

#include <QDialog>

#include "names/NamesDatabase.h"

namespace kalvo {

class NamesEntryDialog final : public QDialog {
  Q_OBJECT
 public:
  // `isNew` chooses the title (2021 new, 2020 edit).
  NamesEntryDialog(QWidget* owner, NameEntry* working, bool isNew);

  // Fixed sample time of the program test (261).
  static const char* TestTimeText();

 protected:
  void done(int result) override;

 private:
  void ChooseRingWave();
  void ChooseAnnouncement(char (&field)[260], int editId);
  void ChooseProgram();
  void Play(const char* path);
  void TestProgram();
  void TakeControls();

  NameEntry* working_;
};

}  // namespace kalvo
