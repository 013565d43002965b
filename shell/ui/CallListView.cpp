#include "shell/ui/CallListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include "shell/CallEntry.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"

namespace kalvo {
namespace {

// The list's vertical scroll bar. A new call changes its range by one row; with a long list
// the slider does not move by a pixel, and the bar is not drawn again for that.
class RowScrollBar final : public QScrollBar {
 public:
  explicit RowScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

 protected:
  void sliderChange(SliderChange change) override {
    if (change == SliderRangeChange && drawn_ && Look() == drawnLook_) return;
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    drawnLook_ = Look();
    drawn_ = true;
  }

 private:
  // What the bar shows: the slider's place and whether it stands at either end (the arrows
  // are drawn differently there).
  struct Appearance {
    QRect slider;
    bool atStart = false, atEnd = false, enabled = false;
    bool operator==(const Appearance&) const = default;
  };
  Appearance Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), isEnabled()};
  }
  Appearance drawnLook_;
  bool drawn_ = false;
};

}  // namespace

CallListView::CallListView(CallListModel* model, int* columnWidths, QWidget* parent)
    : QTableView(parent), model_(model), widths_(columnWidths) {
  setObjectName(QStringLiteral("callList"));
  setVerticalScrollBar(new RowScrollBar(this));
  setModel(model);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  delegate_ = new CallListDelegate(model, columnWidths, this);
  setItemDelegate(delegate_);
  SetUpRowList(this, RowHeight());
  setIconSize(QSize(16, 16));
  QHeaderView* h = horizontalHeader();
  h->setSectionsClickable(true);
  h->setSortIndicatorShown(true);
  ApplyColumnWidths();
  // The header never shows the selection (no highlighted sections); on the list's selection
  // model it drew itself again whenever the selected row changed, that is on every call.
  h->setSelectionModel(new QItemSelectionModel(model, h));
  // A dragged divider writes the new width back into ColumnWidth, which the rows are drawn
  // from and which is saved with the settings.
  connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (column >= 0 && column < kCallColumns) widths_[column] = size;
    viewport()->update();
  });
  // Each change of a scroll bar's range (every new call) lays the scroll bars out again, and
  // that raises both of their boxes, one above the other: the two swap places each time and
  // the whole list border was drawn again. The layout is done here instead, with the boxes
  // drawn only when they move, show or hide (LayOutScrollBars).
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    const bool ok =
        disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars()));
    if (ok)
      connect(
          bar, &QScrollBar::rangeChanged, this,
          [this] { LayOutScrollBars([this] { setViewportMargins(viewportMargins()); }); },
          Qt::QueuedConnection);
  }
  // Any other change of the rows is drawn anew by the next layout.
  const auto redraw = [this] { pendingLayout_ = PendingLayout::Redraw; };
  connect(model, &QAbstractItemModel::rowsRemoved, this, redraw);
  connect(model, &QAbstractItemModel::rowsMoved, this, redraw);
  connect(model, &QAbstractItemModel::layoutChanged, this, redraw);
  connect(model, &QAbstractItemModel::modelReset, this, redraw);
  // A header click sorts by that column, in its own direction (date newest first, the
  // others ascending); a second click on the same column turns the order round. The arrow
  // in the header shows the column and the direction.
  connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
    const bool again = column == sortColumn_ && model_->SortColumn() == (column == 1 ? 0 : column);
    const bool reversed = again && !model_->SortReversed();
    sortColumn_ = column;
    model_->SortByColumn(column, reversed);
    ShowSortIndicator();
    if (currentIndex().isValid()) scrollTo(currentIndex());
  });
  // The model sorts by date after every new call: the arrow goes back to the date.
  connect(model, &CallListModel::SortOrderChanged, this, [this] { ShowSortIndicator(); });
  ShowSortIndicator();
}

void CallListView::ShowSortIndicator() {
  const int column = model_->SortColumn();
  if (column < 0) {
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    return;
  }
  // Date and time share one order; the arrow stays on the one that was clicked.
  if (!(column == 0 && sortColumn_ == 1)) sortColumn_ = column;
  // Newest first is the date's own direction: a descending order of the times.
  const bool descending = (column == 0) != model_->SortReversed();
  horizontalHeader()->setSortIndicator(sortColumn_,
                                       descending ? Qt::DescendingOrder : Qt::AscendingOrder);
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
  // Whole rows, each drawn by the delegate: only those the paint event touches. The rows
  // fill their own rectangles and the space below the last one is filled here: the viewport
  // paints every pixel itself, so Qt fills no background beneath it and can scroll it.
  QPainter painter(viewport());
  const QPalette& pal = palette();
  const int rows = model_->rowCount();
  const int height = verticalHeader()->defaultSectionSize();
  const int left = header()->sectionViewportPosition(0);
  const int width = viewport()->width();
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  const int below = rows == 0 ? 0 : rowViewportPosition(rows - 1) + height;
  QItemSelectionModel* selection = selectionModel();
  int painted = -1;  // the region's rectangles come top to bottom: each row is drawn once
  for (const QRect& area : event->region()) {
    if (below <= area.bottom()) {
      const int top = std::max(below, area.top());
      painter.fillRect(QRect(area.left(), top, area.width(), area.bottom() + 1 - top),
                       pal.color(QPalette::Active, QPalette::Base));
    }
    if (rows == 0 || area.top() >= below) continue;
    int first = rowAt(area.top());
    if (first < 0) first = 0;
    int last = rowAt(area.bottom());
    if (last < 0) last = rows - 1;
    for (int row = std::max(first, painted + 1); row <= last; ++row) {
      const QRect rowRect(0, rowViewportPosition(row), width, height);
      const bool selected = selection && selection->isRowSelected(row, QModelIndex());
      // The focus rectangle is drawn only while the list itself has the keyboard focus.
      const bool focused = hasFocus() && row == current;
      delegate_->PaintRow(&painter, pal, rowRect, left, row, selected, focused);
      painted = row;
    }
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
  // The focus rectangle moves with the whole row: both rows are drawn again.
  UpdateRow(previous);
  UpdateRow(current);
  if (current.isValid()) SetCurrentRow(current.row());
  if (onRowSelected) onRowSelected(current.isValid() ? current.row() : -1);
}

void CallListView::UpdateRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  viewport()->update(0, rowViewportPosition(index.row()), viewport()->width(),
                     verticalHeader()->defaultSectionSize());
}

void CallListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QTableView::rowsInserted(parent, start, end);
  // New rows above the first one shown (a new call at the top) push every shown row down:
  // the pixels are moved and only the uncovered strip is drawn, instead of every row.
  // Anything else, or a list scrolled to its end (where the last row stays at the bottom),
  // is drawn anew by the next layout.
  const QScrollBar* bar = verticalScrollBar();
  const bool onlyPushedDown = !parent.isValid() && start <= bar->value() &&
                              !(bar->maximum() > 0 && bar->value() == bar->maximum()) &&
                              viewport()->isVisible() && viewport()->updatesEnabled();
  if (!onlyPushedDown || pendingLayout_ == PendingLayout::Redraw) {
    pendingLayout_ = PendingLayout::Redraw;
    return;
  }
  pendingLayout_ = PendingLayout::Pushed;
  viewport()->scroll(0, (end - start + 1) * verticalHeader()->defaultSectionSize());
}

void CallListView::doItemsLayout() {
  const bool pushed = pendingLayout_ == PendingLayout::Pushed;
  pendingLayout_ = PendingLayout::None;
  if (!pushed) {
    QTableView::doItemsLayout();
    return;
  }
  // The shown rows were moved into place already: the scroll bar and headers follow, and
  // nothing is drawn again.
  updateGeometries();
  if (!verticalHeader()->updatesEnabled()) verticalHeader()->setUpdatesEnabled(true);
}

// The scroll bars' boxes are side by side and never overlap, so which of them lies above the
// other is never seen; a layout that only swapped them draws nothing.
void CallListView::updateGeometries() {
  LayOutScrollBars([this] { QTableView::updateGeometries(); });
}

void CallListView::LayOutScrollBars(const std::function<void()>& layOut) {
  QWidget* boxes[2] = {horizontalScrollBar()->parentWidget(), verticalScrollBar()->parentWidget()};
  QRect before[2];
  bool shown[2];
  for (int i = 0; i < 2; ++i) {
    before[i] = boxes[i]->geometry();
    shown[i] = boxes[i]->isVisibleTo(this);
    boxes[i]->setAttribute(Qt::WA_UpdatesDisabled, true);
  }
  layOut();
  for (int i = 0; i < 2; ++i) {
    boxes[i]->setAttribute(Qt::WA_UpdatesDisabled, false);
    // A box that moved, showed or hid: its old and new place are drawn again (a hidden box
    // draws nothing itself, the list border beneath it does).
    if (boxes[i]->geometry() != before[i] || boxes[i]->isVisibleTo(this) != shown[i])
      update(before[i].united(boxes[i]->geometry()));
  }
}

}  // namespace kalvo
