#include "capi/ControllerInfo.h"

#include <cstdint>

#include "capi/CapiMessage.h"
#include "capi/CapiState.h"

namespace kalvo {

int RequestSupportedServices(unsigned controller) {
  // Function 0 (Get Supported Services), an empty parameter struct and one more 0 byte.
  static const std::uint8_t kGetSupportedServices[] = {4, 0, 0, 0, 0};
  CAPI_CMSG message{};
  const unsigned result = FACILITY_REQ(&message, static_cast<std::uint16_t>(ApplID), 0, controller,
                                       3, kGetSupportedServices);
  return result == 0 ? 0 : -1;
}

}  // namespace kalvo
