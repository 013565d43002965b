#include "capi/Driver.h"

namespace kalvo {

static CapiDriver* gDriver = nullptr;

void SetBoundDriver(CapiDriver* driver) {
  gDriver = driver;
}
CapiDriver* BoundDriver() {
  return gDriver;
}

constexpr unsigned kNotBound = 0xFFFFFFFFu;

unsigned CAPI_INSTALLED() {
  return gDriver ? gDriver->Installed() : kNotBound;
}

unsigned CAPI_REGISTER(unsigned messageBufferSize, unsigned maxLogicalConnections,
                       unsigned maxB3Blocks, unsigned maxB3BlockLength, unsigned* error) {
  if (!gDriver) return 0;
  unsigned id = 0;
  unsigned rc = gDriver->Register(messageBufferSize, maxLogicalConnections, maxB3Blocks,
                                  maxB3BlockLength, &id);
  if (error) *error = rc;
  return rc == 0 ? id : 0;
}

unsigned CAPI_RELEASE(unsigned applId) {
  return gDriver ? gDriver->Release(applId) : kNotBound;
}

unsigned CAPI_PUT_MESSAGE(unsigned applId, const std::uint8_t* message) {
  return gDriver ? gDriver->PutMessage(applId, message) : kNotBound;
}

unsigned CAPI_GET_MESSAGE(unsigned applId, std::uint8_t** message) {
  return gDriver ? gDriver->GetMessage(applId, message) : kNotBound;
}

unsigned CAPI_WAIT_FOR_SIGNAL(unsigned applId) {
  return gDriver ? gDriver->WaitForSignal(applId) : kNotBound;
}

void CAPI_GET_MANUFACTURER(char* buffer64) {
  if (gDriver) gDriver->GetManufacturer(buffer64);
}

unsigned CAPI_GET_VERSION(unsigned* capiMajor, unsigned* capiMinor, unsigned* manufacturerMajor,
                          unsigned* manufacturerMinor) {
  if (!gDriver) {
    if (capiMajor) *capiMajor = 0;
    return kNotBound;
  }
  return gDriver->GetVersion(capiMajor, capiMinor, manufacturerMajor, manufacturerMinor);
}

void CAPI_GET_SERIAL_NUMBER(char* buffer64) {
  if (gDriver) gDriver->GetSerialNumber(buffer64);
}

unsigned CAPI_GET_PROFILE(std::uint8_t* buffer64, unsigned controller) {
  return gDriver ? gDriver->GetProfile(buffer64, controller) : kNotBound;
}

}  // namespace kalvo
