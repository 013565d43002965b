// The DDE conversation protocol of this program: frames exchanged between a client and the
// call-data server over a byte stream (docs/dde-protocol.md has the grammar). Names and
// values pass byte-exact: every text field is length-prefixed, so any byte may occur in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

enum class DdeVerb : std::uint8_t {
  Connect,     // C→S  service topic [proof]
  Connected,   // S→C  the conversation is established
  Refused,     // S→C  the server refused the service or topic; it closes the stream
  AdvStart,    // C→S  id item format
  AdvStop,     // C→S  id item format
  Request,     // C→S  id item format
  Ack,         // S→C  id: the transaction succeeded
  Nack,        // S→C  id: the transaction was refused
  Data,        // S→C  id item format value: answer to Request
  AdvData,     // S→C  item format value: an advise loop's data
  Disconnect,  // both: the conversation ends; the sender closes the stream
  Challenge,   // S→C  nonce: the share asks for the proof of its key (a second CONNECT)
  Execute,     // C→S  id value: a command for the server (kalvo32's own server refuses it)
};

inline constexpr std::uint32_t kCfText = 1;  // the clipboard format number of CF_TEXT

// Limits of one frame. A DDE string handle holds at most 255 characters.
inline constexpr std::size_t kDdeMaxName = 255;
inline constexpr std::size_t kDdeMaxValue = 1024;
inline constexpr std::size_t kDdeMaxFrame = 16 + 3 * 11 + 2 * (kDdeMaxName + 4) + kDdeMaxValue + 5;

struct DdeFrame {
  DdeVerb verb = DdeVerb::Disconnect;
  std::uint32_t id = 0;      // transaction id of AdvStart/AdvStop/Request/Execute/Ack/Nack/Data
  std::string name1;         // Connect: service; Challenge: the nonce; otherwise the item
  std::string name2;         // Connect: topic
  std::uint32_t format = 0;  // clipboard format
  std::string value;  // Data, AdvData, Execute; Connect: the proof of the share key (may be empty)
};

enum class DdeParseStatus { OK, Incomplete, Bad };

struct [[nodiscard]] DdeParseResult {
  DdeParseStatus status = DdeParseStatus::Incomplete;
  DdeFrame frame;             // valid with OK
  std::string message;        // reason with Bad
  std::size_t frameSize = 0;  // bytes the frame took, with OK
};

// Parses the first frame at the start of `input`. Never reads past input; Incomplete when
// `input` is a proper prefix of a valid frame, Bad as soon as it cannot become one.
DdeParseResult ParseDdeFrame(std::string_view input);

// The bytes of `frame`. Names longer than kDdeMaxName and values longer than kDdeMaxValue
// are cut, so what is encoded always parses.
std::string EncodeDdeFrame(const DdeFrame& frame);

// The verb's word on the wire ("CONNECT", ...).
const char* DdeVerbName(DdeVerb verb);

// Convenience builders.
DdeFrame MakeDdeConnect(std::string_view service, std::string_view topic,
                        std::string_view proof = {});
DdeFrame MakeDdeChallenge(std::string_view nonce);
DdeFrame MakeDdeTransaction(DdeVerb verb, std::uint32_t id, std::string_view item,
                            std::uint32_t format = kCfText);
DdeFrame MakeDdeReply(DdeVerb verb, std::uint32_t id = 0);
DdeFrame MakeDdeData(DdeVerb verb, std::uint32_t id, std::string_view item, std::string_view value,
                     std::uint32_t format = kCfText);
DdeFrame MakeDdeExecute(std::uint32_t id, std::string_view command);

}  // namespace kalvo
