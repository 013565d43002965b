// The batch way: the number goes into "Search.txt" in the directory program's folder, the
// program is started with that file's name and the result file's path, and the result
// file (five-line records) is read once the program has ended. The program runs on its
// own; the search watches for its end and gives it kBatchLimitMs.
#include "base/Language.h"
#include "lookup/LookupState.h"
#include "platform/AtomicFile.h"
#include "platform/IoWatcher.h"
#include "platform/Services.h"

namespace kalvo::lookup_detail {

namespace {

void OnBatchEnded(SearchState& s) {
  Services().timers->KillTimer(kLookupDeadlineTimerId);
  s.batch.reset();
  s.step = Step::Idle;
  Status(2064);
  PresentResultFile(s, ResultMode::FiveLine);
}

void OnBatchTooLong(SearchState& s) {
  const std::string name = s.choice.programName;
  StopStep(s);  // ends the program
  Status(4091, name);
}

}  // namespace

void StartBatch(SearchState& s) {
  Status(4030, s.choice.programName);
  // Without a folder there is no place for the input file the program expects.
  if (s.choice.directory.empty()) {
    Status(2064);
    return;
  }
  std::string error;
  if (!WriteFileAtomically(s.choice.directory + "Search.txt", s.number + "\r\n", &error)) {
    Status(2064);
    return;
  }
  s.batch = ChildProcess::Start(Io(), {s.choice.path, "Search.txt", s.choice.resultPath},
                                s.choice.directory, &error);
  if (!s.batch) {
    Status(2064);
    return;
  }
  s.step = Step::BatchRunning;
  s.batch->OnEnded([&s](int) { OnBatchEnded(s); });
  Services().timers->SetTimer(kLookupDeadlineTimerId, kBatchLimitMs, [&s] { OnBatchTooLong(s); });
}

}  // namespace kalvo::lookup_detail
