// What the controller information sheet asks the driver beyond the profile: the supported
// supplementary services of a controller.
#pragma once

namespace kalvo {

// Sends FACILITY_REQ (message number 0, selector 3, "Get Supported Services") to
// `controller`. The FACILITY_CONF is handled by the message pump like any other message and
// sets SupportedServices (capi/Dispatch.h) when it comes; nothing waits for it here.
// 0 when the request was sent, -1 when it could not be.
int RequestSupportedServices(unsigned controller);

}  // namespace kalvo
