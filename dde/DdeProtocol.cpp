#include "dde/DdeProtocol.h"

#include <algorithm>
#include <array>

namespace kalvo {
namespace {

// One row per verb: its word and the fields that follow it, in order.
//   N  a number (transaction id or clipboard format)
//   S  a name (service, topic or item), at most kDdeMaxName bytes
//   V  a value, at most kDdeMaxValue bytes
//   P  an optional last name, kept in `value` (the proof of the share key in CONNECT);
//      absent when the line ends before it, never present and empty
struct VerbRow {
  DdeVerb verb;
  const char* word;
  const char* fields;
};

constexpr std::array<VerbRow, 13> kVerbs{{
    {DdeVerb::Connect, "CONNECT", "SSP"},
    {DdeVerb::Connected, "CONNECTED", ""},
    {DdeVerb::Refused, "REFUSED", ""},
    {DdeVerb::AdvStart, "ADVSTART", "NSN"},
    {DdeVerb::AdvStop, "ADVSTOP", "NSN"},
    {DdeVerb::Request, "REQUEST", "NSN"},
    {DdeVerb::Ack, "ACK", "N"},
    {DdeVerb::Nack, "NACK", "N"},
    {DdeVerb::Data, "DATA", "NSNV"},
    {DdeVerb::AdvData, "ADVDATA", "SNV"},
    {DdeVerb::Disconnect, "DISCONNECT", ""},
    {DdeVerb::Challenge, "CHALLENGE", "S"},
    {DdeVerb::Execute, "EXECUTE", "NV"},
}};

constexpr std::size_t kMaxVerb = 16;
constexpr std::size_t kMaxDigits = 10;  // 4294967295

const VerbRow& RowOf(DdeVerb verb) {
  for (const auto& row : kVerbs)
    if (row.verb == verb) return row;
  return kVerbs[10];  // DISCONNECT
}

// Field slots filled in the order a row names them: numbers go to id then format
// (a lone N is the id); names go to name1 then name2.
struct Cursor {
  std::string_view in;
  std::size_t pos = 0;
  bool AtEnd() const { return pos >= in.size(); }
  char Peek() const { return in[pos]; }
};

enum class Step { Ok, Incomplete, Bad };

struct StepResult {
  Step step;
  const char* message = "";
};

// Reads a decimal number ended by `terminator` (consumed).
StepResult ReadNumber(Cursor& c, char terminator, std::uint32_t* out) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (;;) {
    if (c.AtEnd()) return {Step::Incomplete};
    char ch = c.Peek();
    if (ch >= '0' && ch <= '9') {
      if (digits == 1 && value == 0) return {Step::Bad, "number with a leading zero"};
      if (++digits > kMaxDigits) return {Step::Bad, "number too long"};
      value = value * 10 + static_cast<unsigned>(ch - '0');
      if (value > 0xFFFFFFFFu) return {Step::Bad, "number out of range"};
      ++c.pos;
      continue;
    }
    if (digits == 0) return {Step::Bad, "number expected"};
    if (ch != terminator)
      return {Step::Bad, terminator == ':' ? "':' expected after a length" : "bad end of number"};
    ++c.pos;
    *out = static_cast<std::uint32_t>(value);
    return {Step::Ok};
  }
}

StepResult ReadString(Cursor& c, std::size_t limit, std::string* out) {
  std::uint32_t length = 0;
  StepResult r = ReadNumber(c, ':', &length);
  if (r.step != Step::Ok) return r;
  if (length > limit) return {Step::Bad, "text field too long"};
  if (c.in.size() - c.pos < length) return {Step::Incomplete};
  out->assign(c.in.substr(c.pos, length));
  c.pos += length;
  return {Step::Ok};
}

DdeParseResult Bad(const char* message) {
  DdeParseResult r;
  r.status = DdeParseStatus::Bad;
  r.message = message;
  return r;
}

void AppendString(std::string& out, std::string_view s, std::size_t limit) {
  if (s.size() > limit) s = s.substr(0, limit);
  out += std::to_string(s.size());
  out += ':';
  out.append(s.data(), s.size());
}

}  // namespace

const char* DdeVerbName(DdeVerb verb) {
  return RowOf(verb).word;
}

DdeParseResult ParseDdeFrame(std::string_view input) {
  Cursor c{input};
  // The verb: capital letters up to a blank or the line end.
  std::size_t verbEnd = 0;
  for (;;) {
    if (verbEnd == input.size()) {
      if (verbEnd > kMaxVerb) return Bad("verb too long");
      DdeParseResult r;
      r.status = DdeParseStatus::Incomplete;
      return r;
    }
    char ch = input[verbEnd];
    if (ch == ' ' || ch == '\n') break;
    if (ch < 'A' || ch > 'Z') return Bad("verb expected");
    if (++verbEnd > kMaxVerb) return Bad("verb too long");
    // Junk is refused at once rather than when a line end finally comes.
    bool known = false;
    for (const auto& candidate : kVerbs)
      if (std::string_view(candidate.word).starts_with(input.substr(0, verbEnd))) known = true;
    if (!known) return Bad("unknown verb");
  }
  if (verbEnd == 0) return Bad("verb expected");
  std::string_view word = input.substr(0, verbEnd);
  const VerbRow* row = nullptr;
  for (const auto& candidate : kVerbs)
    if (word == candidate.word) row = &candidate;
  if (!row) return Bad("unknown verb");
  c.pos = verbEnd;

  DdeParseResult result;
  DdeFrame& f = result.frame;
  f.verb = row->verb;
  int numbers = 0, names = 0;
  for (const char* field = row->fields; *field; ++field) {
    if (c.AtEnd()) return result;  // Incomplete
    if (*field == 'P' && c.Peek() == '\n') break;
    if (c.Peek() != ' ') return Bad("field missing");
    ++c.pos;
    StepResult r{Step::Ok};
    switch (*field) {
      case 'N': {
        const char terminator = field[1] ? ' ' : '\n';
        std::uint32_t value = 0;
        r = ReadNumber(c, terminator, &value);
        if (r.step == Step::Ok) {
          // The terminator belongs to what follows: give it back.
          --c.pos;
          if (numbers++ == 0 && row->verb != DdeVerb::AdvData)
            f.id = value;
          else
            f.format = value;
        }
        break;
      }
      case 'S':
        r = ReadString(c, kDdeMaxName, names++ == 0 ? &f.name1 : &f.name2);
        break;
      case 'V':
        r = ReadString(c, kDdeMaxValue, &f.value);
        break;
      case 'P':
        r = ReadString(c, kDdeMaxName, &f.value);
        // An empty one would encode as none: the frame would not come back as it came.
        if (r.step == Step::Ok && f.value.empty()) r = {Step::Bad, "empty proof field"};
        break;
    }
    if (r.step == Step::Incomplete) return result;
    if (r.step == Step::Bad) return Bad(r.message);
  }
  if (c.AtEnd()) return result;  // Incomplete
  if (c.Peek() != '\n') return Bad("line end expected");
  ++c.pos;
  result.status = DdeParseStatus::OK;
  result.frameSize = c.pos;
  return result;
}

std::string EncodeDdeFrame(const DdeFrame& f) {
  const VerbRow& row = RowOf(f.verb);
  std::string out = row.word;
  int numbers = 0, names = 0;
  for (const char* field = row.fields; *field; ++field) {
    if (*field == 'P' && f.value.empty()) break;
    out += ' ';
    switch (*field) {
      case 'N':
        out += std::to_string(numbers++ == 0 && f.verb != DdeVerb::AdvData ? f.id : f.format);
        break;
      case 'S':
        AppendString(out, names++ == 0 ? f.name1 : f.name2, kDdeMaxName);
        break;
      case 'V':
        AppendString(out, f.value, kDdeMaxValue);
        break;
      case 'P':
        AppendString(out, f.value, kDdeMaxName);
        break;
    }
  }
  out += '\n';
  return out;
}

DdeFrame MakeDdeConnect(std::string_view service, std::string_view topic, std::string_view proof) {
  DdeFrame f;
  f.verb = DdeVerb::Connect;
  f.value = proof.substr(0, std::min(proof.size(), kDdeMaxName));
  f.name1 = service;
  f.name2 = topic;
  return f;
}

DdeFrame MakeDdeChallenge(std::string_view nonce) {
  DdeFrame f;
  f.verb = DdeVerb::Challenge;
  f.name1 = nonce;
  return f;
}

DdeFrame MakeDdeTransaction(DdeVerb verb, std::uint32_t id, std::string_view item,
                            std::uint32_t format) {
  DdeFrame f;
  f.verb = verb;
  f.id = id;
  f.name1 = item;
  f.format = format;
  return f;
}

DdeFrame MakeDdeReply(DdeVerb verb, std::uint32_t id) {
  DdeFrame f;
  f.verb = verb;
  f.id = id;
  return f;
}

DdeFrame MakeDdeExecute(std::uint32_t id, std::string_view command) {
  DdeFrame f;
  f.verb = DdeVerb::Execute;
  f.id = id;
  f.value = command;
  return f;
}

DdeFrame MakeDdeData(DdeVerb verb, std::uint32_t id, std::string_view item, std::string_view value,
                     std::uint32_t format) {
  DdeFrame f;
  f.verb = verb;
  f.id = id;
  f.name1 = item;
  f.format = format;
  f.value = value;
  return f;
}

}  // namespace kalvo
