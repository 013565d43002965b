// The events other programs can receive: a call as it is shown, a new recorded message and
// the line state. The call flow announces them to the program's CallEvents; each way out
// (MQTT, the desktop's notifications, the session bus) listens. A listener is called on the
// program's thread and must return at once: it may hand work to a thread of its own but never
// waits.
//
// Every way out carries the same JSON objects (docs/integrations.md):
//   {"event":"call","time":"2000-06-05T20:38:38","called":"Office","calledNumber":"4711",
//    "callerName":"Anna","callerNumber":"0301234","cip":1,"service":"Speech"}
//   {"event":"message", ...the call's fields..., "file":"/home/u/.local/share/kalvo32/M0001.wav"}
//   {"event":"line","state":0}
#pragma once

#include <string>
#include <vector>

#include "calls/CallData.h"

namespace kalvo {

class CallEventListener {
 public:
  virtual ~CallEventListener() = default;
  virtual void OnCall(const CallData& call) {}
  // A message was recorded: `path` is its file.
  virtual void OnMessage(const CallData& call, const std::string& path) {}
  // The line state 0..5 of the status icon (dde-protocol.md, StatusInfo).
  virtual void OnLineState(unsigned state) {}
};

// The listeners and the last line state: one object for the program, owned by the shell;
// tests make their own.
class CallEvents {
 public:
  // Listeners are not owned; remove one before it goes. A listener added twice is called once.
  void AddListener(CallEventListener* listener);
  void RemoveListener(CallEventListener* listener);

  // A call shown in the main window.
  void AnnounceCall(const CallData& call);
  // A call the answering machine recorded: nothing when MessageFile is empty. The file lies
  // in the program directory.
  void AnnounceMessage(const CallData& call);
  // The line state; the same state again is passed on too (a listener may have missed it).
  void AnnounceLineState(unsigned state);
  // The last state announced, 0 before the first.
  unsigned LastLineState() const { return lastLineState_; }

 private:
  template <typename F>
  void ForEachListener(F f);

  std::vector<CallEventListener*> listeners_;
  unsigned lastLineState_ = 0;
};

// "YYYY-MM-DDTHH:MM:SS" (local time) of the call's Date and Time, "" when they are not in
// their usual form.
std::string CallTimeIso(const CallData& call);
// The JSON objects above, one line each, UTF-8.
std::string CallEventJson(const CallData& call);
std::string MessageEventJson(const CallData& call, const std::string& path);
std::string LineEventJson(unsigned state);

}  // namespace kalvo
