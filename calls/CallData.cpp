/*
 * Maps CIP values to their service texts and back, and provides small helpers that clear a call
 * record, join its date and time, blank unsafe characters in outside values and strip a path to
 * its file name.
 */
#include "calls/CallData.h"

#include <cstring>

#include "platform/Text.h"

namespace kalvo {

// Indexed by CIP value; entries 2 and 3, and 20 and 21, share a text, so CipOfServiceText returns
// the lower one.
const char* const ServiceTextTable[kServiceTextCount] = {
    "k. Angabe",
    "ISDN Telefon",
    "64 kB Data",
    "64 kB Data",
    "3.1 kHz Audio",
    "7 kHz Audio",
    "Video",
    "Packet Mode",
    "56 kB Data",
    "Digital/Tone",
    "10",
    "11",
    "12",
    "13",
    "14",
    "15",
    "Telephony",
    "Fax G2/3",
    "Fax G4 C1",
    "Teletex/Fax G4",
    "Teletex",
    "Teletex",
    "Videotex",
    "Telex",
    "X.400",
    "X.200",
    "7 kHz Telephony",
    "Video 1st",
    "Video 2nd",
};

void ClearCallData(CallData& call) {
  // Every field is a char array, so zeroing the bytes leaves each text empty.
  std::memset(&call, 0, sizeof call);
}

std::string ServiceText(unsigned cip) {
  if (cip < static_cast<unsigned>(kServiceTextCount)) return ServiceTextTable[cip];
  return Format("%u", cip);
}

int CipOfServiceText(std::string_view text) {
  for (int i = 0; i < kServiceTextCount; ++i) {
    if (text == ServiceTextTable[i]) return i;
  }
  return kServiceTextCount;
}

std::string TimeDateText(const CallData& call) {
  return Format("%s  %s", call.Date, call.Time);
}

namespace {
bool NeedsBlank(char c) {
  // Unsigned, so Windows-1252 bytes 0x80 to 0xFF are kept instead of reading as negative and being
  // blanked.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F || c == '|';
}
}  // namespace

std::string BlankControlCharacters(std::string_view value) {
  std::string text(value);
  for (char& c : text)
    if (NeedsBlank(c)) c = ' ';
  return text;
}

void BlankControlCharactersInPlace(char* text) {
  for (; *text; ++text)
    if (NeedsBlank(*text)) *text = ' ';
}

std::string_view FileNamePart(std::string_view path) {
  // For "a/b\c.wav" the cut falls at the backslash, giving "c.wav"; a path ending in a separator
  // gives an empty view.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace kalvo
