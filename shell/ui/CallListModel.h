// The rows of the call list: one CallEntry per call, newest at the top after sorting.
// Display texts are converted from Windows-1252 only when a cell is asked for.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "calls/CallData.h"
#include "shell/CallEntry.h"

namespace kalvo {

class CallListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CallListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Inserts a row for `call` at the top; an empty CallerNumber takes the CallerName.
  // Returns the row index (0).
  int InsertCall(const CallData& call);
  // Sorts on `column` as CompareCallEntries does, except that text columns follow the
  // user's language (case-insensitive; letters with accents among their base letters).
  // Stable, so equal rows keep their order; the focused row stays focused.
  void SortByColumn(int column);
  void Clear();
  // Removes one row; false when there is no such row.
  bool RemoveRow(int row);
  // The icons depend on files beside the program: tells the views to draw every row anew.
  void RowsChanged();
  // Appends many rows at once (loading the journal); the rows are given oldest first
  // and each goes to the top, as single inserts would put them.
  void InsertCallsAtTop(const std::vector<CallData>& calls);

  const CallEntry& Entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The record of a row: each column's text cut to its field's width.
  CallData RecordOf(int row) const;

  // Program directory for the row icon's file tests (ends with '/').
  void SetProgramDirectory(std::string directory) { programDirectory_ = std::move(directory); }
  const std::string& ProgramDirectory() const { return programDirectory_; }
  int IconIndex(int row) const;

 private:
  std::vector<CallEntry> rows_;
  std::string programDirectory_;
};

CallEntry EntryFromCall(const CallData& call);

}  // namespace kalvo
