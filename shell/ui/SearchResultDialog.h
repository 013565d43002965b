// The result list of a directory lookup (dialog 450): the hits in five columns, OK once a
// row is selected, Cancel. Taking a hit hands it to its lookup, whose window posts command 137
// with the call record for the names window. One list at a time; it is window-modal to
// the main window and never blocks the event loop.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "calls/CallData.h"
#include "lookup/ResultFormats.h"

class QPushButton;
class QTreeWidget;

namespace kalvo {

class Lookup;

class SearchResultDialog final : public QDialog {
  Q_OBJECT
 public:
  // A taken hit goes to `lookup`, which must outlive the dialog.
  SearchResultDialog(QWidget* parent, const std::string& searchedNumber,
                     const std::vector<DirectoryHit>& hits, Lookup& lookup);

  QTreeWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }
  // OK, Enter or a double click: takes the selected hit and closes.
  void TakeSelected();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  std::vector<DirectoryHit> hits_;
  Lookup& lookup_;
  QTreeWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QSize recordedClient_;
  QRect recordedList_;
  bool taken_ = false;
};

// The lookup's window: open the list for `lookup` (closing one still open), close it.
void ShowSearchResult(const std::string& searchedNumber, const std::vector<DirectoryHit>& hits,
                      Lookup& lookup);
void CloseSearchResult();
SearchResultDialog* OpenSearchResult();

// The hand-over of a taken hit: command 137 of the main window with `record`, posted so
// the result list has closed first. The record waits in TakenLookupHit() for command 137.
void TakeLookupHit(const CallData& record);
// The record of the last command 137 posted by TakeLookupHit (empty when none).
const CallData& TakenLookupHit();

}  // namespace kalvo
