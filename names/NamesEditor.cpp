/*
 * Holds the names window's list as a sorted copy of the names file. Every change edits rows_,
 * sorts it with CompareNames, writes the whole list with SaveEntries and reads the file back, so
 * rows_ matches the file even after a failed save. Because the reload trims, drops and re-sorts
 * entries, a changed entry is found again by its trimmed name and number through FindRow.
 * PlanForCall turns a call's caller into a new or an edited entry for the dialog.
 */
#include "names/NamesEditor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Language.h"
#include "base/Trim.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kalvo {
namespace {

// Windows-1252 upper-case letters (ASCII and the Latin-1 range but the multiplication sign)
// folded to lower case.
unsigned char Fold(unsigned char c) {
  // In both ranges the upper-case byte lies 0x20 below its folded form, so 'C' (0x43) becomes 'c'
  // (0x63) and 0xC4 becomes 0xE4; 0xD7 is left as it is.
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  return c;
}

void SortByName(std::vector<NameEntry>& rows) {
  // stable_sort keeps equal names in their previous order; Add and Replace append the new entry
  // last, so it sorts after existing entries of the same name.
  std::stable_sort(rows.begin(), rows.end(), [](const NameEntry& a, const NameEntry& b) {
    // Trimmed as they will be saved, so a hand-edited "  Carla" sorts under C.
    return CompareNames(TrimField(a.Name), TrimField(b.Name)) < 0;
  });
}

bool DigitsOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AskYes(const std::string& text, std::string_view caption) {
  return Services().desktop->MessageBox(text, caption, BoxIcon::Question, BoxButtons::YesNo) ==
         kIdYes;
}

}  // namespace

// Compares folded bytes up to the shorter length, then puts the shorter string first: "ann"
// against "Anna" folds equal for three bytes and gives -1 because 3 < 4.
int CompareNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

void NamesList::Load() {
  rows_.clear();
  LoadNameEntries([this](const NameEntry& entry) { rows_.push_back(entry); });
  SortByName(rows_);
}

// The first Load already leaves out entries without a name or number, so the save writes only
// complete, sorted entries, and the second Load shows the file as written.
int NamesList::Normalise() {
  Load();
  const int saved = SaveEntries(rows_);
  Load();
  return saved;
}

int NamesList::SaveAndReload() {
  const int saved = SaveEntries(rows_);
  // A failed save left the file as it was: the list shows the file, not the change.
  Load();
  return saved;
}

int NamesList::FindRow(std::string_view name, std::string_view number) const {
  const std::string_view wantName = TrimField(name);
  const std::string_view wantNumber = TrimField(number);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (TrimField(rows_[i].Name) == wantName && TrimField(rows_[i].Number) == wantNumber)
      return static_cast<int>(i);
  }
  return -1;
}

int NamesList::Replace(int row, const NameEntry& entry) {
  // A row outside 0..Count()-1 erases nothing, so the entry is then simply added.
  if (row >= 0 && row < Count()) rows_.erase(rows_.begin() + row);
  rows_.push_back(entry);
  SortByName(rows_);
  if (SaveAndReload() != 0) return -1;
  return FindRow(entry.Name, entry.Number);
}

NamesList::AddResult NamesList::Add(const NameEntry& entry, int ownCountryCode, int* row) {
  const std::string name(TrimField(entry.Name));
  const std::string number(TrimField(entry.Number));
  if (name.empty() || number.empty()) return AddResult::Empty;
  // Asks the names file, not rows_; with no name buffer and no entry, only the return code is
  // used.
  if (LookupName(number, ownCountryCode, nullptr, 0, nullptr) == 0) {
    Services().desktop->MessageBox(String(4003), "", BoxIcon::Stop, BoxButtons::Ok);
    return AddResult::Duplicate;
  }
  rows_.push_back(entry);
  SortByName(rows_);
  if (SaveAndReload() != 0) return AddResult::SaveFailed;
  if (row) *row = FindRow(name, number);
  return AddResult::Added;
}

int NamesList::Delete(int row) {
  if (row < 0 || row >= Count()) return -1;
  // The result of the save is not used, so the returned row says nothing about whether the file
  // was written.
  if (AskYes(String(4005), "")) rows_.erase(rows_.begin() + row);
  SaveAndReload();
  return row > 0 ? row - 1 : 0;
}

int NamesList::AddAll(const std::vector<NameEntry>& entries) {
  rows_.insert(rows_.end(), entries.begin(), entries.end());
  SortByName(rows_);
  return SaveAndReload();
}

NamesCallPlan PlanForCall(const NamesList& list, std::string_view callerName,
                          std::string_view callerNumber) {
  NamesCallPlan plan;
  plan.working = NewNameEntry();
  const std::string name(TrimField(callerName));
  const std::string number(TrimField(callerNumber));
  CopyText(plan.working.Number, number);
  // A caller name such as "0301234" counts as no name, and the plan is a new entry holding only
  // the number.
  if (name.empty() || DigitsOnly(name)) return plan;

  char foundName[sizeof(NameEntry::Name)] = "";
  if (FindEntryByNumber(number, foundName, nullptr) < 0) {
    CopyText(plan.working.Name, name);
    return plan;
  }
  // The file's entry is looked up in the list by its name together with the call's number, which
  // FindEntryByNumber matched exactly.
  const int row = list.FindRow(foundName, number);
  if (row < 0) {
    // The file changed behind the list's back: offer a new entry as for an unknown number.
    CopyText(plan.working.Name, name);
    return plan;
  }
  plan.edit = true;
  plan.row = row;
  plan.working = list.Rows()[static_cast<std::size_t>(row)];
  if (plan.working.Name[0] && name != plan.working.Name) {
    const std::string entryName = plan.working.Name;
    if (AskYes(Format(String(2028).c_str(), entryName.c_str(), name.c_str()), number))
      CopyText(plan.working.Name, name);
  }
  if (number != plan.working.Number) {
    const std::string entryNumber = plan.working.Number;
    if (AskYes(Format(String(2037).c_str(), entryNumber.c_str(), number.c_str()), number))
      CopyText(plan.working.Number, number);
  }
  // Trimmed here so the dialog starts with the values as SaveEntries will store them.
  TrimFieldInPlace(plan.working.Name);
  TrimFieldInPlace(plan.working.Number);
  return plan;
}

}  // namespace kalvo
