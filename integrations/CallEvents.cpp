/*
 * Builds the JSON texts for call, message and line events and passes each announcement to the
 * registered listeners. Every Announce method goes through ForEachListener, which walks a snapshot
 * of the list and skips listeners removed meanwhile. CallFields supplies the fields shared by call
 * and message objects, and CallTimeIso turns the call's Date and Time into the "time" field.
 */
#include "integrations/CallEvents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "integrations/Json.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace kalvo {

namespace {

JsonObject CallFields(const char* event, const CallData& call) {
  JsonObject o;
  o.Add("event", event)
      .Add("time", CallTimeIso(call))
      .Add("called", Cp1252ToUtf8(call.Called))
      .Add("calledNumber", Cp1252ToUtf8(call.CalledNumber))
      .Add("callerName", Cp1252ToUtf8(call.CallerName))
      .Add("callerNumber", Cp1252ToUtf8(call.CallerNumber));
  // "cip" is added only when the whole CIPValue is a decimal number: "16" gives 16, while "16a" or
  // "" leaves the field out.
  char* end = nullptr;
  const long cip = std::strtol(call.CIPValue, &end, 10);
  if (end != call.CIPValue && *end == '\0') o.Add("cip", static_cast<std::int64_t>(cip));
  o.Add("service", Cp1252ToUtf8(call.Type));
  return o;
}

}  // namespace

// Listeners may add or remove listeners while called: walk a copy.
template <typename F>
void CallEvents::ForEachListener(F f) {
  // Listeners added during the walk are not called this time; the find check skips any removed
  // before their turn.
  const std::vector<CallEventListener*> copy = listeners_;
  for (CallEventListener* l : copy)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(*l);
}

void CallEvents::AddListener(CallEventListener* listener) {
  // A duplicate is ignored, so a listener added twice is called once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void CallEvents::RemoveListener(CallEventListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CallEvents::AnnounceCall(const CallData& call) {
  ForEachListener([&](CallEventListener& l) { l.OnCall(call); });
}

void CallEvents::AnnounceMessage(const CallData& call) {
  if (call.MessageFile[0] == '\0') return;
  // Only the file name part is kept and joined to the program directory.
  const std::string path = Paths().ProgramDirectory + std::string(FileNamePart(call.MessageFile));
  ForEachListener([&](CallEventListener& l) { l.OnMessage(call, path); });
}

void CallEvents::AnnounceLineState(unsigned state) {
  // Stored before notifying, so LastLineState already gives the new state inside a callback.
  lastLineState_ = state;
  ForEachListener([&](CallEventListener& l) { l.OnLineState(state); });
}

std::string CallTimeIso(const CallData& call) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  char rest = 0;
  // Exactly three fields must convert, so trailing text such as "05.06.2000x" fills `rest` and is
  // refused; "05.06.2000" with "20:38:38" gives "2000-06-05T20:38:38".
  if (std::sscanf(call.Date, "%2d.%2d.%4d%c", &day, &month, &year, &rest) != 3 ||
      std::sscanf(call.Time, "%2d:%2d:%2d%c", &hour, &minute, &second, &rest) != 3)
    return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

std::string CallEventJson(const CallData& call) {
  return CallFields("call", call).Text();
}

std::string MessageEventJson(const CallData& call, const std::string& path) {
  // The path is the file system's bytes; on Linux that is UTF-8.
  return CallFields("message", call).Add("file", path).Text();
}

std::string LineEventJson(unsigned state) {
  return JsonObject().Add("event", "line").Add("state", state).Text();
}

}  // namespace kalvo
