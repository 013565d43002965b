// Fuzzes the DDE frame parser with the bytes a network peer may send. Every frame that
// parses must re-encode to exactly the bytes it took, and every proper prefix of those
// bytes must be reported as incomplete (never as bad), so a frame split across reads is
// never refused and a refused stream is refused for good.
#include <cstdint>
#include <string>
#include <string_view>

#include "dde/DdeProtocol.h"

using namespace kalvo;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Frames one after another, as a stream delivers them.
  for (int frames = 0; frames < 64 && !input.empty(); ++frames) {
    DdeParseResult r = ParseDdeFrame(input);
    if (r.status == DdeParseStatus::Bad) {
      Check(!r.message.empty());
      break;
    }
    if (r.status == DdeParseStatus::Incomplete) {
      // Nothing may be incomplete past the largest frame: a peer could hold memory.
      Check(input.size() <= kDdeMaxFrame);
      break;
    }
    Check(r.frameSize > 0 && r.frameSize <= input.size() && r.frameSize <= kDdeMaxFrame);
    const std::string_view bytes = input.substr(0, r.frameSize);
    Check(EncodeDdeFrame(r.frame) == bytes);
    Check(r.frame.name1.size() <= kDdeMaxName && r.frame.name2.size() <= kDdeMaxName);
    Check(r.frame.value.size() <= kDdeMaxValue);
    // Split points: just before the end, the middle, and one chosen by the data.
    const std::size_t cuts[] = {r.frameSize - 1, r.frameSize / 2,
                                static_cast<std::uint8_t>(bytes[0] ^ bytes.back()) % r.frameSize};
    for (std::size_t cut : cuts)
      Check(ParseDdeFrame(bytes.substr(0, cut)).status == DdeParseStatus::Incomplete);
    input.remove_prefix(r.frameSize);
  }
  return 0;
}
