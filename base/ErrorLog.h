// The error log: problems that need no confirmation are appended, time-stamped, to
// ModuleStem + ".ERR", and status bar part 3 then points at the file.
#pragma once

#include <string>

namespace kalvo {

// printf-style; the message is cut to 255 characters. Never fails towards its caller: when
// the log cannot be written, string 4001 is shown in a box instead.
void WriteErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text `textId` of the language catalogue to the error log, with `argument` in
// place of its "%s" (behind it when the text has no single "%s").
void WriteErrorLogText(unsigned textId, const std::string& argument = std::string());

// Shows the text of the last system error (errno) in a box captioned
// "Generic, Line=%d, File=%s".
void ShowSystemError(int line, const char* module);

}  // namespace kalvo
