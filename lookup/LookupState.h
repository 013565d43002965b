// The state of a Lookup, shared by the three ways (Lookup.cpp, BatchWay.cpp, LibraryWay.cpp,
// DdeWay.cpp). Not for use outside this folder. Timers, the IoWatcher and the conversation
// reach it through the reference they captured; the Lookup holds it on the heap, so that
// reference stays valid for the Lookup's whole life, and its destructor stops all of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dde/DdeConversation.h"
#include "lookup/ChildProcess.h"
#include "lookup/Lookup.h"

namespace kalvo::lookup_detail {

enum class Step { Idle, BatchRunning, LibrarySearching, DdeConnecting, DdeWaiting, DdeFinishing };

// One search of a library (LibraryWay.cpp), shared with its helper thread.
struct LibrarySearch;

struct SearchState {
  const SettingsRecord* settings = nullptr;  // the directory, its path, the name order
  LookupWindow* window = nullptr;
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
  // The library search under way, if any.
  std::shared_ptr<LibrarySearch> library;
  // Helper threads still inside a library, also those given up. Shared with every helper
  // thread, which counts itself out when the library returns: a thread may outlive the
  // Lookup, and then only this counter and its own LibrarySearch are left for it to touch.
  std::shared_ptr<std::atomic<int>> insideLibrary = std::make_shared<std::atomic<int>>(0);
};

// Status bar part 2: text `id` of the catalogue, formatted with `arg` when given.
void Status(unsigned id, const std::string& arg = "");
// A message box with the internal name as caption and the exclamation icon.
void Box(const std::string& text);
// Ends the current step: timers killed, conversation dropped, batch program ended.
void StopStep(SearchState& s);
// Hands `hit` to the window as the record of the searched number.
void TakeHit(const SearchState& s, const DirectoryHit& hit);
// The hits of a finished search: an exact match is taken at once, none gives status 2065,
// otherwise the result list opens.
void PresentHits(SearchState& s, const std::vector<DirectoryHit>& hits);
// Reads the result file in `mode` and presents it; a missing file shows nothing.
void PresentResultFile(SearchState& s, ResultMode mode);

void StartBatch(SearchState& s);
void RunLibrary(SearchState& s);
// Forgets a library search still under way (its thread ends by itself).
void GiveUpLibrary(SearchState& s);
void StartDde(SearchState& s);

}  // namespace kalvo::lookup_detail
