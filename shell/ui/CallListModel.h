// The rows of the call list: one CallEntry per call, newest at the top after sorting.
// Display texts are converted from Windows-1252 only when a cell is asked for.
//
// The rows live in a deque, so a new call goes to the top and a deleted one leaves without
// moving the whole list, and each row keeps its date-and-time stamp and CIP value, computed
// once when it is made. The model remembers the column its rows are in order of: the sort
// by date after a new call on top of rows in date order only finds the new row's place (the
// top, for the newest call) instead of sorting every row.
//
// A filter (SetFilter: a search text and a quick filter) hides rows without removing them:
// every row keeps a match flag, and while a filter is active the model shows only the rows
// whose flag is set, in their order. Row numbers in the model's interface are those of the
// shown rows, so every command on "row n" acts on the call the user sees there.
#pragma once

#include <QAbstractTableModel>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "calls/CallData.h"
#include "shell/CallEntry.h"

namespace kalvo {

// The quick filters of the call list.
enum class CallQuickFilter {
  All,          // every call
  WithMessage,  // calls with a recorded message (a message file name)
  NotHeard,     // recorded messages not yet heard
  Msn,          // calls to one MSN (the called number)
};

// True when `text` holds `folded` without regard to case; `folded` is already folded
// (FoldCp1252). Both are Windows-1252.
bool ContainsFolded(const std::string& text, const std::string& folded);
// `text` with its Windows-1252 capitals made small (A-Z, the accented capitals, Š, Œ, Ž, Ÿ).
std::string FoldCp1252(std::string text);

class CallListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CallListModel(QObject* parent = nullptr);

 signals:
  // The rows were sorted by another column or in the other direction.
  void SortOrderChanged();

 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // A flat list: every row says it never has children, and index() checks only the bounds.
  // The tree view goes through every row after each new call; these keep that pass short.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Inserts a row for `call` at the top; an empty CallerNumber takes the CallerName.
  // Returns the row index (0).
  int InsertCall(const CallData& call);
  // Sorts on `column` as CompareCallEntries does, except that text columns follow the
  // user's language (case-insensitive; letters with accents among their base letters);
  // `reversed` turns the order round (oldest first, Z to A, larger CIP values first).
  // Stable, so equal rows keep their order; the focused row stays focused.
  // Rows already in the order of `column` are left as they are.
  void SortByColumn(int column, bool reversed = false);
  // The order the rows are in: the column (0 for date and time) and whether it is reversed.
  int SortColumn() const { return orderedBy_; }
  bool SortReversed() const { return reversed_; }
  void Clear();
  // Removes one row; false when there is no such row.
  bool RemoveRow(int row);
  // Removes every row of this date and time (as DeleteEntry removes their journal lines);
  // the number removed.
  int RemoveCallsAt(const std::string& date, const std::string& time);
  // The icons depend on files beside the program: tells the views to draw every row anew.
  void RowsChanged();
  // Appends many rows at once; the rows are given oldest first and each goes to the top,
  // as single inserts would put them.
  void InsertCallsAtTop(const std::vector<CallData>& calls);
  // Replaces every row with the calls `load` hands to its consumer, oldest first, each to the
  // top: the rows are made as the calls come, without a list of the calls in between.
  using CallSource = std::function<void(const std::function<void(const CallData&)>&)>;
  void ReplaceRows(const CallSource& load);

  // Shows only the rows holding `text` (Windows-1252, any case) in any of their eight
  // columns and passing `quick` (`msn`: the called number for CallQuickFilter::Msn). An
  // empty text and All show every row. A text that only grows tests the rows shown so far.
  // The views are reset: the caller selects again.
  void SetFilter(const std::string& text, CallQuickFilter quick = CallQuickFilter::All,
                 const std::string& msn = {});
  bool Filtered() const { return filtered_; }
  // Every row, shown or not.
  int TotalRows() const { return static_cast<int>(rows_.size()); }
  // The place among all rows of shown row `row`, and the shown row at a place (-1: hidden).
  int PlaceOf(int row) const { return filtered_ ? shown_[static_cast<std::size_t>(row)] : row; }
  int RowAtPlace(int place) const;

  const CallEntry& Entry(int row) const {
    return rows_[static_cast<std::size_t>(PlaceOf(row))].entry;
  }
  // The text a cell shows: the column's text, and for a damaged message file the file name
  // with text 4077. The second form takes the row's message state when it is known.
  QString CellText(int row, int column) const;
  QString CellText(int row, int column, MessageFileState state) const;
  MessageFileState MessageState(int row) const;
  // The record of a row: each column's text cut to its field's width.
  CallData RecordOf(int row) const;

  // Program directory for the row icon's file tests (ends with '/').
  void SetProgramDirectory(std::string directory) { programDirectory_ = std::move(directory); }
  const std::string& ProgramDirectory() const { return programDirectory_; }
  int IconIndex(int row) const;

 private:
  struct Row {
    CallEntry entry;
    long long stamp = 0;  // CallEntryDosStamp: larger is newer
    long cip = 0;         // CIPValue as a number
    bool match = true;    // passes the filter
  };
  Row MakeRow(const CallData& call) const;
  bool Matches(const CallEntry& entry) const;
  // Sets shown_ from the rows' match flags.
  void CollectShown();
  // Removes the row at `place` among all rows (announced when it is shown).
  void RemovePlace(std::size_t place);
  // The column whose order the rows are in (1 counts as 0: both sort by date and time), or
  // -1 when unknown.
  static int OrderColumn(int column) { return column == 1 ? 0 : column; }

  std::deque<Row> rows_;
  // Rows from unorderedTop_ on are in the order of column orderedBy_ (-1: unknown); the
  // rows above them were inserted since.
  int orderedBy_ = 0;
  bool reversed_ = false;
  std::size_t unorderedTop_ = 0;
  std::string programDirectory_;
  // The filter: the folded search text, the quick filter, and while it is active the places
  // of the shown rows, top to bottom.
  std::string needle_;
  CallQuickFilter quick_ = CallQuickFilter::All;
  std::string msn_;
  bool filtered_ = false;
  std::vector<int> shown_;
};

CallEntry EntryFromCall(const CallData& call);

}  // namespace kalvo
