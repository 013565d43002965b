// Fuzzes the CAPI message decoder with messages as a driver might hand them out:
//  1. the whole input as one message: whatever decodes must re-encode to a fixed point
//     (encode(decode(m)) is stable), and the two decode entry points must agree;
//  2. the input as a queue of messages (each as long as its length word says) handed out by
//     an in-process driver to the real dispatch (Handle_CAPI_Msg), so every read the
//     handlers make of driver data (numbers, facility and manufacturer structs, data
//     blocks) runs under the sanitizers, through the connection state machine.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "capi/CapiMessage.h"
#include "capi/CapiState.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "platform/CapiDriver.h"
#include "platform/Paths.h"
#include "platform/Services.h"

using namespace kalvo;

namespace {

// Hands out queued messages from exact-size heap copies (a DATA_B3_IND gets its data block
// behind it, as a driver places it); accepts every message put.
class QueueDriver final : public CapiDriver {
 public:
  std::deque<std::vector<std::uint8_t>> queue;

  unsigned Installed() override { return 0; }
  unsigned Register(unsigned, unsigned, unsigned, unsigned, unsigned* applId) override {
    *applId = 1;
    return 0;
  }
  unsigned Release(unsigned) override { return 0; }
  unsigned PutMessage(unsigned, const std::uint8_t*) override { return 0; }
  unsigned GetMessage(unsigned, std::uint8_t** message) override {
    if (queue.empty()) return kCapiReceiveQueueEmpty;
    current_ = std::move(queue.front());
    queue.pop_front();
    *message = current_.data();
    return 0;
  }
  unsigned WaitForSignal(unsigned) override { return 0; }
  void GetManufacturer(char* buffer64) override { buffer64[0] = '\0'; }
  unsigned GetVersion(unsigned*, unsigned*, unsigned*, unsigned*) override { return 0; }
  void GetSerialNumber(char* buffer64) override { buffer64[0] = '\0'; }
  unsigned GetProfile(std::uint8_t*, unsigned) override { return 0; }

 private:
  std::vector<std::uint8_t> current_;
};

// Boxes (the error log cannot be opened below) go nowhere.
class QuietDesktop final : public Desktop {
 public:
  int MessageBox(std::string_view, std::string_view, BoxIcon, BoxButtons) override { return 1; }
  void SetStatusText(int, std::string_view) override {}
};

QueueDriver gDriver;
QuietDesktop gDesktop;
volatile unsigned gSink;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // No error log is written: a directory that cannot exist keeps the disk untouched.
  SetProgramDirectory("/dev/null/");
  ServiceSet set;
  set.desktop = &gDesktop;
  InstallServices(set);
}

// The door upward: exercises the call-control paths on the slot the dispatch handed over.
class FuzzEvents final : public LineEvents {
 public:
  explicit FuzzEvents(Line& line) : line_(line) {}
  void IncomingCall(int slot, const char* called, const char* calling, unsigned cip, int) override {
    gSink = gSink + static_cast<unsigned>(std::strlen(called) + std::strlen(calling));
    switch (cip & 3) {
      case 0:
        line_.RefuseCall(slot, 1);
        break;
      case 1:
        line_.RefuseCall(slot, 2);
        break;
      case 2:
        line_.AnswerCall(slot, 0, 1, 1, 0, nullptr);
        break;
      default:
        break;  // left ringing
    }
  }
  void OnReceiveData(int, const std::uint8_t* data, unsigned length, unsigned, int*) override {
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i) sum += data[i];  // every byte handed on is read
    gSink = gSink + sum;
  }
  void OnTransmitConfirm(int slot, unsigned, unsigned) override { (void)line_.GetState(slot); }

 private:
  Line& line_;
};

void DecodeAndReencode(const std::uint8_t* data, std::size_t size) {
  CAPI_CMSG cmsg;
  CapiCodecStatus status = CAPI_MESSAGE2CMSG(&cmsg, data, size);

  // The form without a size trusts the total length; feed it only messages that hold it.
  if (size >= 2 && static_cast<std::size_t>(data[0] | (data[1] << 8)) <= size) {
    CAPI_CMSG trusted;
    if (CAPI_MESSAGE2CMSG(&trusted, data) != status) __builtin_trap();
  }
  if (status != CapiCodecStatus::Ok) return;

  // Small enough to hit the overrun checks with the larger inputs.
  std::vector<std::uint8_t> first(kCapiSendBufferSize);
  if (CAPI_CMSG2MESSAGE(&cmsg, first.data(), first.size()) != CapiCodecStatus::Ok) return;
  std::size_t firstLength = first[0] | (first[1] << 8);

  CAPI_CMSG again;
  if (CAPI_MESSAGE2CMSG(&again, first.data(), firstLength) != CapiCodecStatus::Ok) __builtin_trap();
  std::vector<std::uint8_t> second(kCapiSendBufferSize);
  if (CAPI_CMSG2MESSAGE(&again, second.data(), second.size()) != CapiCodecStatus::Ok)
    __builtin_trap();
  std::size_t secondLength = second[0] | (second[1] << 8);
  if (secondLength != firstLength || std::memcmp(first.data(), second.data(), firstLength) != 0) {
    __builtin_trap();
  }
}

void Dispatch(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  Line line;
  FuzzEvents events(line);
  line.SetEvents(&events);
  line.SetBoundDriver(&gDriver);
  line.ApplID = 1;
  line.ControllerCount = 1;
  line.ManufacturerExtension = 1;

  // Each message as long as its length word says; a length that does not fit (or is below
  // 8) makes the rest one message, which the decoder refuses.
  constexpr int kMaxMessages = 32;
  gDriver.queue.clear();
  std::size_t at = 0;
  for (int n = 0; n < kMaxMessages && at < size; ++n) {
    std::size_t rest = size - at;
    std::size_t length =
        rest >= 2 ? static_cast<std::size_t>(data[at] | (data[at + 1] << 8)) : rest;
    if (length < kCapiHeaderLength || length > rest) length = rest;
    std::vector<std::uint8_t> message(data + at, data + at + length);
    // The driver's contract: a message holds as many bytes as its length word says, and a
    // DATA_B3_IND's block (at most the registered block length) lies right behind it.
    if (message.size() < 2) message.resize(2, 0);
    const std::size_t word = static_cast<std::size_t>(message[0] | (message[1] << 8));
    if (message.size() < word) message.resize(word, 0);
    if (message.size() >= 6 && message[4] == CAPI_DATA_B3 && message[5] == CAPI_IND) {
      message.resize(message.size() + kMaxB3BlockLength, 0);
    }
    gDriver.queue.push_back(std::move(message));
    at += length;
  }
  while (!gDriver.queue.empty()) line.Handle_CAPI_Msg();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeAndReencode(data, size);
  Dispatch(data, size);
  return 0;
}
