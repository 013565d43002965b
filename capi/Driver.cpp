/*
 * Forwards each CAPI call to the bound CapiDriver. When no driver is bound, it returns kNotBound,
 * an id of 0, or leaves the buffers alone instead of calling.
 */
#include "capi/Driver.h"

namespace kalvo {

// Returned by every wrapper except REGISTER and the buffer-only calls when no driver is bound.
constexpr unsigned kNotBound = 0xFFFFFFFFu;

unsigned CAPI_INSTALLED(CapiDriver* driver) {
  return driver ? driver->Installed() : kNotBound;
}

unsigned CAPI_REGISTER(CapiDriver* driver, unsigned messageBufferSize,
                       unsigned maxLogicalConnections, unsigned maxB3Blocks,
                       unsigned maxB3BlockLength, unsigned* error) {
  // Without a driver, 0 is returned and *error is left unchanged.
  if (!driver) return 0;
  unsigned id = 0;
  unsigned rc = driver->Register(messageBufferSize, maxLogicalConnections, maxB3Blocks,
                                 maxB3BlockLength, &id);
  // The driver's code reaches *error on success as well. The id is returned only when that code is
  // 0.
  if (error) *error = rc;
  return rc == 0 ? id : 0;
}

unsigned CAPI_RELEASE(CapiDriver* driver, unsigned applId) {
  return driver ? driver->Release(applId) : kNotBound;
}

unsigned CAPI_PUT_MESSAGE(CapiDriver* driver, unsigned applId, const std::uint8_t* message) {
  return driver ? driver->PutMessage(applId, message) : kNotBound;
}

unsigned CAPI_GET_MESSAGE(CapiDriver* driver, unsigned applId, std::uint8_t** message) {
  return driver ? driver->GetMessage(applId, message) : kNotBound;
}

unsigned CAPI_WAIT_FOR_SIGNAL(CapiDriver* driver, unsigned applId) {
  return driver ? driver->WaitForSignal(applId) : kNotBound;
}

void CAPI_GET_MANUFACTURER(CapiDriver* driver, char* buffer64) {
  if (driver) driver->GetManufacturer(buffer64);
}

unsigned CAPI_GET_VERSION(CapiDriver* driver, unsigned* capiMajor, unsigned* capiMinor,
                          unsigned* manufacturerMajor, unsigned* manufacturerMinor) {
  if (!driver) {
    // Only the CAPI major number is cleared; the other outputs keep what the caller put there.
    if (capiMajor) *capiMajor = 0;
    return kNotBound;
  }
  return driver->GetVersion(capiMajor, capiMinor, manufacturerMajor, manufacturerMinor);
}

void CAPI_GET_SERIAL_NUMBER(CapiDriver* driver, char* buffer64) {
  if (driver) driver->GetSerialNumber(buffer64);
}

unsigned CAPI_GET_PROFILE(CapiDriver* driver, std::uint8_t* buffer64, unsigned controller) {
  return driver ? driver->GetProfile(buffer64, controller) : kNotBound;
}

}  // namespace kalvo
