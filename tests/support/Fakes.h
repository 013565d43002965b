// Fakes of the platform services with a manual clock, for fast deterministic tests.
// FakeServices installs all of them for its lifetime and restores the previous set.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/Services.h"

namespace kalvo::test {

class ManualClock final : public Clock {
 public:
  // 5 June 2000 20:38:29 UTC by default (tests run with TZ=UTC).
  std::time_t now = 960237509;
  std::int64_t monotonicMs = 1000000;
  std::time_t Now() const override { return now; }
  std::int64_t MonotonicMs() const override { return monotonicMs; }
  void AdvanceMs(std::int64_t ms) {
    monotonicMs += ms;
    carryMs_ += ms;
    now += static_cast<std::time_t>(carryMs_ / 1000);
    carryMs_ %= 1000;
  }
  void SetNow(std::time_t t) { now = t; }

 private:
  std::int64_t carryMs_ = 0;
};

// Timers that fire only when a test says so, or when the manual clock is advanced
// through Advance().
class FakeTimers final : public Timers {
 public:
  struct Entry {
    unsigned ms;
    Callback callback;
    std::int64_t due;
  };
  explicit FakeTimers(ManualClock* clock = nullptr) : clock_(clock) {}
  void SetTimer(unsigned id, unsigned ms, Callback callback) override;
  void KillTimer(unsigned id) override { armed.erase(id); }
  bool IsArmed(unsigned id) const override { return armed.count(id) != 0; }
  // Runs the callback of `id` once (the timer stays armed, as a window timer does).
  bool Fire(unsigned id);
  // Advances the clock by `ms` in steps, firing every timer that falls due, in order.
  void Advance(std::int64_t ms);
  std::map<unsigned, Entry> armed;

 private:
  ManualClock* clock_;
};

class FakeDesktop final : public Desktop {
 public:
  struct Box {
    std::string text, caption;
    BoxIcon icon;
    BoxButtons buttons;
  };
  int MessageBox(std::string_view text, std::string_view caption, BoxIcon icon,
                 BoxButtons buttons) override;
  void SetStatusText(int part, std::string_view text) override;

  std::vector<Box> boxes;
  std::deque<int> nextAnswers;  // taken in order; default kIdOk / kIdYes
  std::map<int, std::string> status;
  std::vector<std::pair<int, std::string>> statusHistory;
};

class FakeSound final : public Sound {
 public:
  bool PlayAsync(const std::string& path) override {
    played.push_back(path);
    return result;
  }
  bool IsPlaying() const override { return playing; }
  void Stop() override { playing = false; }
  std::vector<std::string> played;
  bool result = true;
  bool playing = false;
};

class FakeLauncher final : public ProcessLauncher {
 public:
  bool StartDetached(const std::vector<std::string>& argv, std::string*) override {
    started.push_back(argv);
    return result;
  }
  bool OpenWithDesktop(const std::string& path) override {
    opened.push_back(path);
    return openResult;
  }
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> opened;
  bool result = true;
  bool openResult = true;
};

// Installs every fake for the lifetime of the object.
class FakeServices {
 public:
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  ManualClock clock;
  FakeTimers timers{&clock};
  FakeDesktop desktop;
  FakeSound sound;
  FakeLauncher launcher;

 private:
  ServiceSet previous_;
};

}  // namespace kalvo::test
