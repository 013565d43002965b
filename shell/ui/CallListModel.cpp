#include "shell/ui/CallListModel.h"

#include <algorithm>
#include <numeric>

#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "shell/Language.h"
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
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return CompareCallEntries(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)],
                              column) < 0;
  });
  std::vector<CallEntry> sorted;
  sorted.reserve(rows_.size());
  std::vector<int> newRowOf(rows_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    newRowOf[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<std::size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& idx : from)
    to.append(index(newRowOf[static_cast<std::size_t>(idx.row())], idx.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
