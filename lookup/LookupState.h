// The one search state shared by the three ways (Lookup.cpp, BatchWay.cpp, LibraryWay.cpp,
// DdeWay.cpp). Not for use outside this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dde/DdeConversation.h"
#include "lookup/ChildProcess.h"
#include "lookup/Lookup.h"

namespace kalvo::lookup_detail {

enum class Step { Idle, BatchRunning, LibrarySearching, DdeConnecting, DdeWaiting, DdeFinishing };

struct SearchState {
  Step step = Step::Idle;
  std::string number;  // the searched number, at most 27 characters
  DirectoryChoice choice;
  std::unique_ptr<ChildProcess> batch;       // the batch program of this search
  std::unique_ptr<ChildProcess> ddeProgram;  // the DDE program a lookup started last
  std::unique_ptr<DdeConversation> conversation;
  std::int64_t startDeadline = 0;  // DDE: monotonic ms until which connecting is retried
  bool startedProgram = false;     // DDE: this search started the program
  std::uint32_t adviseId = 0, executeId = 0;
  std::string pendingNumber;  // LookUpLater
};
SearchState& State();

// Status bar part 2: text `id` of the catalogue, formatted with `arg` when given.
void Status(unsigned id, const std::string& arg = "");
// A message box with the internal name as caption and the exclamation icon.
void Box(const std::string& text);
// Ends the current step: timers killed, conversation dropped, batch program ended.
void StopStep();
// The hits of a finished search: an exact match is taken at once, none gives status 2065,
// otherwise the result list opens.
void PresentHits(const std::vector<DirectoryHit>& hits);
// Reads the result file in `mode` and presents it; a missing file shows nothing.
void PresentResultFile(ResultMode mode);

void StartBatch();
void RunLibrary();
// Forgets a library search still under way (its thread ends by itself).
void GiveUpLibrary();
void StartDde();

}  // namespace kalvo::lookup_detail
