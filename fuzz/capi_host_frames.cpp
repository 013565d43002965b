// Fuzzes the frames between kalvo32 and its CAPI driver host, in both directions: every
// frame that parses re-encodes to exactly the bytes it took and passes the payload checks,
// every proper prefix of it is incomplete, and reading the stream one byte at a time gives
// the same frames as reading it whole.
#include <cstdint>
#include <vector>

#include "platform/CapiHostProtocol.h"

using namespace kalvo::capihost;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Direction(const std::uint8_t* data, std::size_t size, bool fromHost) {
  std::vector<Frame> whole;
  std::size_t pos = 0;
  bool bad = false;
  for (int frames = 0; frames < 64 && pos < size; ++frames) {
    ParseResult r = ParseFrame(data + pos, size - pos, fromHost);
    if (r.status == ParseStatus::Bad) {
      Check(!r.error.empty());
      bad = true;
      break;
    }
    if (r.status == ParseStatus::Incomplete) {
      // Nothing is waited for beyond the largest frame.
      Check(size - pos < kLengthSize + kMaxFrame);
      break;
    }
    Check(r.frameSize >= kLengthSize + 1 && r.frameSize <= size - pos);
    Check(EncodeFrame(r.frame.kind, r.frame.payload) ==
          std::vector<std::uint8_t>(data + pos, data + pos + r.frameSize));
    Check(PayloadSizeValid(r.frame.kind, r.frame.payload.size()));
    for (std::size_t cut : {std::size_t{0}, r.frameSize / 2, r.frameSize - 1})
      Check(ParseFrame(data + pos, cut, fromHost).status == ParseStatus::Incomplete);
    whole.push_back(r.frame);
    pos += r.frameSize;
  }
  // The same stream a byte at a time (bounded, so a run stays quick).
  if (size > 4096) return;
  FrameReader reader(fromHost);
  std::size_t got = 0;
  for (std::size_t i = 0; i < size && got < whole.size(); ++i) {
    reader.Append(data + i, 1);
    ParseResult r = reader.Next();
    if (r.status == ParseStatus::Bad) {
      Check(bad && got == whole.size());
      return;
    }
    if (r.status == ParseStatus::Ok) {
      Check(r.frame.kind == whole[got].kind && r.frame.payload == whole[got].payload);
      ++got;
    }
  }
  Check(got == whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Direction(data, size, true);
  Direction(data, size, false);
  return 0;
}
