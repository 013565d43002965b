// The list of the names window (control 1001): a report list of the names file's entries,
// single selection, rows drawn whole like the call list's (no icon), cells laid out from the
// NameColWidth setting, which gets every width the user drags back.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "names/NamesEditor.h"

namespace kalvo {

inline constexpr int kNameColumns = 9;

// The nine texts of a row, in column order (name, number, the flags, the five file fields).
std::string NameCell(const NameEntry& entry, int column);

class NamesModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  NamesModel(const NamesList* names, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The list behind it was read again.
  void Reset();

 private:
  const NamesList* names_;
};

class NamesListView final : public QTableView {
  Q_OBJECT
 public:
  NamesListView(NamesModel* model, int* columnWidths, QWidget* parent);
  NamesModel* namesModel() const { return model_; }
  int RowHeight() const;
  // Focuses and selects `row` and scrolls it into view (nothing for a row out of range).
  void SelectRow(int row);
  int SelectedRow() const;

 signals:
  // A double click on a row, or Enter.
  void editRequested();
  // The Delete key.
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  NamesModel* model_;
  int* widths_;
};

}  // namespace kalvo
