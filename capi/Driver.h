// Calls into the bound CAPI driver. Each call checks that a driver is bound and, when none
// is (null), returns without calling: -1 (0xFFFFFFFF) for PUT, GET, WAIT and RELEASE, 0xFFFFFFFF
// for GET_PROFILE, an id of 0 for REGISTER; the information calls leave their buffers untouched,
// except that CAPI_GET_VERSION clears the CAPI major number.
#pragma once

#include <cstdint>

#include "platform/CapiDriver.h"

namespace kalvo {

// `driver` is the bound driver (the Line's, capi/Line.h), null when none is bound.
unsigned CAPI_INSTALLED(CapiDriver* driver);
// Returns the application id, 0 on failure with the code in *error.
unsigned CAPI_REGISTER(CapiDriver* driver, unsigned messageBufferSize,
                       unsigned maxLogicalConnections, unsigned maxB3Blocks,
                       unsigned maxB3BlockLength, unsigned* error);
unsigned CAPI_RELEASE(CapiDriver* driver, unsigned applId);
unsigned CAPI_PUT_MESSAGE(CapiDriver* driver, unsigned applId, const std::uint8_t* message);
unsigned CAPI_GET_MESSAGE(CapiDriver* driver, unsigned applId, std::uint8_t** message);
unsigned CAPI_WAIT_FOR_SIGNAL(CapiDriver* driver, unsigned applId);
void CAPI_GET_MANUFACTURER(CapiDriver* driver, char* buffer64);
unsigned CAPI_GET_VERSION(CapiDriver* driver, unsigned* capiMajor, unsigned* capiMinor,
                          unsigned* manufacturerMajor, unsigned* manufacturerMinor);
void CAPI_GET_SERIAL_NUMBER(CapiDriver* driver, char* buffer64);
unsigned CAPI_GET_PROFILE(CapiDriver* driver, std::uint8_t* buffer64, unsigned controller);

}  // namespace kalvo
