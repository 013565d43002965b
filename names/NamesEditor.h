// What the names window does with the names file, without any window: the list of entries
// in name order, and the changes to it (edit, new, delete), each of which writes the file
// back (SaveEntries) and reads it in again, so the list never holds anything unsaved.
// Questions and refusals are asked through Services().desktop; the entry dialog itself is
// the window's.
#pragma once

#include <string_view>
#include <vector>

#include "names/NamesDatabase.h"

namespace kalvo {

// Case-insensitive order of two names as the list sorts them (Windows-1252 letters folded,
// then byte order): <0, 0 or >0.
int CompareNames(std::string_view a, std::string_view b);

class NamesList {
 public:
  // Reads every entry with a name and a number, sorted by name (equal names keep their
  // order in the file).
  void Load();
  // Load, save, load: a file edited by hand comes back trimmed, without empty entries and
  // in name order. -1 when saving failed (box 4000 shown, the file left as it was).
  int Normalise();

  const std::vector<NameEntry>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  // The row whose name and number equal `name` and `number` (both sides trimmed), or -1.
  int FindRow(std::string_view name, std::string_view number) const;

  // Command 223 after OK: row `row` is replaced by `entry` (no duplicate test: only new
  // entries are tested), the list sorted, saved and read again. The row of the edited entry
  // afterwards, or -1 (it was dropped for want of a name or number, or saving failed).
  int Replace(int row, const NameEntry& entry);

  enum class AddResult { Added, Duplicate, Empty, SaveFailed };
  // Command 227 after OK: with an empty name or number nothing happens (Empty); a number
  // that an entry has exactly (LookupName 0; a prefix entry does not count) shows text 4003
  // and adds nothing (Duplicate); else the entry is added, saved and read again. `row` gets
  // the new entry's row when Added.
  AddResult Add(const NameEntry& entry, int ownCountryCode, int* row);

  // Command 225 for row `row` (nothing for a row that does not exist: returns -1): asks
  // with text 4005; on Yes the row goes. Whatever the answer the list is saved and read
  // again. The row to select afterwards: the one before the chosen one (0 for the first).
  int Delete(int row);

  // An import: `entries` are added as they are (judged before), the list sorted, saved and
  // read again. -1 when saving failed (box 4000, the file as it was).
  int AddAll(const std::vector<NameEntry>& entries);

 private:
  int SaveAndReload();
  std::vector<NameEntry> rows_;
};

// Opening the window for a call (a double click on the call list, 142, 137): what to do
// for the caller of the call.
struct NamesCallPlan {
  bool edit = false;  // true: edit row `row` (223); false: a new entry (227)
  int row = -1;
  NameEntry working{};  // the working entry the entry dialog starts with
};
// A caller without a name (empty or digits only) gets a new entry with the number; a named
// caller whose number has no exact entry (only a prefix entry, say) a new entry with name
// and number; an exact entry is edited, after asking (texts 2028 and 2037, the number as
// caption) whether the call's name and number replace the entry's where they differ.
NamesCallPlan PlanForCall(const NamesList& list, std::string_view callerName,
                          std::string_view callerNumber);

}  // namespace kalvo
