// Drawing of the call list's rows: icon, cells from the ColumnWidth array, "..." shortening,
// selection colours and the focus rectangle. The names window and the CD search result list
// draw their cells with the same DrawCell.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>

class QFontMetrics;

namespace kalvo {

class CallListModel;

class CallListDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // `columnWidths` is the eight-element ColumnWidth array of the settings; the cells are
  // laid out from it, not from the header.
  CallListDelegate(const CallListModel* model, const int* columnWidths, QObject* parent = nullptr);

  // The list font's height plus 1, at least 17 so the 16-pixel icons are never cut.
  static int RowHeight(const QFontMetrics& metrics);

  // Every row has the same height, so the view can lay out 100,000 rows without asking.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // One cell (for views that paint cell by cell); the call list paints whole rows.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  // Draws row `row` into `rowRect`, whose first cell starts at x = `left`: the icon at the
  // row's left and top edge, then each cell with DrawCell; text in the highlight colours
  // when `selected`, the focus rectangle around the row when `focused`.
  void PaintRow(QPainter* painter, const QPalette& palette, const QRect& rowRect, int left, int row,
                bool selected, bool focused) const;

  // The x range [start, end) of cell `column` of a row that starts at `left`: the first cell
  // starts after the icon, each further one where the previous ended.
  static QPair<int, int> CellRange(const int* columnWidths, int left, int column);

 private:
  // DrawCell with the shortened text laid out once: a new call moves every row on screen,
  // and shaping each cell's text again (and measuring its prefixes to shorten it) was most
  // of the cost of drawing them. Keyed by text and cell width; emptied when the font
  // changes or the cache has grown large.
  void DrawCachedCell(QPainter* painter, const QString& text, const QRect& cell,
                      const QColor& background) const;

  const CallListModel* model_;
  const int* widths_;
  mutable QHash<QString, QStaticText> cells_;
  mutable QFont cellsFont_;
};

// The report-style list both the call list and the names window are: rows of one fixed
// height (never measured one by one, which keeps 100,000 rows as quick as ten), no grid,
// one whole row selected, nothing edited, sorting left to the model, columns of dragged
// pixel widths left-aligned under an unsorting, unhighlighted header.
void SetUpRowList(QTableView* view, int rowHeight);

// Draws `text` into `cell`: shortened with FitText to the cell's width, background filled,
// clipped to the cell, 2 pixels right of its left edge and 1 below its top.
void DrawCell(QPainter* painter, const QString& text, const QRect& cell, const QColor& background);

// FitText with the metrics of a font: the text as it is when it fits `width` - 4 pixels,
// else its longest prefix (one character at least) that fits with "..." appended, else the
// text unchanged (the cell then clips it). Works on the program's Windows-1252 bytes, cut to
// the 255 characters of the drawing buffer.
QString FitCellText(const QFontMetrics& metrics, const QString& text, int width);

}  // namespace kalvo
