// The error log: problems that need no confirmation are appended, time-stamped, to
// ModuleStem + ".ERR", and status bar part 3 then points at the file.
#pragma once

namespace kalvo {

// printf-style; the message is cut to 255 characters. Never fails towards its caller: when
// the log cannot be written, string 4001 is shown in a box instead.
void WriteErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the text of the last system error (errno) in a box captioned
// "Generic, Line=%d, File=%s".
void ShowSystemError(int line, const char* module);

}  // namespace kalvo
