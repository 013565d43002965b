// The call list control (ID 1000): a report list, single selection, every row the same
// height and drawn whole by CallListDelegate from the ColumnWidth setting.
//
// A table view underneath, not a tree view: a tree view walks every row again after each
// inserted or removed row (with 100,000 rows that was most of the cost of a new call), a
// table view only shifts its fixed-height row header.
#pragma once

#include <QHeaderView>
#include <QTableView>
#include <functional>

#include "shell/ui/CallListDelegate.h"

namespace kalvo {

class CallListModel;

class CallListView final : public QTableView {
  Q_OBJECT
 public:
  // `columnWidths` is the settings' ColumnWidth array: it sets the header and gets every
  // width the user drags back, so it is saved with the settings.
  explicit CallListView(CallListModel* model, int* columnWidths, QWidget* parent = nullptr);

  CallListModel* callModel() const { return model_; }
  // The column header.
  QHeaderView* header() const { return horizontalHeader(); }
  CallListDelegate* delegate() const { return delegate_; }
  // Row height: the list font's height plus 1 (at least 17, the icon's height plus 1).
  int RowHeight() const;
  // Applies the ColumnWidth array to the header (after a settings load).
  void ApplyColumnWidths();

  // Set by the main window: called with the row that became current (-1 for none), so it
  // can enable or disable toolbar button 136 for it.
  std::function<void(int row)> onRowSelected;

 signals:
  // Right click, or the menu key (then at the focused row).
  void contextMenuAt(const QPoint& globalPos);
  void deleteRequested();
  void activatedByDoubleClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 public:
  void doItemsLayout() override;

 private:
  void UpdateRow(const QModelIndex& index);
  void ShowSortIndicator();
  void LayOutScrollBars(const std::function<void()>& layOut);
  CallListModel* model_;
  int* widths_;
  CallListDelegate* delegate_;
  // What the next layout must draw: nothing when the only change since the last one was new
  // rows above the shown ones, whose pixels were moved already.
  enum class PendingLayout { None, Pushed, Redraw };
  PendingLayout pendingLayout_ = PendingLayout::None;
  // The column whose header shows the sort arrow (0 or 1 while sorted by date and time).
  int sortColumn_ = 0;
};

}  // namespace kalvo
