// Calls into the bound CAPI driver. Each call checks that a driver is bound and, when none
// is, returns without calling: -1 (0xFFFFFFFF) for PUT, GET, WAIT and RELEASE, 0xFFFFFFFF for
// GET_PROFILE, an id of 0 for REGISTER; the information calls leave their buffers untouched,
// except that CAPI_GET_VERSION clears the CAPI major number.
#pragma once

#include <cstdint>

#include "platform/CapiDriver.h"

namespace kalvo {

// The bound driver, or null. The binding (BindCAPI) sets it; tests set a fake.
void SetBoundDriver(CapiDriver* driver);
CapiDriver* BoundDriver();

unsigned CAPI_INSTALLED();
// Returns the application id, 0 on failure with the code in *error.
unsigned CAPI_REGISTER(unsigned messageBufferSize, unsigned maxLogicalConnections,
                       unsigned maxB3Blocks, unsigned maxB3BlockLength, unsigned* error);
unsigned CAPI_RELEASE(unsigned applId);
unsigned CAPI_PUT_MESSAGE(unsigned applId, const std::uint8_t* message);
unsigned CAPI_GET_MESSAGE(unsigned applId, std::uint8_t** message);
unsigned CAPI_WAIT_FOR_SIGNAL(unsigned applId);
void CAPI_GET_MANUFACTURER(char* buffer64);
unsigned CAPI_GET_VERSION(unsigned* capiMajor, unsigned* capiMinor, unsigned* manufacturerMajor,
                          unsigned* manufacturerMinor);
void CAPI_GET_SERIAL_NUMBER(char* buffer64);
unsigned CAPI_GET_PROFILE(std::uint8_t* buffer64, unsigned controller);

}  // namespace kalvo
