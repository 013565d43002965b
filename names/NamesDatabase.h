// The names database: a text file of known callers ("|"-separated fields, CR LF lines) and
// its lookup by the longest number prefix. See docs/journal-and-names.md.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// One caller of the names file; also the treatment of the caller of the current call.
// Widths include the terminator.
struct NameEntry {
  char Name[100];                // file field 2
  char Number[36];               // file field 1: a number or a leading part of numbers
  char LogFlag[2];               // "X" journalled, "-" not
  char RejectFlag[2];            // "X" rejected, "-" not
  char RingWave[260];            // WAV file rung for this caller
  char CallerProgram[260];       // program started for this caller
  char CallerParameters[260];    // its parameters, with the call-data placeholders
  char Announcement[260];        // answered without recording: this announcement
  char RecordAnnouncement[260];  // played before a message is recorded
};

// A fresh entry as a new one starts: LogFlag "X", RejectFlag "-", everything else empty.
NameEntry NewNameEntry();

// Reads one line of the names file (CR/LF ends it; no read past the line). Fields longer
// than their width are cut; a zeroed entry for a line without fields.
[[nodiscard]] NameEntry ParseEntry(std::string_view line);

// The file line of an entry: "%s|%s|%s|%s|%s|%s|%s|%s|%s\r\n".
std::string FormatEntry(const NameEntry& entry);

// Start-up check: creates the names file when missing and checks every line. 1 when the
// program may run, 0 when the file is damaged (box 4009, caption "STOP"), -1 when it
// cannot be read at all (box 4001 with the path, caption "STOP"). Blank lines are
// skipped. The shell's start-up creates the journal after it (CheckNamesFileAndJournal,
// shell/Startup.h).
int CheckNamesFile();
// The line check of CheckNamesFile for one line: true when it passes.
[[nodiscard]] bool NamesLinePasses(std::string_view line);

// Looks `number` up: 0 an entry's number equals it, 1 an entry's number is a proper
// prefix of it (the longest wins, equal lengths the first in the file), -1 none. On a
// match `nameOut` (NUL-terminated, cut to nameSize) gets the entry's name and `entryOut`
// its LogFlag, RejectFlag and the five file fields; RejectFlag and the five fields are
// reset first, LogFlag is left as the caller set it. With no match `nameOut` is
// untouched and RingWave becomes ProgramDirectory + "Unknown.wav" (not for an empty
// number or the no-number text, which answer -1 at once). `entryOut` may be null.
// Entries and the number in "+" or "00" form are compared in the forms they take in
// country `ownCountryCode` (the OwnCountryCode setting).
int LookupName(std::string_view number, int ownCountryCode, char* nameOut, std::size_t nameSize,
               NameEntry* entryOut);
template <std::size_t N>
inline int LookupName(std::string_view number, int ownCountryCode, char (&nameOut)[N],
                      NameEntry* entryOut) {
  return LookupName(number, ownCountryCode, nameOut, N, entryOut);
}

// While one lives, LookupName looks at the names file only for its first lookup and then
// answers from the index as it was: for reading many journal lines at once, which would
// otherwise cost a stat of the file for every line. Nothing else runs meanwhile (one thread,
// no event loop), so the lookups of one load see one state of the file.
class NamesLookupBatch {
 public:
  NamesLookupBatch();
  ~NamesLookupBatch();
  NamesLookupBatch(const NamesLookupBatch&) = delete;
  NamesLookupBatch& operator=(const NamesLookupBatch&) = delete;
};

// Exact match on the number: the entry's line position (0 for the first line) or -1.
// On a match nameOut (100 bytes) gets its name and ringWaveOut (260 bytes) its RingWave
// when that is not empty. Either out may be null.
int FindEntryByNumber(std::string_view number, char* nameOut, char* ringWaveOut);

// Every entry with a non-empty name and number, in file order.
void LoadNameEntries(const std::function<void(const NameEntry&)>& consumer);

// Rewrites the whole file from `entries` in their order (names and numbers trimmed,
// entries left without name or number dropped). The file is replaced atomically; on
// failure box 4000 with the path is shown, the old file is kept and -1 is returned.
int SaveEntries(const std::vector<NameEntry>& entries);

// The full-scan lookup that reads the file from its first line: the reference the index
// is measured and checked against.
int LookupNameByScan(const std::string& path, std::string_view number, int ownCountryCode,
                     char* nameOut, std::size_t nameSize, NameEntry* entryOut);

// Forgets the in-memory index (tests, or when the path changes).
void ResetNamesIndex();

}  // namespace kalvo
