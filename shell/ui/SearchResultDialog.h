// The result list of a directory lookup (dialog 450): the hits in five columns, OK once a
// row is selected, Cancel. Taking a hit hands it to the lookup, which posts command 137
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

class SearchResultDialog final : public QDialog {
  Q_OBJECT
 public:
  SearchResultDialog(QWidget* parent, const std::string& searchedNumber,
                     const std::vector<DirectoryHit>& hits);

  QTreeWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }
  // OK, Enter or a double click: takes the selected hit and closes.
  void TakeSelected();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  std::vector<DirectoryHit> hits_;
  QTreeWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QSize recordedClient_;
  QRect recordedList_;
  bool taken_ = false;
};

// The lookup's window hooks: open the list (closing one still open), close it.
void ShowSearchResult(const std::string& searchedNumber, const std::vector<DirectoryHit>& hits);
void CloseSearchResult();
SearchResultDialog* OpenSearchResult();

// The hand-over of a taken hit: command 137 of the main window with `record`, posted so
// the result list has closed first. The record waits in TakenLookupHit() for command 137.
void TakeLookupHit(const CallData& record);
// The record of the last command 137 posted by TakeLookupHit (empty when none).
const CallData& TakenLookupHit();

}  // namespace kalvo
