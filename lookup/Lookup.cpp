/*
 * Shared helpers of the three lookup ways, and the Lookup object that drives them. One
 * SearchState, owned by the Lookup, holds the whole search, and the callbacks of each way refer to
 * it. LookUp stops any earlier step, picks a way with ChooseDirectory, deletes the old result file
 * and hands over to StartBatch, RunLibrary or StartDde. Those later end in PresentResultFile or
 * PresentHits, which either take one exact hit or open the result list.
 */
#include "lookup/Lookup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "base/Language.h"
#include "lookup/LookupState.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kalvo {

namespace lookup_detail {

// A string with no argument and no '%' is shown as it is; otherwise Format puts `arg` into its
// placeholder.
void Status(unsigned id, const std::string& arg) {
  const std::string text = String(id);
  Services().desktop->SetStatusText(kLookupStatusPart,
                                    arg.empty() && text.find('%') == std::string::npos
                                        ? text
                                        : Format(text.c_str(), arg.c_str()));
}

void Box(const std::string& text) {
  Services().desktop->MessageBox(text, InternalName, BoxIcon::Exclamation, BoxButtons::Ok);
}

// The timers are killed first, so no deadline or step callback can run on a search that has
// already stopped. The DDE program it started is kept, so it can serve the next search; only
// EndLookup ends it.
void StopStep(SearchState& s) {
  Timers* timers = Services().timers;
  timers->KillTimer(kLookupDeadlineTimerId);
  timers->KillTimer(kLookupStepTimerId);
  if (s.conversation) {
    s.conversation->Disconnect();
    s.conversation.reset();
  }
  s.batch.reset();  // a batch program still running is ended
  if (s.step == Step::LibrarySearching) GiveUpLibrary(s);
  s.step = Step::Idle;
}

void TakeHit(const SearchState& s, const DirectoryHit& hit) {
  if (s.window) s.window->TakeHit(HitRecord(hit, s.number, s.settings->values.KlickTelOrder));
}

// The first hit whose number equals the searched one is taken straight away, and no list opens.
// With no hits, only status 2065 is shown.
void PresentHits(SearchState& s, const std::vector<DirectoryHit>& hits) {
  for (const DirectoryHit& hit : hits) {
    // A hit without a number (a keyed record cut short) never matches.
    if (hit.Number[0] != '\0' && s.number == hit.Number) {
      TakeHit(s, hit);
      return;
    }
  }
  if (hits.empty()) {
    Status(2065);
    return;
  }
  if (s.window) s.window->ShowResultList(s.number, hits);
}

void PresentResultFile(SearchState& s, ResultMode mode) {
  std::vector<DirectoryHit> hits;
  // If the file cannot be read, nothing is shown and the status text stays as the way left it.
  if (!ReadResultFile(s.choice.resultPath, mode, &hits)) return;
  PresentHits(s, hits);
}

}  // namespace lookup_detail

using namespace lookup_detail;

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string CutAtFirstDot(const std::string& name) {
  return name.substr(0, name.find('.'));
}

}  // namespace

// CDSearchType 1 picks the Dinfo path and 2 the KlickTel path; any other value yields
// LookupWay::None. For the path "/opt/d/x" the directory is "/opt/d/"; a path with no '/' gives
// "", so the files are relative to the working directory.
DirectoryChoice ChooseDirectory(const Settings& settings) {
  DirectoryChoice c;
  const bool dinfo = settings.CDSearchType == 1;
  if (settings.CDSearchType != 1 && settings.CDSearchType != 2) return c;
  c.path = dinfo ? settings.DinfoPath : settings.KlicktelPath;
  if (c.path.empty()) return c;
  const std::size_t slash = c.path.rfind('/');
  c.directory = slash == std::string::npos ? "" : c.path.substr(0, slash + 1);
  const std::string fileName = Upper(FileNamePart(c.path));
  c.resultPath = c.directory + (dinfo ? "DINFO.PRZ" : "KTEL98.PRZ");
  if (dinfo) {
    c.programName = CutAtFirstDot(fileName);
    c.itemWord = "siebenundneunzig";
    c.way = c.programName.find("REVERZ") != std::string::npos ? LookupWay::Batch : LookupWay::Dde;
  } else if (fileName.find("RUFID") != std::string::npos) {
    c.programName = fileName;
    c.way = LookupWay::Library;
  } else {
    c.programName = CutAtFirstDot(fileName);
    c.itemWord = "achtundneunzig";
    c.way = LookupWay::Dde;
  }
  return c;
}

Lookup::Lookup(const SettingsRecord& settings, LookupWindow* window)
    : state_(std::make_unique<SearchState>()) {
  state_->settings = &settings;
  state_->window = window;
}

Lookup::~Lookup() {
  EndLookup();
}

void Lookup::SetWindow(LookupWindow* window) {
  state_->window = window;
}

void Lookup::LookUp(std::string_view number) {
  SearchState& s = *state_;
  StopStep(s);
  Services().timers->KillTimer(kLookupStartTimerId);
  if (s.window) s.window->CloseResultList();
  // The number is cut to 27 characters, so it fits the library's 28-byte buffer together with its
  // terminating zero.
  s.number = std::string(number.substr(0, std::min<std::size_t>(number.size(), 27)));
  s.choice = ChooseDirectory(s.settings->values);
  if (s.choice.way == LookupWay::None) {
    Box(String(4029));
    return;
  }
  // A stale result file must never be shown for this number.
  ::unlink(s.choice.resultPath.c_str());
  switch (s.choice.way) {
    case LookupWay::Batch:
      StartBatch(s);
      break;
    case LookupWay::Library:
      RunLibrary(s);
      break;
    case LookupWay::Dde:
      StartDde(s);
      break;
    case LookupWay::None:
      break;
  }
}

void Lookup::LookUpLater(std::string_view number) {
  state_->pendingNumber = std::string(number);
  // The zero-delay timer kills itself so it fires only once. A second call before it fires
  // replaces pendingNumber, so just the latest number is searched.
  Services().timers->SetTimer(kLookupStartTimerId, 0, [this] {
    Services().timers->KillTimer(kLookupStartTimerId);
    const std::string pending = std::move(state_->pendingNumber);
    LookUp(pending);
  });
}

void Lookup::TakeListedHit(const DirectoryHit& hit) {
  TakeHit(*state_, hit);
}

bool Lookup::LookupRunning() const {
  return state_->step != Step::Idle;
}

std::string Lookup::SearchedNumber() const {
  return state_->number;
}

bool Lookup::LibraryBusy() const {
  return state_->insideLibrary->load() != 0;
}

// This also drops ddeProgram, which StopStep leaves running.
void Lookup::EndLookup() {
  Services().timers->KillTimer(kLookupStartTimerId);
  StopStep(*state_);
  state_->ddeProgram.reset();
}

}  // namespace kalvo
