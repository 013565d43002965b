// The call journal: kalvo32.LOG beside the program, a header line (text 4008), a line of
// 102 hyphens and one CR LF line per call, oldest first. See docs/journal-and-names.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "calls/CallData.h"

namespace kalvo {

// Creates the journal with its two header lines when it does not exist. False (after
// box 4025) when it cannot be created.
bool CreateJournal();

// The two header lines: text 4008 (given its CR LF when the catalogue text has none) and
// 102 hyphens with CR LF.
std::string JournalHeader();

// Appends the entry line of `call` (directory part of MessageFile removed). Failures go
// to the error log with text 4025; a short write is undone so no half line remains.
void AppendEntry(const CallData& call);

// The entry line: "%s  %s\t%-35s\t%-35s\t%s\t%s\r\n". Control characters and separators
// inside a field are written as blanks: a field never holds TAB, CR or LF.
std::string FormatJournalEntry(const CallData& call);

// Fills `call` (zeroed first) from one entry line, fields trimmed; CIPValue from the
// service text; CallerName a copy of CallerNumber (no lookup). Never reads past the line.
void ParseJournalLine(std::string_view line, CallData* call);

// Hands the newest `readLog` entries (the ReadLog setting), oldest first, to `consumer`,
// each with the caller's name looked up in the names database (in the number forms of
// country `ownCountryCode`). 0: nothing at all;
// negative: every entry.
void LoadJournalEntries(int readLog, int ownCountryCode,
                        const std::function<void(const CallData&)>& consumer);

// Rewrites the journal without the lines of the same Date and Time as `call` (every other
// line kept byte for byte), and deletes the recorded message `call.MessageFile` in
// ProgramDirectory when it has the message-file form. 0 on success, -1 on failure
// (the journal is then unchanged).
int DeleteEntry(const CallData& call);

// Asks (text 4026); on Yes empties the journal to its header lines. True when cleared: the
// call list is then the caller's to empty. Recorded messages stay.
bool ClearJournal();

// Opens the journal with the desktop's opener, else in a text editor.
void OpenJournalInEditor();

// True when `name` has the form of a recorded message's file name: twelve digits and
// ".wav" in any case (DDMMYYhhmmss.wav). Only such files are ever deleted by the call commands; a
// journal line that names anything else (kalvo32.NAM, kalvo32.LOG) deletes nothing.
bool IsMessageFileName(std::string_view name);

// True when `name` is a plain file name that may be joined to ProgramDirectory: not
// empty, no '/' or '\', and no "..".
bool IsPlainMessageFileName(std::string_view name);

}  // namespace kalvo
