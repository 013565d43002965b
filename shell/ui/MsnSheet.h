// The MSN sheet (command 121): one page per entry of the MSN list.
#pragma once

#include "shell/ui/PropertySheet.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kalvo {

// The page of MSN entry `index` (from 0). Edits reach the entry when the page is left;
// they reach the store with the next save. Cancel reloads everything from the store.
class MsnPage final : public SheetPage {
  Q_OBJECT
 public:
  MsnPage(int index, QWidget* parent = nullptr);
  int index() const { return index_; }
  void Activate() override;
  void Leave() override;
  void QueryCancel() override;

 private:
  void PlayFile(const char* path);
  int index_;
  QCheckBox* check701_;
  QCheckBox* log706_;
  QCheckBox* dde709_;
  QCheckBox* onlyNumbers711_;
  QLineEdit* number702_;
  QLineEdit* text703_;
  QLineEdit* wave_[4];  // 704 SoundFile, 720 AnsageWave, 723 AnswerWave, 726 NoNumAnsageWave
};

// The sheet itself, starting on the first page.
class MsnSheet final : public PropertySheet {
  Q_OBJECT
 public:
  explicit MsnSheet(QWidget* owner);
  // A line above the pages (the first start's hint); empty: none.
  void SetHint(const QString& text);
};

// Runs the sheet modally, then reloads the call list.
void ShowMsnSheet(QWidget* owner, const QString& hint = {});

}  // namespace kalvo
