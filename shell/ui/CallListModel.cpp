#include "shell/ui/CallListModel.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "base/Language.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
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

int CallListModel::IconIndex(int row) const { return RowIconIndex(Entry(row), programDirectory_); }

QVariant CallListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kCallColumns) return {};
  const CallEntry& e = Entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return FromCp1252(e.column[static_cast<std::size_t>(index.column())]);
    case Qt::DecorationRole:
      if (index.column() == 0) return ProgramIcon(622 + static_cast<unsigned>(IconIndex(index.row())));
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

int CallListModel::InsertCall(const CallData& call) {
  beginInsertRows({}, 0, 0);
  rows_.insert(rows_.begin(), EntryFromCall(call));
  endInsertRows();
  return 0;
}

void CallListModel::InsertCallsAtTop(const std::vector<CallData>& calls) {
  if (calls.empty()) return;
  std::vector<CallEntry> added;
  added.reserve(calls.size());
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) added.push_back(EntryFromCall(*it));
  beginInsertRows({}, 0, static_cast<int>(added.size()) - 1);
  rows_.insert(rows_.begin(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  endInsertRows();
}

void CallListModel::SortByColumn(int column) {
  if (rows_.size() < 2) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The numeric keys are computed once per row: with 100,000 rows a sort makes some
  // 1.7 million comparisons, and parsing date and time in each would dominate.
  const std::size_t n = rows_.size();
  std::vector<long long> key;
  if (column == 0 || column == 1 || column == 5) {
    key.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Newest first for the date columns: the larger stamp sorts first.
      key[i] = column == 5 ? std::strtol(rows_[i].column[5].c_str(), nullptr, 10)
                           : -CallEntryDosStamp(rows_[i]);
    }
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto at = [](int i) { return static_cast<std::size_t>(i); };
  if (!key.empty()) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[at(a)] < key[at(b)]; });
  } else if (column >= 0 && column < kCallColumns) {
    // Text columns compare without regard to case in the user's language, so "Ärger" sorts
    // with the A's and not after "Zander" as a byte comparison would put it. Each row's key
    // is made once.
    // The C locale compares code points and ignores the case setting; its users get the
    // common (root) order of the Latin letters instead.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      text.push_back(collator.sortKey(FromCp1252(rows_[i].column[static_cast<std::size_t>(column)])));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return text[at(a)].compare(text[at(b)]) < 0;
    });
  }
  std::vector<CallEntry> sorted;
  sorted.reserve(n);
  std::vector<int> newRowOf(n);
  for (std::size_t i = 0; i < n; ++i) {
    newRowOf[at(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[at(order[i])]));
  }
  rows_ = std::move(sorted);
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
  endRemoveRows();
  return true;
}

void CallListModel::RowsChanged() {
  if (rows_.empty()) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, kCallColumns - 1), {Qt::DecorationRole});
}

void CallListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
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
