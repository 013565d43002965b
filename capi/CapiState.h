// Process-wide state of the ISDN side, owned by the binding and registration code.
#pragma once

#include <cstdint>

namespace kalvo {

// Registration values passed to CAPI_REGISTER.
inline constexpr unsigned kMessageBufferSize = 3072;
inline constexpr unsigned kMaxLogicalConnections = 2;
inline constexpr unsigned kMaxB3Blocks = 7;
inline constexpr unsigned kMaxB3BlockLength = 2048;

// Application id from CAPI_REGISTER; 0 while not registered.
inline unsigned ApplID = 0;
// Number of installed controllers (first word of controller 1's profile).
inline unsigned gNumberOfControllers = 0;
// The 64-byte profile of the controller read last.
inline std::uint8_t ControllerProfile[64] = {};
// The driver answers the manufacturer-specific line-state request.
inline int ManufacturerExtension = 0;
// While set, the 50 ms pump does not call Handle_CAPI_Msg.
inline int CapiInactive = 0;

}  // namespace kalvo
