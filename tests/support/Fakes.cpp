/*
 * Timers keep a due time on the manual clock for each armed id; Advance repeatedly picks the
 * earliest due timer, moves the clock up to that time and fires it, so callbacks see the time they
 * were due. FakeDesktop records every message box and status text, and answers boxes from a queue
 * or with a default. FakeServices installs all fakes when it is built and puts the previous
 * service set back when it is destroyed.
 */
#include "tests/support/Fakes.h"

#include <algorithm>

namespace kalvo::test {

void FakeTimers::SetTimer(unsigned id, unsigned ms, Callback callback) {
  std::int64_t now = clock_ ? clock_->MonotonicMs() : 0;
  // A 0 ms timer is due at once, so the next Advance fires it without moving the clock.
  armed[id] = Entry{ms, std::move(callback), now + (ms == 0 ? 0 : ms)};
}

bool FakeTimers::Fire(unsigned id) {
  auto it = armed.find(id);
  if (it == armed.end()) return false;
  Callback cb = it->second.callback;  // the callback may re-arm or kill its own timer
  // The next due time is set before the callback runs, so a SetTimer inside the callback overrides
  // it; the floor of 1 ms keeps a 0 ms timer from falling due again at the same instant.
  if (clock_) it->second.due = clock_->MonotonicMs() + std::max(1u, it->second.ms);
  cb();
  return true;
}

void FakeTimers::Advance(std::int64_t ms) {
  std::int64_t end = (clock_ ? clock_->MonotonicMs() : 0) + ms;
  for (;;) {
    // The earliest timer due before `end`.
    unsigned bestId = 0;
    // Starting one past `end` lets only timers due at or before `end` win. Ties go to the lowest
    // id, because the map runs in ascending id order and only a strictly earlier time replaces the
    // best.
    std::int64_t bestDue = end + 1;
    for (const auto& [id, e] : armed) {
      if (e.due < bestDue) {
        bestDue = e.due;
        bestId = id;
      }
    }
    if (bestDue > end) break;
    // The clock reaches the timer's due time before it fires, e.g. a timer due in 30 ms during
    // Advance(100) fires with the clock 30 ms ahead.
    if (clock_ && bestDue > clock_->MonotonicMs())
      clock_->AdvanceMs(bestDue - clock_->MonotonicMs());
    Fire(bestId);
  }
  // The clock ends exactly `ms` ahead even when no timer fell due.
  if (clock_ && end > clock_->MonotonicMs()) clock_->AdvanceMs(end - clock_->MonotonicMs());
}

int FakeDesktop::MessageBox(std::string_view text, std::string_view caption, BoxIcon icon,
                            BoxButtons buttons) {
  boxes.push_back({std::string(text), std::string(caption), icon, buttons});
  if (!nextAnswers.empty()) {
    int a = nextAnswers.front();
    nextAnswers.pop_front();
    return a;
  }
  // With no scripted answer left, question boxes are answered Yes and all others OK.
  return buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel ? kIdYes : kIdOk;
}

void FakeDesktop::SetStatusText(int part, std::string_view text) {
  status[part] = std::string(text);
  // `status` keeps only the latest text of each part, while the history keeps every call in order.
  statusHistory.emplace_back(part, std::string(text));
}

FakeServices::FakeServices() {
  previous_ = InstallServices({&clock, &timers, &desktop, &sound, &launcher});
}

FakeServices::~FakeServices() {
  InstallServices(previous_);
}

}  // namespace kalvo::test
