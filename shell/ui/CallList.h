// The call list operations the rest of the program uses; they act on the main window's
// list and do nothing while there is none.
#pragma once

#include <functional>
#include <string>

#include "calls/CallData.h"

class QMenu;
class QString;
class QWidget;

namespace kalvo {

class CallListModel;
class CallListView;

// The list the operations act on (the main window sets it; null removes it).
void SetCallList(CallListModel* model, CallListView* view);
CallListModel* CallListModelInUse();

// Inserts `call` at the top; returns the row index, -1 without a list.
int InsertCall(const CallData& call);
// Shows only the rows holding `text` and passing the quick filter (see
// CallListModel::SetFilter); the focused call stays focused while it is shown, else the top
// row is focused.
void FilterCallList(const QString& text, int quickFilter, const std::string& msn);
// Sorts newest first (column 0).
void SortByDate();
// Focuses and selects row `index` (below 0 counts as 0), else the row before it.
void SelectRow(int index);
// Empties the list and refills it from the journal; with ReadLog 0 it is left alone.
void ReloadCallList();
void ClearCallList();
// At the first start: widens the date and time columns (ColumnWidth 0 and 1) so that a date
// and a time in the list's font are shown whole, not shortened with "..."; wider columns
// stay as they are.
void FitCallListDateColumns();
// Fills `call` from the focused row and makes it the current row; its index or -1.
int GetFocusedCall(CallData* call);
// The row the commands act on (set by GetFocusedCall and the selection).
int CurrentRow();
void SetCurrentRow(int row);

// ---- Commands on the focused call (CallListCommands.cpp); the main window routes them here.
// After each the rows it changed are updated in place (the journal is not read again) and
// the row of the call (or the one before it, when it was the last) is selected.

// 135 and the Delete key: asks (text 4005); on Yes removes the call's journal lines (and its
// recorded message).
void DeleteCall();
// 143: plays the recorded message; afterwards it counts as heard.
void PlayFocusedMessage();
// 144: asks (text 4053 with the file name); on Yes deletes the recorded message only.
void DeleteMessage();
// 145: the note file DDMMYYhhmmss.txt on the desktop (created with "Date Time CallerName"
// unless it exists), then opened; box 4000 when it can't be created.
void WriteCallNote();
// 146: the entry program with the call's data.
void StartEntryProgramForFocusedCall();

// Menu 141 for the focused call, each item running `run` with its command number. 143 and
// 144 are enabled only when the call's message file exists in the program directory, 142 and
// 146 only for a caller with a number; items whose window this build lacks stay greyed.
QMenu* BuildCallListMenu(QWidget* parent, const std::function<void(unsigned)>& run);

// ---- Export (CallListExport.cpp), command 150 of the File menu.

// The list's rows as they stand, top to bottom, as CSV: one header row of the column
// titles, then one line per row with its eight texts; UTF-8, lines ending in CR LF, a field
// in double quotes (its own doubled) when it holds a comma, a double quote or a line break.
std::string CallListCsv(const CallListModel& model);
// Asks for a file name (".csv" added when it has no extension) and writes the list there,
// replacing the file atomically; box 4202 when it can't. True when written.
bool ExportCallList(QWidget* owner);
// Replaces the file dialog (tests): returns the chosen path, empty for Cancel.
void SetExportDialogForTesting(std::function<QString(const QString& start)> dialog);

}  // namespace kalvo
