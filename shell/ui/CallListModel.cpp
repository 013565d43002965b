#include "shell/ui/CallListModel.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "base/Language.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "shell/CallEntry.h"
#include "shell/ui/Resources.h"

namespace kalvo {

CallEntry EntryFromCall(const CallData& call) {
  CallEntry e;
  e.column[0] = call.Date;
  e.column[1] = call.Time;
  e.column[2] = call.Called;
  e.column[3] = call.CallerNumber[0] ? call.CallerNumber : call.CallerName;
  e.column[4] = call.CallerName;
  e.column[5] = call.CIPValue;
  e.column[6] = call.Type;
  e.column[7] = call.MessageFile;
  return e;
}

CallListModel::CallListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CallListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CallListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCallColumns;
}

QModelIndex CallListModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || column >= kCallColumns ||
      static_cast<std::size_t>(row) >= rows_.size())
    return {};
  return createIndex(row, column);
}

Qt::ItemFlags CallListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int CallListModel::IconIndex(int row) const {
  return RowIconIndex(Entry(row), programDirectory_);
}

MessageFileState CallListModel::MessageState(int row) const {
  return MessageFileStateOf(Entry(row), programDirectory_);
}

QString CallListModel::CellText(int row, int column) const {
  return CellText(row, column, column == 7 ? MessageState(row) : MessageFileState::None);
}

QString CallListModel::CellText(int row, int column, MessageFileState state) const {
  const std::string& text = Entry(row).column[static_cast<std::size_t>(column)];
  if (column == 7 && state == MessageFileState::Damaged && !text.empty())
    return FromCp1252(Format(String(4077).c_str(), text.c_str()));
  return FromCp1252(text);
}

QVariant CallListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kCallColumns) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return CellText(index.row(), index.column());
    case Qt::DecorationRole:
      if (index.column() == 0)
        return ProgramIcon(622 + static_cast<unsigned>(IconIndex(index.row())));
      return {};
    default:
      return {};
  }
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= kCallColumns) return {};
  return FromCp1252(String(static_cast<unsigned>(section)));
}

CallListModel::Row CallListModel::MakeRow(const CallData& call) {
  Row row;
  row.entry = EntryFromCall(call);
  row.stamp = CallEntryDosStamp(row.entry);
  row.cip = std::strtol(row.entry.column[5].c_str(), nullptr, 10);
  return row;
}

int CallListModel::InsertCall(const CallData& call) {
  beginInsertRows({}, 0, 0);
  rows_.push_front(MakeRow(call));
  // The rows below keep their order; the new one waits on top for the sort.
  unorderedTop_ = rows_.size() == 1 ? 0 : unorderedTop_ + 1;
  endInsertRows();
  return 0;
}

void CallListModel::InsertCallsAtTop(const std::vector<CallData>& calls) {
  if (calls.empty()) return;
  beginInsertRows({}, 0, static_cast<int>(calls.size()) - 1);
  for (const CallData& call : calls) rows_.push_front(MakeRow(call));
  unorderedTop_ = rows_.size() == 1 ? 0 : unorderedTop_ + calls.size();
  endInsertRows();
}

void CallListModel::ReplaceRows(const CallSource& load) {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  if (load) load([this](const CallData& call) { rows_.push_front(MakeRow(call)); });
  orderedBy_ = rows_.size() > 1 ? -1 : 0;
  reversed_ = false;
  unorderedTop_ = 0;
  endResetModel();
}

void CallListModel::SortByColumn(int column, bool reversed) {
  if (column < 0 || column >= kCallColumns) return;
  column = OrderColumn(column);
  const bool orderChanged = orderedBy_ != column || reversed_ != reversed;
  struct Announce {  // tells the views of a new order once the rows are in it
    CallListModel* model;
    bool changed;
    ~Announce() {
      if (changed) emit model->SortOrderChanged();
    }
  } announce{this, orderChanged};
  const std::size_t n = rows_.size();
  if (n < 2 || (!orderChanged && unorderedTop_ == 0)) {
    orderedBy_ = column;
    reversed_ = reversed;
    unorderedTop_ = 0;
    return;
  }
  if (!orderChanged && column == 0 && !reversed && unorderedTop_ == 1) {
    // A new call on top of rows in date order: it moves to where the stable sort would put
    // it, before the rows of its own time and after the newer ones. It is the newest call
    // as a rule, so it stays where it is.
    const long long stamp = rows_.front().stamp;
    const auto place = std::partition_point(rows_.begin() + 1, rows_.end(),
                                            [stamp](const Row& r) { return r.stamp > stamp; });
    const std::ptrdiff_t to = place - (rows_.begin() + 1);
    unorderedTop_ = 0;
    if (to == 0) return;
    beginMoveRows({}, 0, 0, {}, static_cast<int>(to) + 1);
    Row moved = std::move(rows_.front());
    rows_.pop_front();
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
    return;
  }
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  bool inOrder = true;
  if (column == 0 || column == 5) {
    // The keys were computed when the rows were made; newest first for the date.
    auto before = [&](int a, int b) {
      const Row& x = rows_[at(reversed ? b : a)];
      const Row& y = rows_[at(reversed ? a : b)];
      return column == 0 ? x.stamp > y.stamp : x.cip < y.cip;
    };
    for (std::size_t i = 1; i < n && inOrder; ++i)
      inOrder = !before(static_cast<int>(i), static_cast<int>(i - 1));
    if (!inOrder) std::stable_sort(order.begin(), order.end(), before);
  } else {
    // Text columns compare without regard to case in the user's language, so "Ärger" sorts
    // with the A's and not after "Zander" as a byte comparison would put it. Each row's key
    // is made once per sort.
    // The C locale compares code points and ignores the case setting; its users get the
    // common (root) order of the Latin letters instead.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      text.push_back(
          collator.sortKey(FromCp1252(rows_[i].entry.column[static_cast<std::size_t>(column)])));
    auto before = [&](int a, int b) {
      return reversed ? text[at(b)].compare(text[at(a)]) < 0 : text[at(a)].compare(text[at(b)]) < 0;
    };
    for (std::size_t i = 1; i < n && inOrder; ++i)
      inOrder = !before(static_cast<int>(i), static_cast<int>(i - 1));
    if (!inOrder) std::stable_sort(order.begin(), order.end(), before);
  }
  orderedBy_ = column;
  reversed_ = reversed;
  unorderedTop_ = 0;
  if (inOrder) return;  // a stable sort would leave every row where it is

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(n);
  for (std::size_t i = 0; i < n; ++i) newRowOf[at(order[i])] = static_cast<int>(i);
  // The rows move in place along the cycles of the permutation: no second copy of the list.
  std::vector<bool> placed(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (placed[start]) continue;
    Row held = std::move(rows_[start]);
    std::size_t to = start;
    for (;;) {
      placed[to] = true;
      const std::size_t from = at(order[to]);
      if (from == start) {
        rows_[to] = std::move(held);
        break;
      }
      rows_[to] = std::move(rows_[from]);
      to = from;
    }
  }
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& idx : from) to.append(index(newRowOf[at(idx.row())], idx.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool CallListModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  if (static_cast<std::size_t>(row) < unorderedTop_) --unorderedTop_;
  endRemoveRows();
  return true;
}

int CallListModel::RemoveCallsAt(const std::string& date, const std::string& time) {
  int removed = 0;
  for (int r = rowCount() - 1; r >= 0; --r) {
    const CallEntry& e = Entry(r);
    if (e.column[0] == date && e.column[1] == time) removed += RemoveRow(r) ? 1 : 0;
  }
  return removed;
}

void CallListModel::RowsChanged() {
  if (rows_.empty()) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, kCallColumns - 1),
                   {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void CallListModel::Clear() {
  const bool orderChanged = orderedBy_ != 0 || reversed_;
  beginResetModel();
  rows_.clear();
  orderedBy_ = 0;
  reversed_ = false;
  unorderedTop_ = 0;
  endResetModel();
  if (orderChanged) emit SortOrderChanged();
}

CallData CallListModel::RecordOf(int row) const {
  CallData call;
  ClearCallData(call);
  if (row < 0 || row >= rowCount()) return call;
  const CallEntry& e = Entry(row);
  CopyText(call.Date, e.column[0]);
  CopyText(call.Time, e.column[1]);
  CopyText(call.Called, e.column[2]);
  CopyText(call.CallerNumber, e.column[3]);
  CopyText(call.CallerName, e.column[4]);
  CopyText(call.CIPValue, e.column[5]);
  CopyText(call.Type, e.column[6]);
  CopyText(call.MessageFile, e.column[7]);
  return call;
}

}  // namespace kalvo
