/*
 * Shows the names list as a nine-column table drawn row by row, with NamesModel reading the list
 * through a pointer it does not own. The view keeps the column widths in an int array it is given
 * and writes each dragged width back into it, and its painter lays out the cells from that array.
 * Delete, Enter and double clicks are turned into signals for the window. After the list changes,
 * Reset has to be called so the view asks for the counts again.
 */
#include "shell/ui/NamesListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>

#include "base/Language.h"
#include "platform/qt/QtServices.h"
#include "shell/ui/CallListDelegate.h"

namespace kalvo {

// Columns outside 0 to 8 give an empty text.
std::string NameCell(const NameEntry& e, int column) {
  switch (column) {
    case 0:
      return e.Name;
    case 1:
      return e.Number;
    case 2:
      return e.LogFlag;
    case 3:
      return e.RejectFlag;
    case 4:
      return e.RingWave;
    case 5:
      return e.CallerProgram;
    case 6:
      return e.CallerParameters;
    case 7:
      return e.Announcement;
    case 8:
      return e.RecordAnnouncement;
    default:
      return {};
  }
}

NamesModel::NamesModel(const NamesList* names, QObject* parent)
    : QAbstractTableModel(parent), names_(names) {}

int NamesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : names_->Count();
}

int NamesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kNameColumns;
}

QVariant NamesModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the list's count as well, so a row past its end gives nothing.
  if (!index.isValid() || index.row() >= names_->Count()) return {};
  // The tooltip shows the same text as the cell.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return FromCp1252(
      NameCell(names_->Rows()[static_cast<std::size_t>(index.row())], index.column()));
}

QVariant NamesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kNameColumns)
    return {};
  // The header texts are catalogue strings 10 onwards: column 3 shows String(13).
  return FromCp1252(String(10 + static_cast<unsigned>(section)));
}

// The list is changed outside the model, so an empty begin/end pair is enough to make the views
// read the rows again.
void NamesModel::Reset() {
  beginResetModel();
  endResetModel();
}

NamesListView::NamesListView(NamesModel* model, int* columnWidths, QWidget* parent)
    : QTableView(parent), model_(model), widths_(columnWidths) {
  setObjectName(QStringLiteral("control1001"));
  setModel(model);
  SetUpRowList(this, RowHeight());
  QHeaderView* h = horizontalHeader();
  // No sorting by a header click: the list stays in name order.
  h->setSectionsClickable(false);
  // Negative stored widths are shown as 0.
  for (int i = 0; i < kNameColumns; ++i) h->resizeSection(i, std::max(0, widths_[i]));
  // A dragged divider is stored in NameColWidth (saved with the settings); the rows are
  // drawn from it.
  connect(h, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    // The width is written straight into the array the view was given, so the next paint lays out
    // the cells from it.
    if (column >= 0 && column < kNameColumns) widths_[column] = size;
    viewport()->update();
  });
}

int NamesListView::RowHeight() const {
  // One pixel more than the font's line height.
  return fontMetrics().height() + 1;
}

void NamesListView::SelectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, 0);
  // ClearAndSelect together with Rows keeps a single, whole-row selection and moves the current
  // index to it.
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

int NamesListView::SelectedRow() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  // Gives the first selected row, or -1 when none is selected.
  return selected.isEmpty() ? -1 : selected.front().row();
}

// Takes over the table's painting entirely: it fills the damaged area and draws only the rows that
// cross it.
void NamesListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const QPalette& pal = palette();
  painter.fillRect(area, pal.color(QPalette::Active, QPalette::Base));
  const int rows = model_->rowCount();
  if (rows == 0) return;
  int first = rowAt(area.top());
  if (first < 0) first = 0;
  int last = rowAt(area.bottom());
  // rowAt gives -1 below the last row, so the drawing then runs to the last row.
  if (last < 0) last = rows - 1;
  const int height = verticalHeader()->defaultSectionSize();
  // The left edge comes from column 0's header position, so a horizontal scroll shifts the cells
  // as well.
  const int left = horizontalHeader()->sectionViewportPosition(0);
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  for (int row = first; row <= last; ++row) {
    const QRect rowRect(0, rowViewportPosition(row), viewport()->width(), height);
    const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
    const QColor text =
        pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor back =
        pal.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
    painter.setPen(text);
    // Nine cells from the row's left edge, each as wide as its NameColWidth entry.
    int x = left;
    // With widths 100 and 80 for the first two columns, the third cell starts at left + 180;
    // zero-width cells are skipped.
    for (int column = 0; column < kNameColumns; ++column) {
      const int w = std::max(0, widths_[column]);
      const QRect cell(x, rowRect.top(), w, height);
      if (w > 0 && cell.intersects(area))
        DrawCell(&painter, model_->index(row, column).data().toString(), cell, back);
      x += w;
    }
    // The focus frame spans the sum of all the widths and is drawn only while the view has focus.
    if (hasFocus() && row == current) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = QRect(left, rowRect.top(), x - left, height);
      focus.backgroundColor = back;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void NamesListView::keyPressEvent(QKeyEvent* event) {
  // Delete, Return and Enter are taken here and never reach QTableView.
  if (event->key() == Qt::Key_Delete) {
    emit deleteRequested();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit editRequested();
    return;
  }
  QTableView::keyPressEvent(event);
}

void NamesListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  // A double click below the last row emits nothing.
  if (indexAt(event->position().toPoint()).isValid()) emit editRequested();
}

void NamesListView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // The focus frame depends on hasFocus, so the whole viewport is repainted.
  viewport()->update();
}

void NamesListView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

void NamesListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Repainted so that the focus frame moves to the new current row.
  viewport()->update();
}

}  // namespace kalvo
