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

namespace {

// Small letters for the Windows-1252 capitals, every other byte as it is.
struct FoldTable {
  unsigned char to[256];
  constexpr FoldTable() : to() {
    for (int i = 0; i < 256; ++i) to[i] = static_cast<unsigned char>(i);
    for (int i = 'A'; i <= 'Z'; ++i) to[i] = static_cast<unsigned char>(i + 32);
    for (int i = 0xC0; i <= 0xDE; ++i)
      if (i != 0xD7) to[i] = static_cast<unsigned char>(i + 32);
    to[0x8A] = 0x9A;  // Š
    to[0x8C] = 0x9C;  // Œ
    to[0x8E] = 0x9E;  // Ž
    to[0x9F] = 0xFF;  // Ÿ
  }
};
constexpr FoldTable kFold;

}  // namespace

std::string FoldCp1252(std::string text) {
  for (char& c : text) c = static_cast<char>(kFold.to[static_cast<unsigned char>(c)]);
  return text;
}

bool ContainsFolded(const std::string& text, const std::string& folded) {
  const std::size_t n = folded.size();
  if (n == 0) return true;
  if (text.size() < n) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* f = reinterpret_cast<const unsigned char*>(folded.data());
  const unsigned char first = f[0];
  for (std::size_t i = 0, last = text.size() - n; i <= last; ++i) {
    if (kFold.to[t[i]] != first) continue;
    std::size_t k = 1;
    while (k < n && kFold.to[t[i + k]] == f[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

CallListModel::CallListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CallListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(filtered_ ? shown_.size() : rows_.size());
}

bool CallListModel::Matches(const CallEntry& entry) const {
  switch (quick_) {
    case CallQuickFilter::All:
      break;
    case CallQuickFilter::WithMessage:
      if (entry.column[7].empty()) return false;
      break;
    case CallQuickFilter::NotHeard:
      if (entry.column[7].empty() || !IsMessageUnheard(programDirectory_ + entry.column[7]))
        return false;
      break;
    case CallQuickFilter::Msn:
      if (entry.column[2] != msn_) return false;
      break;
  }
  if (needle_.empty()) return true;
  for (const std::string& text : entry.column)
    if (ContainsFolded(text, needle_)) return true;
  return false;
}

void CallListModel::CollectShown() {
  shown_.clear();
  if (!filtered_) return;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].match) shown_.push_back(static_cast<int>(i));
}

int CallListModel::RowAtPlace(int place) const {
  if (place < 0 || static_cast<std::size_t>(place) >= rows_.size()) return -1;
  if (!filtered_) return place;
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), place);
  return it != shown_.end() && *it == place ? static_cast<int>(it - shown_.begin()) : -1;
}

void CallListModel::SetFilter(const std::string& text, CallQuickFilter quick,
                              const std::string& msn) {
  std::string needle = FoldCp1252(text);
  const std::string& number = quick == CallQuickFilter::Msn ? msn : std::string();
  // A longer text that holds the old one can only hide more of the rows shown so far.
  const bool narrowing =
      filtered_ && quick == quick_ && number == msn_ && needle.find(needle_) != std::string::npos;
  beginResetModel();
  needle_ = std::move(needle);
  quick_ = quick;
  msn_ = number;
  filtered_ = !needle_.empty() || quick_ != CallQuickFilter::All;
  if (!filtered_) {
    for (Row& row : rows_) row.match = true;
    shown_.clear();
  } else if (narrowing) {
    std::size_t kept = 0;
    for (const int place : shown_) {
      Row& row = rows_[static_cast<std::size_t>(place)];
      row.match = Matches(row.entry);
      if (row.match) shown_[kept++] = place;
    }
    shown_.resize(kept);
  } else {
    for (Row& row : rows_) row.match = Matches(row.entry);
    CollectShown();
  }
  endResetModel();
}

int CallListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCallColumns;
}

QModelIndex CallListModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || column >= kCallColumns || row >= rowCount())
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

CallListModel::Row CallListModel::MakeRow(const CallData& call) const {
  Row row;
  row.entry = EntryFromCall(call);
  row.stamp = CallEntryDosStamp(row.entry);
  row.cip = std::strtol(row.entry.column[5].c_str(), nullptr, 10);
  row.match = !filtered_ || Matches(row.entry);
  return row;
}

int CallListModel::InsertCall(const CallData& call) {
  Row row = MakeRow(call);
  if (filtered_) {
    // Every shown row moves down one place among all rows; a new call that does not pass
    // the filter changes nothing the views show.
    for (int& place : shown_) ++place;
    if (!row.match) {
      rows_.push_front(std::move(row));
      unorderedTop_ = rows_.size() == 1 ? 0 : unorderedTop_ + 1;
      return -1;
    }
  }
  beginInsertRows({}, 0, 0);
  rows_.push_front(std::move(row));
  if (filtered_) shown_.insert(shown_.begin(), 0);
  // The rows below keep their order; the new one waits on top for the sort.
  unorderedTop_ = rows_.size() == 1 ? 0 : unorderedTop_ + 1;
  endInsertRows();
  return 0;
}

void CallListModel::InsertCallsAtTop(const std::vector<CallData>& calls) {
  if (calls.empty()) return;
  std::vector<Row> made;
  made.reserve(calls.size());
  int matching = 0;
  for (const CallData& call : calls) {
    made.push_back(MakeRow(call));
    matching += made.back().match ? 1 : 0;
  }
  const int shownNew = filtered_ ? matching : static_cast<int>(made.size());
  if (shownNew > 0) beginInsertRows({}, 0, shownNew - 1);
  for (Row& row : made) rows_.push_front(std::move(row));
  unorderedTop_ = rows_.size() == 1 ? 0 : unorderedTop_ + made.size();
  if (filtered_) {
    std::vector<int> top;
    for (std::size_t i = 0; i < made.size(); ++i)
      if (rows_[i].match) top.push_back(static_cast<int>(i));
    for (int& place : shown_) place += static_cast<int>(made.size());
    shown_.insert(shown_.begin(), top.begin(), top.end());
  }
  if (shownNew > 0) endInsertRows();
}

void CallListModel::ReplaceRows(const CallSource& load) {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  if (load) load([this](const CallData& call) { rows_.push_front(MakeRow(call)); });
  orderedBy_ = rows_.size() > 1 ? -1 : 0;
  reversed_ = false;
  unorderedTop_ = 0;
  CollectShown();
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
    // Among the shown rows the new one (when it is shown) passes those it passes among all.
    const bool shown = rows_.front().match;
    std::size_t passed = static_cast<std::size_t>(to);
    if (filtered_) {
      passed = 0;
      for (std::size_t i = shown ? 1 : 0; i < shown_.size() && shown_[i] <= to; ++i) ++passed;
    }
    const bool announce = shown && passed > 0;
    if (announce) beginMoveRows({}, 0, 0, {}, static_cast<int>(passed) + 1);
    Row moved = std::move(rows_.front());
    rows_.pop_front();
    rows_.insert(rows_.begin() + to, std::move(moved));
    if (filtered_) {
      if (shown) shown_.erase(shown_.begin());
      for (std::size_t i = 0; i < passed; ++i) --shown_[i];
      if (shown)
        shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(passed), static_cast<int>(to));
    }
    if (announce) endMoveRows();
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
  const std::vector<int> shownBefore = shown_;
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
  // Shown rows are numbered among the shown ones: from a shown row to its place before the
  // sort, to its place after it, to its shown row after it.
  CollectShown();
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& idx : from) {
    if (!filtered_) {
      to.append(index(newRowOf[at(idx.row())], idx.column()));
      continue;
    }
    const int place = newRowOf[at(shownBefore[at(idx.row())])];
    to.append(index(RowAtPlace(place), idx.column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

bool CallListModel::RemoveRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  RemovePlace(static_cast<std::size_t>(PlaceOf(row)));
  return true;
}

void CallListModel::RemovePlace(std::size_t place) {
  const int row = RowAtPlace(static_cast<int>(place));
  if (row >= 0) beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(place));
  if (place < unorderedTop_) --unorderedTop_;
  if (filtered_) {
    // The shown rows below it move up one place among all rows.
    auto it = std::lower_bound(shown_.begin(), shown_.end(), static_cast<int>(place));
    if (it != shown_.end() && *it == static_cast<int>(place)) it = shown_.erase(it);
    for (; it != shown_.end(); ++it) --*it;
  }
  if (row >= 0) endRemoveRows();
}

int CallListModel::RemoveCallsAt(const std::string& date, const std::string& time) {
  // Every row of the call goes, shown or hidden by the filter: its journal lines are gone.
  int removed = 0;
  for (std::size_t p = rows_.size(); p-- > 0;) {
    const CallEntry& e = rows_[p].entry;
    if (e.column[0] == date && e.column[1] == time) {
      RemovePlace(p);
      ++removed;
    }
  }
  return removed;
}

void CallListModel::RowsChanged() {
  if (rowCount() == 0) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, kCallColumns - 1),
                   {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

void CallListModel::Clear() {
  const bool orderChanged = orderedBy_ != 0 || reversed_;
  beginResetModel();
  rows_.clear();
  shown_.clear();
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
