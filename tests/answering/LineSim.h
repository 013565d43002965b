// The network side of calls for the answering-machine tests: a driver that wraps the fake
// CAPI driver and plays the exchange. It rings, connects the B channel when the program
// accepts, plays out the blocks it is sent at 8000 bytes a second (a DATA_B3_CONF when a
// block has been heard), speaks the caller's audio in 2048-byte blocks, and clears calls.
// Time is the manual clock of the fake services.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "tests/support/FakeCapiDriver.h"
#include "tests/support/Fakes.h"

namespace kalvo::test {

class LineSim final : public CapiDriver {
 public:
  struct Call {
    std::uint32_t plci = 0;
    std::uint32_t ncci = 0;
    bool accepted = false, ignored = false, connected = false, cleared = false;
    std::int64_t acceptedAtMs = -1;
    std::vector<std::uint8_t> heard;  // every byte sent to the caller, in order
    std::vector<std::uint16_t> handles;
    std::deque<std::uint16_t> unconfirmed;
    std::size_t maxUnconfirmed = 0;
    std::vector<std::uint8_t> speech;  // the caller's audio still to be spoken
    std::size_t spokenBytes = 0;
    std::function<bool()> speakWhen;   // the caller starts speaking once this holds
    std::function<bool()> hangUpWhen;  // the caller hangs up once this holds
    std::int64_t nextSpeechMs = 0;
    std::int64_t lineBusyUntilMs = 0;  // when the blocks sent so far have been heard
    std::multimap<std::int64_t, std::uint16_t> confirmAt;
  };

  explicit LineSim(ManualClock& clock) : clock_(clock) {}

  FakeCapiDriver fake;
  std::map<std::uint32_t, Call> calls;

  Call& Ring(std::uint32_t plci, const std::string& caller = "0301234") {
    Call& c = calls[plci];
    c.plci = plci;
    c.ncci = plci | 0x10000;
    fake.Queue(fakecapi::ConnectInd(plci, fakecapi::CalledNumber("123"),
                                    fakecapi::CallingNumber(caller), 1));
    return c;
  }
  void HangUpBeforeAnswer(std::uint32_t plci) { fake.Queue(fakecapi::DisconnectInd(plci)); }

  unsigned Installed() override { return fake.Installed(); }
  unsigned Register(unsigned a, unsigned b, unsigned c, unsigned d, unsigned* id) override {
    return fake.Register(a, b, c, d, id);
  }
  unsigned Release(unsigned id) override { return fake.Release(id); }
  unsigned WaitForSignal(unsigned id) override { return fake.WaitForSignal(id); }
  void GetManufacturer(char* b) override { fake.GetManufacturer(b); }
  unsigned GetVersion(unsigned* a, unsigned* b, unsigned* c, unsigned* d) override {
    return fake.GetVersion(a, b, c, d);
  }
  void GetSerialNumber(char* b) override { fake.GetSerialNumber(b); }
  unsigned GetProfile(std::uint8_t* b, unsigned c) override { return fake.GetProfile(b, c); }

  unsigned PutMessage(unsigned applId, const std::uint8_t* message) override {
    const unsigned r = fake.PutMessage(applId, message);
    if (r == 0) React(fake.sent.back());
    return r;
  }

  unsigned GetMessage(unsigned applId, std::uint8_t** message) override {
    Tick();
    return fake.GetMessage(applId, message);
  }

 private:
  Call* ByAddress(std::uint32_t address) {
    for (auto& [plci, c] : calls)
      if ((address & 0xFFFF) == (plci & 0xFFFF)) return &c;
    return nullptr;
  }

  void React(const Bytes& m) {
    using namespace fakecapi;
    Call* c = ByAddress(Address(m));
    if (!c) return;
    const std::uint8_t cmd = Command(m), sub = Subcommand(m);
    if (sub != kReq && sub != kResp) return;
    if (cmd == kAlert && sub == kReq) fake.Queue(Conf(kAlert, c->plci, 0));
    if (cmd == kConnect && sub == kResp) {
      if (Word(m, 12) == 0) {
        c->accepted = true;
        c->acceptedAtMs = clock_.MonotonicMs();
        fake.Queue(ConnectActiveInd(c->plci));
        fake.Queue(ConnectB3Ind(c->ncci));
        fake.Queue(ConnectB3ActiveInd(c->ncci));
        c->connected = true;
        c->nextSpeechMs = clock_.MonotonicMs();
      } else {
        c->ignored = true;
      }
    }
    if (cmd == kDataB3 && sub == kReq && c->connected) {
      const std::uint16_t length = Word(m, 16), handle = Word(m, 18);
      c->heard.insert(c->heard.end(), m.begin() + 22, m.begin() + 22 + length);
      c->handles.push_back(handle);
      c->unconfirmed.push_back(handle);
      c->maxUnconfirmed = std::max(c->maxUnconfirmed, c->unconfirmed.size());
      // A block is heard after the ones before it: 8 bytes a millisecond.
      c->lineBusyUntilMs = std::max(c->lineBusyUntilMs, clock_.MonotonicMs()) + length / 8;
      c->confirmAt.emplace(c->lineBusyUntilMs, handle);
    }
    if (cmd == kDisconnectB3 && sub == kReq && c->connected) {
      fake.Queue(Conf(kDisconnectB3, c->ncci, 0));
      fake.Queue(DisconnectB3Ind(c->ncci));
      c->connected = false;
    }
    if (cmd == kDisconnect && sub == kReq && !c->cleared) {
      fake.Queue(Conf(kDisconnect, c->plci, 0));
      fake.Queue(DisconnectInd(c->plci));
      c->connected = false;
      c->cleared = true;
    }
  }

  void Tick() {
    using namespace fakecapi;
    const std::int64_t now = clock_.MonotonicMs();
    for (auto& [plci, c] : calls) {
      while (!c.confirmAt.empty() && c.confirmAt.begin()->first <= now && c.connected) {
        fake.Queue(DataB3Conf(c.ncci, c.confirmAt.begin()->second, 0));
        c.confirmAt.erase(c.confirmAt.begin());
        c.unconfirmed.pop_front();
      }
      if (c.connected && c.hangUpWhen && c.hangUpWhen()) {
        c.hangUpWhen = nullptr;
        c.connected = false;
        fake.Queue(DisconnectB3Ind(c.ncci));
      }
      if (c.connected && c.spokenBytes < c.speech.size() && now >= c.nextSpeechMs &&
          (!c.speakWhen || c.speakWhen())) {
        const std::size_t n = std::min<std::size_t>(2048, c.speech.size() - c.spokenBytes);
        fake.Queue(DataB3Ind(c.ncci, std::uint16_t(c.spokenBytes / 2048 % 7),
                             Bytes(c.speech.begin() + long(c.spokenBytes),
                                   c.speech.begin() + long(c.spokenBytes + n))));
        c.spokenBytes += n;
        c.nextSpeechMs = now + std::int64_t(n / 8);
      }
    }
  }

  ManualClock& clock_;
};

}  // namespace kalvo::test
