#include "shell/ui/CallListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>

#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"

namespace kalvo {

CallListView::CallListView(CallListModel* model, int* columnWidths, QWidget* parent)
    : QTableView(parent), model_(model), widths_(columnWidths) {
  setObjectName(QStringLiteral("callList"));
  setModel(model);
  delegate_ = new CallListDelegate(model, columnWidths, this);
  setItemDelegate(delegate_);
  // One height for every row: the view never measures rows one by one, which keeps a list
  // of 100,000 calls as quick as a short one.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(0);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(RowHeight());
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setIconSize(QSize(16, 16));
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* h = horizontalHeader();
  h->setStretchLastSection(false);
  h->setSectionsMovable(false);
  h->setSectionsClickable(true);
  h->setHighlightSections(false);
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
  // Whole rows, each drawn by the delegate: only those the paint event touches.
  QPainter painter(viewport());
  const QRect area = event->rect();
  const QPalette& pal = palette();
  painter.fillRect(area, pal.color(QPalette::Active, QPalette::Base));
  const int rows = model_->rowCount();
  if (rows == 0) return;
  int first = rowAt(area.top());
  if (first < 0) first = 0;
  int last = rowAt(area.bottom());
  if (last < 0) last = rows - 1;
  const int height = verticalHeader()->defaultSectionSize();
  const int left = header()->sectionViewportPosition(0);
  const int width = viewport()->width();
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  QItemSelectionModel* selection = selectionModel();
  for (int row = first; row <= last; ++row) {
    const QRect rowRect(0, rowViewportPosition(row), width, height);
    const bool selected = selection && selection->isRowSelected(row, QModelIndex());
    // The focus rectangle is drawn only while the list itself has the keyboard focus.
    const bool focused = hasFocus() && row == current;
    delegate_->PaintRow(&painter, pal, rowRect, left, row, selected, focused);
  }
}

void CallListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) verticalHeader()->setDefaultSectionSize(RowHeight());
}

// The focus rectangle surrounds the whole row: the row is drawn again when focus comes or
// goes, not only its first cell.
void CallListView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  viewport()->update();
}

void CallListView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

QModelIndex CallListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // A list of rows: Home and End go to the first and last call, left and right scroll the
  // columns; the current cell always stays in the first column.
  const int rows = model_->rowCount();
  switch (action) {
    case MoveHome:
      return rows > 0 ? model_->index(0, 0) : QModelIndex();
    case MoveEnd:
      return rows > 0 ? model_->index(rows - 1, 0) : QModelIndex();
    case MoveLeft:
    case MoveRight: {
      QScrollBar* bar = horizontalScrollBar();
      bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
      return currentIndex();
    }
    default: {
      const QModelIndex to = QTableView::moveCursor(action, modifiers);
      return to.isValid() ? model_->index(to.row(), 0) : to;
    }
  }
}

void CallListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    emit deleteRequested();
    return;
  }
  QTableView::keyPressEvent(event);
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
  QTableView::mouseDoubleClickEvent(event);
  emit activatedByDoubleClick();
}

void CallListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The focus rectangle moves with the whole row.
  viewport()->update();
  if (current.isValid()) SetCurrentRow(current.row());
  if (onRowSelected) onRowSelected(current.isValid() ? current.row() : -1);
}

}  // namespace kalvo
