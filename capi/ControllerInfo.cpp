// What the controller information sheet asks the driver beyond the profile: the supported
// supplementary services of a controller.
#include <cstdint>

#include "capi/CapiMessage.h"
#include "capi/Line.h"

namespace kalvo {

int Line::RequestSupportedServices(unsigned controller) {
  // Function 0 (Get Supported Services), an empty parameter struct and one more 0 byte.
  static const std::uint8_t kGetSupportedServices[] = {4, 0, 0, 0, 0};
  CAPI_CMSG message{};
  const unsigned result = FACILITY_REQ(bound_, &message, static_cast<std::uint16_t>(ApplID), 0,
                                       controller, 3, kGetSupportedServices);
  return result == 0 ? 0 : -1;
}

}  // namespace kalvo
