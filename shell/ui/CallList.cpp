#include "shell/ui/CallList.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <algorithm>

#include "calls/Journal.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/CallListView.h"
#include "shell/ui/SheetSettings.h"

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

CallListModel* CallListModelInUse() {
  return gModel.data();
}

int InsertCall(const CallData& call) {
  if (!gModel) return -1;
  return gModel->InsertCall(call);
}

void FilterCallList(const QString& text, int quickFilter, const std::string& msn) {
  if (!gModel) return;
  const QModelIndex current = gView ? gView->currentIndex() : QModelIndex();
  const int place = current.isValid() ? gModel->PlaceOf(current.row()) : -1;
  gModel->SetFilter(ToCp1252(text), static_cast<CallQuickFilter>(quickFilter), msn);
  const int row = gModel->RowAtPlace(place);
  if (gModel->rowCount() == 0) {
    gCurrentRow = 0;
    if (gView && gView->onRowSelected) gView->onRowSelected(-1);
    return;
  }
  SelectRow(row >= 0 ? row : 0);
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
  if (sheet::Values().ReadLog == 0) return;
  // Each journal line becomes its row as it is read: no list of the records in between.
  gModel->ReplaceRows([](const std::function<void(const CallData&)>& consumer) {
    LoadJournalEntries(sheet::Values().ReadLog, sheet::Values().OwnCountryCode, consumer);
  });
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

void FitCallListDateColumns() {
  if (!gView) return;
  const QFontMetrics metrics(gView->font());
  // Each digit written throughout stands for the dates and times made of it; the widest
  // counts, with 2 pixels to spare for the rounding of mixed digits. A cell's text must fit
  // its width less 4 pixels (FitText); the date cell also holds the 16-pixel icon.
  int date = 0, time = 0;
  for (char c = '0'; c <= '9'; ++c) {
    const QString d(1, QLatin1Char(c));
    date = std::max(date, metrics.horizontalAdvance(d + d + '.' + d + d + '.' + d + d + d + d));
    time = std::max(time, metrics.horizontalAdvance(d + d + ':' + d + d + ':' + d + d));
  }
  date += 16 + 4 + 2;
  time += 4 + 2;
  int* widths = sheet::Values().ColumnWidth;
  widths[0] = std::max(widths[0], date);
  widths[1] = std::max(widths[1], time);
  gView->ApplyColumnWidths();
}

int CurrentRow() {
  return gCurrentRow;
}
void SetCurrentRow(int row) {
  gCurrentRow = row;
}

}  // namespace kalvo
