// The call list operations the rest of the program uses; they act on the main window's
// list and do nothing while there is none.
#pragma once

#include "calls/CallData.h"

namespace kalvo {

class CallListModel;
class CallListView;

// The list the operations act on (the main window sets it; null removes it).
void SetCallList(CallListModel* model, CallListView* view);
CallListModel* CallListModelInUse();

// Inserts `call` at the top; returns the row index, -1 without a list.
int InsertCall(const CallData& call);
// Sorts newest first (column 0).
void SortByDate();
// Focuses and selects row `index` (below 0 counts as 0), else the row before it.
void SelectRow(int index);
// Empties the list and refills it from the journal; with ReadLog 0 it is left alone.
void ReloadCallList();
void ClearCallList();
// Fills `call` from the focused row and makes it the current row; its index or -1.
int GetFocusedCall(CallData* call);
// The row the commands act on (set by GetFocusedCall and the selection).
int CurrentRow();
void SetCurrentRow(int row);

}  // namespace kalvo
