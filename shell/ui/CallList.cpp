#include "shell/ui/CallList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

#include "calls/Journal.h"
#include "settings/Settings.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListView.h"

namespace kalvo {
namespace {
QPointer<CallListModel> gModel;
QPointer<CallListView> gView;
int gCurrentRow = 0;
}  // namespace

void SetCallList(CallListModel* model, CallListView* view) {
  gModel = model;
  gView = view;
}

CallListModel* CallListModelInUse() { return gModel.data(); }

int InsertCall(const CallData& call) {
  if (!gModel) return -1;
  return gModel->InsertCall(call);
}

void SortByDate() {
  if (gModel) gModel->SortByColumn(0);
}

void SelectRow(int index) {
  if (!gModel || !gView) return;
  if (index < 0) index = 0;
  const int rows = gModel->rowCount();
  if (index >= rows) index = index - 1;
  if (index < 0 || index >= rows) return;
  const QModelIndex idx = gModel->index(index, 0);
  gView->selectionModel()->setCurrentIndex(
      idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  gView->scrollTo(idx);
  gCurrentRow = index;
}

void ReloadCallList() {
  if (!gModel) return;
  if (gSettings.ReadLog == 0) return;
  // Each journal line becomes its row as it is read: no list of the records in between.
  gModel->ReplaceRows(LoadJournalEntries);
  gModel->SortByColumn(0);
  if (gView) gView->setFocus();
  SelectRow(0);
}

void ClearCallList() {
  if (gModel) gModel->Clear();
  gCurrentRow = 0;
}

int GetFocusedCall(CallData* call) {
  ClearCallData(*call);
  if (!gModel || !gView) return -1;
  const QModelIndex current = gView->currentIndex();
  if (!current.isValid()) return -1;
  *call = gModel->RecordOf(current.row());
  gCurrentRow = current.row();
  return current.row();
}

int CurrentRow() { return gCurrentRow; }
void SetCurrentRow(int row) { gCurrentRow = row; }

}  // namespace kalvo
