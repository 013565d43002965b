// Fuzzes the CAPI message decoder with messages as a driver might hand them out, and checks
// that whatever decodes re-encodes to a fixed point (encode(decode(m)) is stable).
#include <cstdint>
#include <cstring>
#include <vector>

#include "capi/CapiMessage.h"

using namespace kalvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CAPI_CMSG cmsg;
  CapiCodecStatus status = CAPI_MESSAGE2CMSG(&cmsg, data, size);

  // The form without a size trusts the total length; feed it only messages that hold it.
  if (size >= 2 && static_cast<std::size_t>(data[0] | (data[1] << 8)) <= size) {
    CAPI_CMSG trusted;
    if (CAPI_MESSAGE2CMSG(&trusted, data) != status) __builtin_trap();
  }
  if (status != CapiCodecStatus::Ok) return 0;

  // Small enough to hit the overrun checks with the larger inputs.
  std::vector<std::uint8_t> first(kCapiSendBufferSize);
  if (CAPI_CMSG2MESSAGE(&cmsg, first.data(), first.size()) != CapiCodecStatus::Ok) return 0;
  std::size_t firstLength = first[0] | (first[1] << 8);

  CAPI_CMSG again;
  if (CAPI_MESSAGE2CMSG(&again, first.data(), firstLength) != CapiCodecStatus::Ok) __builtin_trap();
  std::vector<std::uint8_t> second(kCapiSendBufferSize);
  if (CAPI_CMSG2MESSAGE(&again, second.data(), second.size()) != CapiCodecStatus::Ok) __builtin_trap();
  std::size_t secondLength = second[0] | (second[1] << 8);
  if (secondLength != firstLength || std::memcmp(first.data(), second.data(), firstLength) != 0) {
    __builtin_trap();
  }
  return 0;
}
