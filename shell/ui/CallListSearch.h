// The search bar of the call list: a search field that filters the rows as the user types
// (Ctrl+F in the main window focuses it, Esc empties it) and the quick filter choice (all
// calls, calls with a message, messages not yet heard, calls to one MSN).
#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace kalvo {

class CallListSearchBar final : public QWidget {
  Q_OBJECT
 public:
  explicit CallListSearchBar(QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  QComboBox* quickFilter() const { return quick_; }
  // Focuses the search field with its text selected (Ctrl+F).
  void FocusField();
  // Fills the quick filter choice again: the fixed entries, then one per monitored MSN
  // with a number. The chosen entry stays chosen while it exists.
  void FillQuickFilters();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();
  QLineEdit* field_;
  QComboBox* quick_;
};

}  // namespace kalvo
