// Binding the COMMON-ISDN-API 2.0 driver, registering the program as a CAPI application,
// counting the controllers, and starting and stopping call monitoring: the operations are
// the Line's (capi/Line.h); here are what needs no line. The driver is the driver host
// (platform/CapiHostDriver.h) unless a test installs another loader. See
// docs/capi-driver.md.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/TimerIds.h"
#include "platform/CapiDriver.h"

namespace kalvo {

// How BindCAPI obtains a driver: null with a reason when there is none. Tests install one
// that hands out a fake; an empty loader (the default) starts the driver host.
using CapiDriverLoader = std::function<std::unique_ptr<CapiDriver>(std::string* error)>;

// Whether `info`, a CAPI_GET_MESSAGE result, means that nothing can be fetched with ApplID
// any more: 0x1101 (the driver no longer knows the application id), 0x1108 (its connection
// or resources are gone), 0x1109 / 0x1009 (no driver installed) or the not-bound result.
bool CapiRegistrationGone(unsigned info);

}  // namespace kalvo
