// The DDE way: the directory program is a DDE server of this user (service: its name in
// capitals without extension, topic "dinfo", the product's item word). The search opens a
// conversation, starting the program with "/DDE" when nobody answers, advises the item,
// sends the execute "R;number" and waits for the advice "OK\r\n" on the item; then the
// result file (keyed records) is read. Every wait has its deadline.
#include <strings.h>

#include <cstring>

#include "base/Language.h"
#include "dde/DdeProtocol.h"
#include "dde/DdeSocket.h"
#include "lookup/LookupState.h"
#include "platform/IoWatcher.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kalvo::lookup_detail {

namespace {

constexpr const char* kTopic = "dinfo";
// The execute's data: "R;" and the number in a zero-filled block of this size.
constexpr std::size_t kExecuteBlock = 32;
// Of an advice, at most this much is looked at.
constexpr std::size_t kAnswerBytes = 128;

// Runs `step` from the event loop rather than inside a handler of the conversation that
// it may end.
void Later(SearchState& s, void (*step)(SearchState&)) {
  Services().timers->SetTimer(kLookupStepTimerId, 0, [&s, step] {
    Services().timers->KillTimer(kLookupStepTimerId);
    step(s);
  });
}

void Fail(SearchState& s) {
  const std::string path = s.choice.path;
  StopStep(s);
  // A program started for this search that did not serve it is of no further use.
  if (s.startedProgram) s.ddeProgram.reset();
  Box(Format(String(4028).c_str(), path.c_str()));
}

void ArmDeadline(SearchState& s, unsigned ms, void (*expired)(SearchState&)) {
  Services().timers->SetTimer(kLookupDeadlineTimerId, ms, [&s, expired] {
    Services().timers->KillTimer(kLookupDeadlineTimerId);
    expired(s);
  });
}

// While connecting, the deadline ends the search.
void ConnectingTooLong(SearchState& s) {
  if (s.step == Step::DdeConnecting) Fail(s);
}

void TryConnect(SearchState& s);

// No conversation this time: start the program once, then try again until the deadline.
void NotAnswered(SearchState& s) {
  if (s.conversation) {
    s.conversation->Disconnect();
    s.conversation.reset();
  }
  if (!s.startedProgram) {
    s.startedProgram = true;
    std::string error;
    auto program = ChildProcess::Start(Io(), {s.choice.path, "/DDE"}, s.choice.directory, &error);
    if (!program) {
      Fail(s);
      return;
    }
    s.ddeProgram = std::move(program);
    s.startDeadline = Services().clock->MonotonicMs() + kDdeStartLimitMs;
    ArmDeadline(s, kDdeStartLimitMs, ConnectingTooLong);
  }
  if (Services().clock->MonotonicMs() >= s.startDeadline) {
    Fail(s);
    return;
  }
  Services().timers->SetTimer(kLookupStepTimerId, kDdeRetryMs, [&s] {
    Services().timers->KillTimer(kLookupStepTimerId);
    TryConnect(s);
  });
}

void Finish(SearchState& s) {
  Services().timers->KillTimer(kLookupDeadlineTimerId);
  if (s.conversation) {
    s.conversation->Disconnect();
    s.conversation.reset();
  }
  s.step = Step::DdeFinishing;
  Status(2064);
  // A moment for the program to close the file it has just reported.
  Services().timers->SetTimer(kLookupStepTimerId, kDdeFinishWaitMs, [&s] {
    Services().timers->KillTimer(kLookupStepTimerId);
    s.ddeProgram.reset();  // the program a lookup started last is ended
    s.step = Step::Idle;
    PresentResultFile(s, ResultMode::Keyed);
  });
}

void OnAdvice(SearchState& s, const std::string& item, const std::string& value) {
  if (s.step != Step::DdeWaiting) return;
  if (::strcasecmp(item.c_str(), s.choice.itemWord.c_str()) != 0) return;
  const std::string_view data(value.data(), std::min(value.size(), kAnswerBytes));
  // The text ends at its first zero byte, as CF_TEXT does.
  if (data.substr(0, data.find('\0')) != "OK\r\n") return;
  Finish(s);
}

void AnswerTooLate(SearchState& s) {
  const std::string name = s.choice.programName;
  StopStep(s);
  s.ddeProgram.reset();
  Status(4091, name);
}

void OnConnected(SearchState& s) {
  s.step = Step::DdeWaiting;
  s.adviseId = s.conversation->AdviseStart(s.choice.itemWord, kCfText);
  std::string block(kExecuteBlock, '\0');
  const std::string command = "R;" + s.number;
  block.replace(0, std::min(command.size(), kExecuteBlock - 1), command, 0, kExecuteBlock - 1);
  s.executeId = s.conversation->Execute(block);
  if (s.adviseId == 0 || s.executeId == 0) {
    Later(s, Fail);
    return;
  }
  Status(4030, s.choice.programName);
  ArmDeadline(s, kDdeAnswerLimitMs, AnswerTooLate);
}

void TryConnect(SearchState& s) {
  std::string error;
  const std::string socket = DdeServiceSocketPath(s.choice.programName, &error);
  s.conversation = std::make_unique<DdeConversation>(Io());
  DdeConversation::Handlers handlers;
  handlers.connected = [&s] { OnConnected(s); };
  handlers.complete = [&s](std::uint32_t id, bool ack, const std::string&, const std::string&) {
    if (!ack && (id == s.adviseId || id == s.executeId) && s.step == Step::DdeWaiting)
      Later(s, Fail);
  };
  handlers.advise = [&s](const std::string& item, std::uint32_t, const std::string& value) {
    OnAdvice(s, item, value);
  };
  handlers.ended = [&s](bool refused, const std::string&) {
    // Inside the conversation's own handler: it is let go from the event loop.
    if (s.step == Step::DdeConnecting)
      Later(s, NotAnswered);
    else if (s.step == Step::DdeWaiting)
      Later(s, Fail);
  };
  if (!s.conversation->ConnectLocal(socket, s.choice.programName, kTopic, handlers, &error)) {
    s.conversation.reset();
    NotAnswered(s);
  }
}

}  // namespace

void StartDde(SearchState& s) {
  std::string error;
  if (DdeServiceSocketPath(s.choice.programName, &error).empty()) {
    Box(String(4016));
    return;
  }
  s.step = Step::DdeConnecting;
  s.startedProgram = false;
  s.adviseId = s.executeId = 0;
  // A server that takes the connection but never answers it is not waited for longer
  // than a program being started.
  ArmDeadline(s, kDdeStartLimitMs, ConnectingTooLong);
  TryConnect(s);
}

}  // namespace kalvo::lookup_detail
