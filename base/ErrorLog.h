// The error log: problems that need no confirmation are appended, time-stamped, to
// ModuleStem + ".ERR", and status bar part 3 then points at the file.
#pragma once

#include <string>

namespace kalvo {

// Status bar part 3 when an entry could not be written (a full disk).
inline constexpr const char* kErrorLogFullText = "KALVO32.ERR full";

// printf-style; the message is cut to 255 characters. Every entry written to the file is
// also written to standard error as one line "kalvo32: <message>" in UTF-8. Never fails towards its
// caller: when the log cannot be opened, string 4001 is shown in a box instead; when an entry
// cannot be written (a full disk), it goes to standard error and status bar part 3 says the log is
// full. The same message again within a minute of its entry is counted, not written; the
// next other message (or the same one after the minute) first writes
// "<message> ... repeated N times".
void WriteErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text `textId` of the language catalogue to the error log, with `argument` in
// place of its "%s" (behind it when the text has no single "%s").
void WriteErrorLogText(unsigned textId, const std::string& argument = std::string());

// Writes the count of a burst still in progress ("... repeated N times"), so that it is
// not lost when the program ends during one.
void FlushErrorLogRepeats();

// Forgets a burst in progress (tests, a new program directory).
void ResetErrorLogBurst();

// Shows the text of the last system error (errno) in a box captioned
// "Generic, Line=%d, File=%s".
void ShowSystemError(int line, const char* module);

}  // namespace kalvo
