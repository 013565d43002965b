// What a telephone directory hands back for a searched number, in its three forms: the
// keyed result file of the DDE way (mode 0), the five-line records of the batch way
// (mode 1) and the records a directory library fills in memory (mode 2). The forms are
// written down in docs/reverse-lookup.md. Every reader cuts each text to its field and
// never reads past its input: the files and records come from other programs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "calls/CallData.h"

namespace kalvo {

// One subscriber found: a row of the result list. Texts are cut to their width less one.
struct DirectoryHit {
  char Number[36] = {};  // area code and number run together
  char FirstName[50] = {};
  char LastName[50] = {};
  char Street[128] = {};  // street and house number
  char Town[64] = {};
};

enum class ResultMode { Keyed = 0, FiveLine = 1, Library = 2 };

// At most this many hits are read from one result; a directory that sends more is cut
// here, so a runaway file cannot fill the memory or the window.
inline constexpr std::size_t kMaxDirectoryHits = 5000;

// Mode 0, one line without its line end: "NA:..;VN:..;ZUS:..;STR:..;HNR:..;PLZ:..;ORT:..;
// TELZU:..;VW:..;TEL:..;MAIN:..;". Reading stops at the first key that is missing or whose
// value is empty; the fields from there on stay empty. false when not even NA was read.
[[nodiscard]] bool ParseKeyedRecord(std::string_view line, DirectoryHit* hit);

// Mode 1, the five lines of one record (line ends removed; the fifth, a separator, is not
// passed). Missing lines count as empty. false when nothing at all was read.
[[nodiscard]] bool ParseFiveLineRecord(const std::string_view* lines, std::size_t count,
                                       DirectoryHit* hit);

// Mode 2: the size of one library record and the offsets of its length bytes. Each text
// is a length byte and that many characters, without terminator.
inline constexpr std::size_t kLibraryRecordSize = 543;
struct LibraryLayout {
  static constexpr std::size_t FirstName = 10;
  static constexpr std::size_t LastName = 52;
  static constexpr std::size_t Street = 335;
  static constexpr std::size_t HouseNumber = 382;
  static constexpr std::size_t Town = 424;
  static constexpr std::size_t AreaCode = 495;
  static constexpr std::size_t Number = 522;
};
// Reads one record of kLibraryRecordSize bytes. A length that reaches past the record's
// end is cut at the end; a zero byte ends a text early.
DirectoryHit ReadLibraryRecord(const unsigned char* record);

// A whole result file's content in mode 0 (first line skipped) or mode 1 (first three
// lines skipped, then records of five lines). Blank records are skipped.
std::vector<DirectoryHit> ReadResultText(std::string_view content, ResultMode mode);
// The same from a file; false when it cannot be opened (no error is reported).
[[nodiscard]] bool ReadResultFile(const std::string& path, ResultMode mode,
                                  std::vector<DirectoryHit>* hits);

// The call record handed to the names window for a hit: CallerName "%s %s" of last and
// first name with `klickTelOrder` 1, of first and last name otherwise; CallerNumber the
// searched number. Everything else is empty.
CallData HitRecord(const DirectoryHit& hit, std::string_view searchedNumber, int klickTelOrder);

}  // namespace kalvo
