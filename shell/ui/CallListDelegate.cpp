/*
 * Draws the call list's cells and rows. FitCellText shortens a text to a cell's width with
 * FitText. DrawCell draws it each time, while DrawCachedCell keeps the shortened, laid-out text
 * per text and width and reuses it. paint serves views that paint cell by cell. PaintRow draws a
 * whole row, placing its cells from the ColumnWidth array through CellRange, not from the header.
 */
#include "shell/ui/CallListDelegate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/qt/QtServices.h"
#include "shell/CallEntry.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/Resources.h"

namespace kalvo {
namespace {
constexpr int kIconSize = 16;
}  // namespace

QString FitCellText(const QFontMetrics& metrics, const QString& text, int width) {
  std::string bytes = ToCp1252(text);
  // The text and its terminator must fit the 256-byte buffer FitText writes into, so a
  // 300-character text is shortened from its first 255 characters.
  if (bytes.size() > 255) bytes.resize(255);
  char buffer[256];
  std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
  // Each Windows-1252 byte is one UTF-16 unit, so a prefix of the bytes is the same prefix of
  // the converted text: convert once, measure prefixes by length.
  const QString converted = FromCp1252(bytes);
  // FitText measures candidate strings. A prefix of the original bytes is measured as the
  // same-length left part of the text converted once. The size check makes sure the conversion
  // really kept one unit per byte. Any other string FitText passes is converted again.
  auto measure = [&](std::string_view s) {
    if (s.size() <= bytes.size() && bytes.compare(0, s.size(), s) == 0 &&
        converted.size() == static_cast<qsizetype>(bytes.size()))
      return metrics.horizontalAdvance(converted.left(static_cast<qsizetype>(s.size())));
    return metrics.horizontalAdvance(FromCp1252(s));
  };
  // FitText writes its result back into buffer, which is then converted for drawing.
  FitText(measure, buffer, sizeof buffer, width);
  return FromCp1252(buffer);
}

void SetUpRowList(QTableView* view, int rowHeight) {
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(0);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(rowHeight);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setCornerButtonEnabled(false);
  view->setTabKeyNavigation(false);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(false);
  view->setFrameShape(QFrame::StyledPanel);
  view->setFrameShadow(QFrame::Sunken);
  view->setTextElideMode(Qt::ElideNone);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* h = view->horizontalHeader();
  h->setStretchLastSection(false);
  h->setSectionsMovable(false);
  h->setHighlightSections(false);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  h->setMinimumSectionSize(0);
  h->setSectionResizeMode(QHeaderView::Interactive);
}

void DrawCell(QPainter* painter, const QString& text, const QRect& cell, const QColor& background) {
  painter->save();
  painter->setClipRect(cell, Qt::IntersectClip);
  painter->fillRect(cell, background);
  const QString shown = FitCellText(painter->fontMetrics(), text, cell.width());
  // The rectangle is given a very large width so drawText never wraps or elides. The clip
  // rectangle set above is what stops the text at the cell's right edge.
  const QRect textRect(cell.left() + 2, cell.top() + 1, 0x3fffffff, cell.height());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
  painter->restore();
}

void CallListDelegate::DrawCachedCell(QPainter* painter, const QString& text, const QRect& cell,
                                      const QColor& background) const {
  const QFont& font = painter->font();
  // This check runs before the lookup, so a text laid out with another font is never reused. Past
  // 4096 entries the whole cache is dropped, not trimmed.
  if (cells_.size() > 4096 || !(cellsFont_ == font)) {
    cells_.clear();
    cellsFont_ = font;
  }
  // The NUL separates text from width. Without it, "A1" at width 0 and "A" at width 10 would both
  // give the key "A10".
  QString key = text;
  key += QChar(0);
  key += QString::number(cell.width());
  auto it = cells_.find(key);
  if (it == cells_.end()) {
    QStaticText laidOut(FitCellText(painter->fontMetrics(), text, cell.width()));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    // The layout is done here, once, with the painter's font. Later draws only blit it, at the
    // same offsets as DrawCell.
    laidOut.prepare(QTransform(), font);
    it = cells_.insert(key, laidOut);
  }
  painter->save();
  painter->setClipRect(cell, Qt::IntersectClip);
  painter->fillRect(cell, background);
  painter->drawStaticText(cell.left() + 2, cell.top() + 1, *it);
  painter->restore();
}

CallListDelegate::CallListDelegate(const CallListModel* model, const int* columnWidths,
                                   QObject* parent)
    : QStyledItemDelegate(parent), model_(model), widths_(columnWidths) {}

int CallListDelegate::RowHeight(const QFontMetrics& metrics) {
  // A font height of 13 gives max(14, 17) = 17; a font height of 20 gives 21.
  return std::max(metrics.height() + 1, kIconSize + 1);
}

QSize CallListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const int column = index.column();
  // A column outside 0 to kCallColumns - 1 gets width 0.
  const int width = column >= 0 && column < kCallColumns ? widths_[column] : 0;
  return {width, RowHeight(option.fontMetrics)};
}

QPair<int, int> CallListDelegate::CellRange(const int* widths, int left, int column) {
  // The icon lies inside column 0's width. With widths {100, 60, ...} and left 10, column 0 spans
  // [26, 110) and column 1 spans [110, 170). A column past the last one returns the last column's
  // range.
  int start = left + kIconSize;
  int end = left + widths[0];
  for (int c = 1; c <= column && c < kCallColumns; ++c) {
    start = end;
    end = start + widths[c];
  }
  return {start, end};
}

void CallListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The view can ask for a row the model no longer has; such a row is drawn as nothing.
  if (!index.isValid() || index.row() >= model_->rowCount()) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  const QColor back = selected ? pal.color(QPalette::Active, QPalette::Highlight)
                               : pal.color(QPalette::Active, QPalette::Base);
  painter->save();
  painter->setPen(selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                           : pal.color(QPalette::Active, QPalette::Text));
  QRect cell = option.rect;
  if (index.column() == 0) {
    // The icon's strip keeps the base colour even when the row is selected, and the text cell is
    // narrowed by the icon's width.
    painter->fillRect(QRect(cell.left(), cell.top(), kIconSize, cell.height()),
                      pal.color(QPalette::Active, QPalette::Base));
    painter->drawPixmap(cell.left(), cell.top(),
                        ProgramPixmap(622 + static_cast<unsigned>(model_->IconIndex(index.row()))));
    cell.setLeft(cell.left() + kIconSize);
  }
  DrawCachedCell(painter, model_->CellText(index.row(), index.column()), cell, back);
  painter->restore();
}

void CallListDelegate::PaintRow(QPainter* painter, const QPalette& pal, const QRect& rowRect,
                                int left, int row, bool selected, bool focused) const {
  // Selection is shown in the active colours even while the list has no focus.
  const QColor back = selected ? pal.color(QPalette::Active, QPalette::Highlight)
                               : pal.color(QPalette::Active, QPalette::Base);
  const QColor fore = selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                               : pal.color(QPalette::Active, QPalette::Text);
  painter->save();
  // The whole row is filled with the base colour first, so any gap between or after the cells
  // never shows the highlight.
  painter->fillRect(rowRect, pal.color(QPalette::Active, QPalette::Base));
  painter->setPen(fore);
  // The message file is looked at once for the icon and the message cell.
  const MessageFileState state = model_->MessageState(row);
  // rowEnd collects the rightmost cell end, which gives the focus rectangle its width.
  int rowEnd = left;
  for (int c = 0; c < kCallColumns; ++c) {
    const auto [start, end] = CellRange(widths_, left, c);
    rowEnd = std::max(rowEnd, end);
    // Cells of zero width, and cells wholly left or right of rowRect, are skipped.
    if (end <= start || end < rowRect.left() || start > rowRect.right()) continue;
    DrawCachedCell(painter, model_->CellText(row, c, state),
                   QRect(start, rowRect.top(), end - start, rowRect.height()), back);
  }
  // The icon last and transparently, at the row's left and top edge.
  const unsigned icon = 622 + static_cast<unsigned>(RowIconIndex(model_->Entry(row), state));
  painter->drawPixmap(left, rowRect.top(), ProgramPixmap(icon));
  if (focused) {
    // Dotted as a focus rectangle is: every other pixel, counted from the rectangle's corner,
    // so a row drawn again in parts (or moved) shows the same dots.
    const QRect r(left, rowRect.top(), std::max(rowEnd - left, 1), rowRect.height());
    const QBrush dots(fore, Qt::Dense4Pattern);
    painter->setBrushOrigin(r.topLeft());
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), dots);
    // r.bottom() is top + height - 1, so the bottom line lies inside the row rather than on the
    // next one.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dots);
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), dots);
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), dots);
  }
  painter->restore();
}

}  // namespace kalvo
