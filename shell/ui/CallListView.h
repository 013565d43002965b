// The call list control (ID 1000): a report list that draws each row itself, cell by
// cell from the ColumnWidth setting, with the row's icon and "..." shortening.
#pragma once

#include <QTreeView>
#include <functional>

namespace kalvo {

class CallListModel;

class CallListView final : public QTreeView {
  Q_OBJECT
 public:
  explicit CallListView(CallListModel* model, int* columnWidths, QWidget* parent = nullptr);

  CallListModel* callModel() const { return model_; }
  // Row height: the list font's height plus 1, at least the icon's height plus 1.
  int RowHeight() const;
  // Applies the ColumnWidth array to the header (after a settings load).
  void ApplyColumnWidths();

  // Set by the main window: enables or disables toolbar button 136 for the selected row.
  std::function<void(int row)> onRowSelected;

 signals:
  void contextMenuAt(const QPoint& globalPos);
  void deleteRequested();
  void activatedByDoubleClick();

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  CallListModel* model_;
  int* widths_;  // the eight-element ColumnWidth array of the settings
};

// Draws `text` into `cell` shortened with FitText: 2 pixels right of the left edge and
// 1 below the top, clipped, background filled.
void DrawCell(QPainter* painter, const QString& text, const QRect& cell, const QColor& background);

// FitText on QString with the painter's font metrics; returns the text to draw.
QString FitCellText(const QFontMetrics& metrics, const QString& text, int width);

}  // namespace kalvo
