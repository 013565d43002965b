// The rows of the call list as plain data: the eight column texts of one call, their sort
// order by column, the row icon and the "not yet heard" mark of a recorded message.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kalvo {

// Column texts in column order: Date, Time, Called, CallerNumber, CallerName, CIPValue,
// Type, MessageFile (Windows-1252 bytes).
struct CallEntry {
  std::array<std::string, 8> column;
};

inline constexpr int kCallColumns = 8;
// Field widths of the call record the focused row is copied into, column by column.
inline constexpr int kCallFieldWidth[kCallColumns] = {31, 31, 36, 36, 100, 36, 36, 260};

// Negative when `a` sorts before `b` on `column`, 0 when equal, positive after.
// Columns 0 and 1: by date and time, newest first, in two-second steps (MS-DOS time).
// Column 5: numeric, ascending. Columns 2-4, 6, 7: case-insensitive text. Others: equal.
int CompareCallEntries(const CallEntry& a, const CallEntry& b, int column);

// The date and time of a row as one MS-DOS date/time number (date in the high 16 bits):
// larger is newer, and times within one two-second step are equal. Sorting many rows
// computes it once per row instead of once per comparison.
long long CallEntryDosStamp(const CallEntry& entry);

// Icon index 0..5 of a row (icons 622..627): 3 message file missing or damaged, 2 unheard
// message, 1 heard message, 5 speech (CIP 1), 4 audio (CIP 17..19), 0 any other call.
// `programDirectory` ends with '/'.
int RowIconIndex(const CallEntry& entry, const std::string& programDirectory);

// What a row's recorded message file is: none named, missing, damaged (it does not start
// with a RIFF WAVE header, as a recording cut off before its header was written, or an
// empty file), or a message not yet heard or heard.
enum class MessageFileState { None, Missing, Damaged, Unheard, Heard };
MessageFileState MessageFileStateOf(const CallEntry& entry, const std::string& programDirectory);
// The icon index of a row whose message file is in `state`.
int RowIconIndex(const CallEntry& entry, MessageFileState state);

// True when the file exists but does not start with a RIFF WAVE header ("RIFF", a length,
// "WAVE"): it can't be a message the program recorded.
bool IsMessageFileDamaged(const std::string& path);

// A recorded message counts as not yet heard while its owner-execute permission bit is
// clear: a freshly written message file never carries it, and playing the message from
// the list sets it. (The bit stands in for the "archive" attribute of other systems.)
bool IsMessageUnheard(const std::string& path);
// Marks the message as heard; false when the file is missing or its mode can't be set.
bool MarkMessageHeard(const std::string& path);
bool MarkMessageUnheard(const std::string& path);

// The name of the call note: day, month, year % 100, hours, minutes, seconds, two digits
// each, then ".txt" ("050600203852.txt" for 5 June 2000 20:38:52). Empty when the date or
// time can't be read.
std::string CallNoteFileName(std::string_view date, std::string_view time);

// The user's desktop folder: `xdg-user-dir DESKTOP`'s answer read from
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Desktop. Empty when there is no home.
std::string DesktopDirectory();

// Shortens `buffer` (NUL-terminated, `size` bytes) in place to its longest prefix of at
// least one character that followed by "..." fits `width` - 4 pixels, as measured by
// `measure`, and whose result fits the buffer. Returns 1 when the buffer then fits (or
// already did), 0 when no such prefix exists (the text is left unchanged, to be clipped).
int FitText(const std::function<int(std::string_view)>& measure, char* buffer, int size, int width);

}  // namespace kalvo
