// The after-message program: a program the user names (MessagePrgExe) that is started
// once a message has been recorded and the call is over, to mail the message, announce
// it or file it away. It gets the call's placeholders and the message's own
// ("$MessageFile", "$MessageSeconds"; calls/Launch.h) in the argument vector form: each
// value is exactly one part of one argument, whatever the caller's name or number holds,
// and no shell ever reads it.
#pragma once

#include <cstdint>
#include <string>

#include "calls/CallData.h"
#include "settings/Settings.h"

namespace kalvo {

// The length of a message of `dataBytes` line bytes (8000 a second), rounded to whole
// seconds.
[[nodiscard]] std::uint32_t MessageSeconds(std::uint32_t dataBytes);

// Starts MessagePrgExe with MessagePrgPar for the message at `messagePath` (full path) of
// `call`; nothing when MessagePrgExe is empty. A program that cannot be started is written
// to the error log with the reason. True when started.
bool StartMessageProgram(const Settings& settings, const CallData& call,
                         const std::string& messagePath, std::uint32_t dataBytes);

}  // namespace kalvo
