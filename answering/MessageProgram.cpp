/*
 * Works out a recorded message's length in whole seconds and starts the user's after-message
 * program through LaunchMessageProgram, writing the reason to the error log when it cannot be
 * started.
 */
#include "answering/MessageProgram.h"

#include "base/ErrorLog.h"
#include "calls/Launch.h"
#include "settings/Settings.h"

namespace kalvo {

std::uint32_t MessageSeconds(std::uint32_t dataBytes) {
  // Adding half of 8000 rounds to the nearest second: 11999 bytes give 15999 / 8000 = 1, and 12000
  // give 2.
  return (dataBytes + 4000u) / 8000u;
}

bool StartMessageProgram(const Settings& settings, const CallData& call,
                         const std::string& messagePath, std::uint32_t dataBytes) {
  if (settings.MessagePrgExe[0] == '\0') return false;
  const std::string seconds = std::to_string(MessageSeconds(dataBytes));
  std::string error;
  if (!LaunchMessageProgram(settings.MessagePrgExe, settings.MessagePrgPar, TimeDateText(call),
                            call, MessagePlaceholders{messagePath, seconds}, &error)) {
    WriteErrorLog("Message program %s not started: %s", settings.MessagePrgExe, error.c_str());
    return false;
  }
  return true;
}

}  // namespace kalvo
