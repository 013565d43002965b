// The bytes of the names file as the program reads them. The file is Windows-1252 text;
// an editor may have saved it as UTF-8 instead. A file that is valid UTF-8 throughout and
// holds at least one character beyond ASCII (or starts with the UTF-8 byte order mark) is
// taken as UTF-8 and turned into Windows-1252; any other file is read byte for byte as
// before. A Windows-1252 file with umlauts or accents is never valid UTF-8 by accident in
// practice (a lone byte 0x80..0xFF is not), so the whole file decides, never a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// True when `data` is valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// beyond U+10FFFF) and holds a byte above 0x7F.
[[nodiscard]] bool IsUtf8Text(std::string_view data);

// The file's text in Windows-1252. For a UTF-8 file, `lossyLines` (when not null) gets the
// numbers (from 1) of the lines that held characters Windows-1252 does not have; each of
// those became "?". The file's own bytes are never changed.
[[nodiscard]] std::string NamesFileText(std::string_view data, std::vector<unsigned>* lossyLines);

// Reads the names file at `path` whole and returns its Windows-1252 text in *text. False
// (after text 4001 with the path in the error log) when it cannot be read.
[[nodiscard]] bool ReadNamesFileText(const std::string& path, std::string* text);

}  // namespace kalvo
