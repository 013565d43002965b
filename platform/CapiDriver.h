// The ten operations of a COMMON-ISDN-API 2.0 driver, as the program uses them.
// Results are the standard's 16-bit Info values (0 success, 0x1104 receive queue empty).
// An implementation is libcapi20 (LibCapi20Driver); tests use a scripted fake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalvo {

// Sizes of a message put to the driver. libcapi20 reads 2173 bytes from every message it is
// given and takes a DATA_B3_REQ's data block from right behind the 22-byte message, so a
// send buffer is larger than the standard's 2052 and message plus data block must stay
// within 2173.
inline constexpr std::size_t kCapiSendBufferSize = 2176;
inline constexpr std::size_t kCapiMaxPutLength = 2173;

class CapiDriver {
 public:
  virtual ~CapiDriver() = default;

  // CAPI_INSTALLED: 0 when a driver is installed.
  virtual unsigned Installed() = 0;
  // CAPI_REGISTER: the application id goes to *applId (0 on failure); the result is the
  // error code (0 on success).
  virtual unsigned Register(unsigned messageBufferSize, unsigned maxLogicalConnections,
                            unsigned maxB3Blocks, unsigned maxB3BlockLength, unsigned* applId) = 0;
  virtual unsigned Release(unsigned applId) = 0;
  // CAPI_PUT_MESSAGE: `message` is an encoded message; for DATA_B3_REQ the data block
  // follows the 22-byte message in the same buffer (see docs/capi-codec.md).
  virtual unsigned PutMessage(unsigned applId, const std::uint8_t* message) = 0;
  // CAPI_GET_MESSAGE: never blocks. *message stays valid until the next GetMessage.
  virtual unsigned GetMessage(unsigned applId, std::uint8_t** message) = 0;
  // CAPI_WAIT_FOR_SIGNAL: bound but never called by the program.
  virtual unsigned WaitForSignal(unsigned applId) = 0;
  // 64-byte buffer, NUL-terminated text.
  virtual void GetManufacturer(char* buffer64) = 0;
  virtual unsigned GetVersion(unsigned* capiMajor, unsigned* capiMinor, unsigned* manufacturerMajor,
                              unsigned* manufacturerMinor) = 0;
  // 64-byte buffer, NUL-terminated text.
  virtual void GetSerialNumber(char* buffer64) = 0;
  // 64-byte profile of `controller`; 0 on success.
  virtual unsigned GetProfile(std::uint8_t* buffer64, unsigned controller) = 0;
};

}  // namespace kalvo
