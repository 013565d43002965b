// Registration values of the ISDN side (the state itself is the Line, capi/Line.h).
#pragma once

#include <cstdint>

namespace kalvo {

// Registration values passed to CAPI_REGISTER.
inline constexpr unsigned kMessageBufferSize = 3072;
inline constexpr unsigned kMaxLogicalConnections = 2;
inline constexpr unsigned kMaxB3Blocks = 7;
inline constexpr unsigned kMaxB3BlockLength = 2048;

}  // namespace kalvo
