#include "shell/ui/CallListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"

namespace kalvo {

CallListView::CallListView(CallListModel* model, int* columnWidths, QWidget* parent)
    : QTreeView(parent), model_(model), widths_(columnWidths) {
  setObjectName(QStringLiteral("callList"));
  setModel(model);
  delegate_ = new CallListDelegate(model, columnWidths, this);
  setItemDelegate(delegate_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // One height for every row: the view never measures rows one by one, which keeps a list
  // of 100,000 calls as quick as a short one.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setIconSize(QSize(16, 16));
  setTextElideMode(Qt::ElideNone);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionsMovable(false);
  h->setSectionsClickable(true);
  h->setSortIndicatorShown(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setMinimumSectionSize(0);
  h->setSectionResizeMode(QHeaderView::Interactive);
  ApplyColumnWidths();
  // A dragged divider writes the new width back into ColumnWidth, which the rows are drawn
  // from and which is saved with the settings.
  connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (column >= 0 && column < kCallColumns) widths_[column] = size;
    viewport()->update();
  });
  // A header click sorts by that column; clicking again sorts the same way again.
  connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
    model_->SortByColumn(column);
    if (currentIndex().isValid()) scrollTo(currentIndex());
  });
}

int CallListView::RowHeight() const {
  return CallListDelegate::RowHeight(fontMetrics());
}

void CallListView::ApplyColumnWidths() {
  for (int i = 0; i < kCallColumns; ++i) header()->resizeSection(i, std::max(0, widths_[i]));
}

void CallListView::paintEvent(QPaintEvent* event) {
  // The rows are drawn from ColumnWidth; a settings load (Cancel on a settings page reloads
  // the store) can change it behind the header's back, so the header follows it here.
  for (int i = 0; i < kCallColumns; ++i) {
    if (header()->sectionSize(i) != std::max(0, widths_[i])) {
      ApplyColumnWidths();
      break;
    }
  }
  QTreeView::paintEvent(event);
}

void CallListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const int row = index.row();
  if (row < 0 || row >= model_->rowCount()) return;
  const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
  // The focus rectangle is drawn only while the list itself has the keyboard focus.
  const bool focused = hasFocus() && currentIndex().isValid() && currentIndex().row() == row;
  const int left = header()->sectionViewportPosition(0);
  delegate_->PaintRow(painter, option.palette, option.rect, left, row, selected, focused);
}

void CallListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    emit deleteRequested();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CallListView::contextMenuEvent(QContextMenuEvent* event) {
  QPoint globalPos = event->globalPos();
  if (event->reason() == QContextMenuEvent::Mouse) {
    // A right click focuses and selects the row under the mouse, as a left click would.
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (at.isValid()) setCurrentIndex(at);
  } else if (currentIndex().isValid()) {
    // The menu key: the menu opens at the focused row.
    const QRect r = visualRect(currentIndex());
    globalPos = viewport()->mapToGlobal(QPoint(r.left() + 16, r.bottom()));
  }
  emit contextMenuAt(globalPos);
}

void CallListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit activatedByDoubleClick();
}

void CallListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (current.isValid()) SetCurrentRow(current.row());
  if (onRowSelected) onRowSelected(current.isValid() ? current.row() : -1);
}

}  // namespace kalvo
