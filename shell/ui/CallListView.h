// The call list control (ID 1000): a report list, single selection, every row the same
// height and drawn whole by CallListDelegate from the ColumnWidth setting.
#pragma once

#include <QTreeView>
#include <functional>

#include "shell/ui/CallListDelegate.h"

namespace kalvo {

class CallListModel;

class CallListView final : public QTreeView {
  Q_OBJECT
 public:
  // `columnWidths` is the settings' ColumnWidth array: it sets the header and gets every
  // width the user drags back, so it is saved with the settings.
  explicit CallListView(CallListModel* model, int* columnWidths, QWidget* parent = nullptr);

  CallListModel* callModel() const { return model_; }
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
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  CallListModel* model_;
  int* widths_;
  CallListDelegate* delegate_;
};

}  // namespace kalvo
