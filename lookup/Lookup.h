// The reverse lookup of a caller's number in a telephone directory: LookUp chooses the
// directory from the settings and drives it in one of three ways (a batch program, a
// library, a DDE conversation), then hands the hits to the result list. Nothing here
// waits: a running directory program and a conversation are states of the search,
// moved on by the IoWatcher and by timers with deadlines, so calls keep being handled
// while a directory searches. docs/reverse-lookup.md describes the ways for someone
// writing a directory.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/TimerIds.h"
#include "calls/CallData.h"
#include "lookup/ResultFormats.h"
#include "settings/Settings.h"

namespace kalvo {

// The search's timers (kLookupStartTimerId, kLookupDeadlineTimerId, kLookupStepTimerId)
// are in base/TimerIds.h.

// Bounds of the steps (milliseconds).
inline constexpr unsigned kBatchLimitMs = 60 * 1000;      // the batch program's whole run
inline constexpr unsigned kLibraryLimitMs = 60 * 1000;    // the library's search
inline constexpr unsigned kDdeStartLimitMs = 12 * 1000;   // a started DDE program to answer
inline constexpr unsigned kDdeRetryMs = 100;              // connect again meanwhile
inline constexpr unsigned kDdeAnswerLimitMs = 60 * 1000;  // the "OK" after the execute
inline constexpr unsigned kDdeFinishWaitMs = 50;          // after "OK", before reading

// The window side of a search. The shell implements it with the result list on the main
// window; tests record the calls.
class LookupWindow {
 public:
  virtual ~LookupWindow() = default;
  // Opens the result list (dialog 450) for `searchedNumber` with `hits` (at least one, no
  // exact match among them). The list answers with Lookup::TakeListedHit or by closing.
  virtual void ShowResultList(const std::string& searchedNumber,
                              const std::vector<DirectoryHit>& hits) = 0;
  // Closes a result list that is open (a new lookup begins).
  virtual void CloseResultList() = 0;
  // A hit was taken: the names window is to open for `record` (main-window command 137).
  virtual void TakeHit(const CallData& record) = 0;
};

enum class LookupWay { None, Batch, Library, Dde };

// The directory the settings choose, and what follows from its path.
struct DirectoryChoice {
  LookupWay way = LookupWay::None;  // None: no directory chosen or its path empty
  std::string path;                 // the configured program or library
  std::string directory;            // its directory with the trailing '/', "" for none
  std::string programName;          // file-name part, upper-cased (cut at '.' but for the library)
  std::string resultPath;           // directory + "DINFO.PRZ" or "KTEL98.PRZ"
  std::string itemWord;             // DDE item: "siebenundneunzig" or "achtundneunzig"
};
DirectoryChoice ChooseDirectory(const Settings& settings);

namespace lookup_detail {
struct SearchState;
}

// The search: one object for the program, owned by the shell; tests make a fresh one for
// every case. Only one search runs at a time, and the search's timers are the program's
// only ones of their kind, so a program has one Lookup. Its destructor gives a search up
// as EndLookup does.
class Lookup {
 public:
  // `settings` is the record that chooses the directory; `window` may be null (nothing is
  // shown, a taken hit goes nowhere). Both outlive the search.
  explicit Lookup(const SettingsRecord& settings, LookupWindow* window = nullptr);
  ~Lookup();
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  void SetWindow(LookupWindow* window);

  // Looks `number` up (main-window command 136). A search still running is given up first
  // (its batch program ended) and an open result list closed.
  void LookUp(std::string_view number);
  // The same for a call (SearchOnCall): started from the event loop after the call's own
  // handling has run to its end.
  void LookUpLater(std::string_view number);
  // The result list's choice: takes `hit` for the searched number.
  void TakeListedHit(const DirectoryHit& hit);

  // Whether a search is under way (from LookUp until the hits are handed on or it failed).
  bool LookupRunning() const;
  // The number being (or last) looked up.
  std::string SearchedNumber() const;
  // Whether a directory library is still searching for a search that was given up; no
  // library search starts until it has returned.
  bool LibraryBusy() const;
  // Gives a search up: its batch program and any directory program it started are ended,
  // nothing is shown. At the end of the program.
  void EndLookup();

 private:
  std::unique_ptr<lookup_detail::SearchState> state_;
};

// Test seam: the status-bar part the lookup writes to is 2.
inline constexpr int kLookupStatusPart = 2;

}  // namespace kalvo
