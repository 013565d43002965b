// The names window (dialog 220): every entry of the names file in a nine-column list, with
// new, edit and delete through the entry dialog (NamesEntryDialog.h). Every change is saved
// at once, read back, and the call list rebuilt so its names follow.
#pragma once

#include <QDialog>

#include "calls/CallData.h"
#include "names/NamesEditor.h"

class QLabel;
class QPushButton;
class QStatusBar;
class QToolBar;

namespace kalvo {

class NamesListView;

// Command 111: the window without a call. Returns when it is closed.
void OpenNamesWindow(QWidget* owner);
// A double click on the call list and command 142: the entry dialog for the caller of `call`
// (CallerName, CallerNumber); the window closes with it.
void OpenNamesWindowForCall(QWidget* owner, const CallData& call);
// Command 137, for a hit of the CD directory lookup (`CallerNumber` the searched number,
// `CallerName` the name built from the hit): as OpenNamesWindowForCall, but only when the
// number is not empty and no window opened this way is open already; afterwards the call
// list has the focus. False when nothing was opened.
bool OpenNamesWindowForLookupHit(const CallData& hit);

class NamesWindow final : public QDialog {
  Q_OBJECT
 public:
  // Builds the window, normalises the names file and fills the list.
  explicit NamesWindow(QWidget* owner);
  ~NamesWindow() override;

  // Without a call: selects row 0. With one: runs the entry dialog for its caller and
  // closes the window afterwards (call exec() only without a call).
  void StartWithoutCall();
  void StartForCall(const CallData& call);

  // The commands of the toolbar and the list (223 edit, 224 new, 225 delete, 226 close,
  // 229 import).
  void Command(unsigned id);

  NamesListView* list() const { return list_; }
  QToolBar* toolbar() const { return toolbar_; }
  QStatusBar* statusBar() const { return status_; }
  const NamesList& names() const { return names_; }
  // The selected row, -1 for none.
  int SelectedRow() const;
  void SelectRowIndex(int row);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Layout();
  void AfterChange(int selectRow);
  // 223 with the working entry; `fromList` reads the selected row first.
  void Edit(bool fromList);
  // 227: a new entry with the working entry's name and number.
  void NewPrepared();
  void Delete();
  // 229: callers from a vCard or CSV file, after a preview.
  void Import();
  bool RunEntryDialog(bool isNew);

  NamesList names_;
  NameEntry working_;
  int editRow_ = -1;
  NamesListView* list_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QStatusBar* status_ = nullptr;
  QPushButton* close226_ = nullptr;
  QSize recordedClient_;
  bool recorded_ = false;
};

}  // namespace kalvo
