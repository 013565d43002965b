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
void Later(void (*step)()) {
  Services().timers->SetTimer(kLookupStepTimerId, 0, [step] {
    Services().timers->KillTimer(kLookupStepTimerId);
    step();
  });
}

void Fail() {
  SearchState& s = State();
  const std::string path = s.choice.path;
  StopStep();
  // A program started for this search that did not serve it is of no further use.
  if (s.startedProgram) s.ddeProgram.reset();
  Box(Format(String(4028).c_str(), path.c_str()));
}

void ArmDeadline(unsigned ms, void (*expired)()) {
  Services().timers->SetTimer(kLookupDeadlineTimerId, ms, [expired] {
    Services().timers->KillTimer(kLookupDeadlineTimerId);
    expired();
  });
}

void TryConnect();

// No conversation this time: start the program once, then try again until the deadline.
void NotAnswered() {
  SearchState& s = State();
  if (s.conversation) {
    s.conversation->Disconnect();
    s.conversation.reset();
  }
  if (!s.startedProgram) {
    s.startedProgram = true;
    std::string error;
    auto program = ChildProcess::Start(Io(), {s.choice.path, "/DDE"}, s.choice.directory, &error);
    if (!program) {
      Fail();
      return;
    }
    s.ddeProgram = std::move(program);
    s.startDeadline = Services().clock->MonotonicMs() + kDdeStartLimitMs;
    ArmDeadline(kDdeStartLimitMs, [] {
      if (State().step == Step::DdeConnecting) Fail();
    });
  }
  if (Services().clock->MonotonicMs() >= s.startDeadline) {
    Fail();
    return;
  }
  Services().timers->SetTimer(kLookupStepTimerId, kDdeRetryMs, [] {
    Services().timers->KillTimer(kLookupStepTimerId);
    TryConnect();
  });
}

void Finish() {
  SearchState& s = State();
  Services().timers->KillTimer(kLookupDeadlineTimerId);
  if (s.conversation) {
    s.conversation->Disconnect();
    s.conversation.reset();
  }
  s.step = Step::DdeFinishing;
  Status(2064);
  // A moment for the program to close the file it has just reported.
  Services().timers->SetTimer(kLookupStepTimerId, kDdeFinishWaitMs, [] {
    Services().timers->KillTimer(kLookupStepTimerId);
    SearchState& st = State();
    st.ddeProgram.reset();  // the program a lookup started last is ended
    st.step = Step::Idle;
    PresentResultFile(ResultMode::Keyed);
  });
}

void OnAdvice(const std::string& item, const std::string& value) {
  SearchState& s = State();
  if (s.step != Step::DdeWaiting) return;
  if (::strcasecmp(item.c_str(), s.choice.itemWord.c_str()) != 0) return;
  const std::string_view data(value.data(), std::min(value.size(), kAnswerBytes));
  // The text ends at its first zero byte, as CF_TEXT does.
  if (data.substr(0, data.find('\0')) != "OK\r\n") return;
  Finish();
}

void OnConnected() {
  SearchState& s = State();
  s.step = Step::DdeWaiting;
  s.adviseId = s.conversation->AdviseStart(s.choice.itemWord, kCfText);
  std::string block(kExecuteBlock, '\0');
  const std::string command = "R;" + s.number;
  block.replace(0, std::min(command.size(), kExecuteBlock - 1), command, 0, kExecuteBlock - 1);
  s.executeId = s.conversation->Execute(block);
  if (s.adviseId == 0 || s.executeId == 0) {
    Later(Fail);
    return;
  }
  Status(4030, s.choice.programName);
  ArmDeadline(kDdeAnswerLimitMs, [] {
    const std::string name = State().choice.programName;
    StopStep();
    State().ddeProgram.reset();
    Status(4091, name);
  });
}

void TryConnect() {
  SearchState& s = State();
  std::string error;
  const std::string socket = DdeServiceSocketPath(s.choice.programName, &error);
  s.conversation = std::make_unique<DdeConversation>(Io());
  DdeConversation::Handlers handlers;
  handlers.connected = [] { OnConnected(); };
  handlers.complete = [](std::uint32_t id, bool ack, const std::string&, const std::string&) {
    const SearchState& st = State();
    if (!ack && (id == st.adviseId || id == st.executeId) && st.step == Step::DdeWaiting)
      Later(Fail);
  };
  handlers.advise = [](const std::string& item, std::uint32_t, const std::string& value) {
    OnAdvice(item, value);
  };
  handlers.ended = [](bool refused, const std::string&) {
    // Inside the conversation's own handler: it is let go from the event loop.
    if (State().step == Step::DdeConnecting)
      Later(NotAnswered);
    else if (State().step == Step::DdeWaiting)
      Later(Fail);
  };
  if (!s.conversation->ConnectLocal(socket, s.choice.programName, kTopic, handlers, &error)) {
    s.conversation.reset();
    NotAnswered();
  }
}

}  // namespace

void StartDde() {
  SearchState& s = State();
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
  ArmDeadline(kDdeStartLimitMs, [] {
    if (State().step == Step::DdeConnecting) Fail();
  });
  TryConnect();
}

}  // namespace kalvo::lookup_detail
