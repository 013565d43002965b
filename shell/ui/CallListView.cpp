#include "shell/ui/CallListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstring>

#include "platform/qt/QtServices.h"
#include "shell/CallEntry.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/Resources.h"

namespace kalvo {
namespace {

// Only answers the row height; rows are drawn by the view in one go.
class RowHeightDelegate final : public QStyledItemDelegate {
 public:
  explicit RowHeightDelegate(CallListView* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {10, view_->RowHeight()};
  }

 private:
  CallListView* view_;
};

}  // namespace

QString FitCellText(const QFontMetrics& metrics, const QString& text, int width) {
  // Measure in the program's own bytes so the "..." rule counts the same characters the
  // buffer holds; each byte is measured as the character it stands for.
  std::string bytes = ToCp1252(text);
  if (bytes.size() > 255) bytes.resize(255);
  char buffer[256];
  std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  auto measure = [&metrics](std::string_view s) {
    return metrics.horizontalAdvance(FromCp1252(s));
  };
  FitText(measure, buffer, sizeof buffer, width);
  return FromCp1252(buffer);
}

void DrawCell(QPainter* painter, const QString& text, const QRect& cell, const QColor& background) {
  painter->save();
  painter->setClipRect(cell);
  painter->fillRect(cell, background);
  const QString shown = FitCellText(painter->fontMetrics(), text, cell.width());
  const QRect textRect = cell.adjusted(2, 1, 0, 0);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
  painter->restore();
}

CallListView::CallListView(CallListModel* model, int* columnWidths, QWidget* parent)
    : QTreeView(parent), model_(model), widths_(columnWidths) {
  setObjectName(QStringLiteral("callList"));
  setModel(model);
  setItemDelegate(new RowHeightDelegate(this));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setIconSize(QSize(16, 16));
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionsMovable(false);
  h->setSectionsClickable(true);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setMinimumSectionSize(0);
  ApplyColumnWidths();
  connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (column >= 0 && column < kCallColumns) widths_[column] = size;
    viewport()->update();
  });
  connect(h, &QHeaderView::sectionClicked, this, [this](int column) {
    model_->SortByColumn(column);
    if (currentIndex().isValid()) scrollTo(currentIndex());
  });
}

int CallListView::RowHeight() const {
  // The icons are 16 pixels high; a smaller font would cut them.
  return std::max(fontMetrics().height() + 1, 17);
}

void CallListView::ApplyColumnWidths() {
  for (int i = 0; i < kCallColumns; ++i) header()->resizeSection(i, std::max(0, widths_[i]));
}

void CallListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  const int row = index.row();
  const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
  const QPalette& pal = option.palette;
  const QColor back = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
  const QColor fore = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
  const QRect rowRect = option.rect;
  painter->save();
  painter->fillRect(rowRect, pal.color(QPalette::Base));
  painter->setPen(fore);
  const int left = header()->sectionViewportPosition(0);
  const int iconIndex = model_->IconIndex(row);
  const QPixmap& icon = ProgramPixmap(622 + static_cast<unsigned>(iconIndex));
  const CallEntry& entry = model_->Entry(row);
  int x = left + 16;
  int end = left + widths_[0];
  for (int c = 0; c < kCallColumns; ++c) {
    if (c > 0) {
      x = end;
      end = x + widths_[c];
    }
    if (end > x) {
      DrawCell(painter, FromCp1252(entry.column[static_cast<std::size_t>(c)]),
               QRect(x, rowRect.top(), end - x, rowRect.height()), back);
    }
  }
  if (selected) painter->fillRect(QRect(left, rowRect.top(), 16, rowRect.height()), back);
  painter->drawPixmap(left, rowRect.top() + (rowRect.height() - 16) / 2, icon);
  if (currentIndex().isValid() && currentIndex().row() == row && hasFocus()) {
    QPen pen(fore, 1, Qt::DotLine);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRect(left, rowRect.top(), std::max(end - left, 1), rowRect.height()).adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

void CallListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    emit deleteRequested();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CallListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
  if (at.isValid()) setCurrentIndex(at);
  emit contextMenuAt(event->globalPos());
}

void CallListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit activatedByDoubleClick();
}

void CallListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (onRowSelected) onRowSelected(current.isValid() ? current.row() : -1);
}

}  // namespace kalvo
