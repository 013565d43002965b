// The record of one call as every part of the program passes it: fixed-width,
// NUL-terminated Windows-1252 texts, cut to their width, and the service texts of the
// CIP values of COMMON-ISDN-API 2.0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo {

struct CallData {
  char Time[31];          // local time, "%H:%M:%S"
  char Date[31];          // local date, "%d.%m.%Y"
  char CalledNumber[36];  // called party digits as received
  char Called[36];        // display text of the called MSN (its Text, else the digits)
  char CallerNumber[36];  // caller digits (with the leading "0" when set), or text 4002
  char CallerName[100];   // name from the names database, else the digits, or text 4002
  char CIPValue[36];      // CIP value in decimal
  char Type[36];          // service text of the CIP value
  char MessageFile[260];  // file name of the recorded message, no directory
};
static_assert(sizeof(CallData) == 602, "CallData is 602 bytes of texts");

// Zeroes every field.
void ClearCallData(CallData& call);

// CIP values 0..28 of COMMON-ISDN-API 2.0 have a text each.
inline constexpr int kServiceTextCount = 29;
extern const char* const ServiceTextTable[kServiceTextCount];

// Text of a CIP value: the table's text for 0..28; any other value, which the standard
// leaves undefined, shows as its own decimal number (as 10..15 do in the table).
std::string ServiceText(unsigned cip);

// Position of the first table entry equal to `text` (exact), or 29 when none is.
int CipOfServiceText(std::string_view text);

// "%s  %s" of Date and Time (two blanks), as the main window and "$Time" show it.
std::string TimeDateText(const CallData& call);

// A value that came from outside (digits from the line, values from a DDE server) made
// safe for every record: control characters (below 0x20 and 0x7F) and the journal's
// separators TAB and "|" become blanks, so a value can neither forge a journal column or
// entry nor carry a terminal escape sequence into a program's arguments.
std::string BlankControlCharacters(std::string_view value);
// The same in place on a NUL-terminated buffer.
void BlankControlCharactersInPlace(char* text);

// Removes the directory part of a path: everything up to and including the last '/' or
// '\' (journal lines written elsewhere may carry either).
std::string_view FileNamePart(std::string_view path);

}  // namespace kalvo
