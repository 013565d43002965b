// The CAPI driver as the program uses it: libcapi20 runs in a helper process of its own,
// kalvo-capi-host, which this driver starts, owns and talks to over a private socket pair
// (platform/CapiHostProtocol.h). Whatever the exchange sends can then at most bring down the
// helper, never the program: a crash, a hang (no answer within the bound of the request) or
// a frame that breaks the protocol ends the helper, and every later call answers 0x1108
// (message OS resource error) until the owner starts a new driver. See docs/capi-driver.md.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CapiDriver.h"
#include "platform/CapiHostProtocol.h"

namespace kalvo {

class CapiHostDriver final : public CapiDriver {
 public:
  // Bounds of an answer: the calls that may open a TCP connection to the exchange
  // (installed, register, profile), and every other call.
  static constexpr int kConnectingAnswerMs = 10000;
  static constexpr int kAnswerMs = 3000;

  // The helper: KALVO_CAPI_HOST when set, else kalvo-capi-host beside this executable.
  static std::string HostPath();
  // Starts the helper. Null with a reason when it cannot be started.
  static std::unique_ptr<CapiHostDriver> Start(std::string* error);

  ~CapiHostDriver() override;

  unsigned Installed() override;
  unsigned Register(unsigned messageBufferSize, unsigned maxLogicalConnections,
                    unsigned maxB3Blocks, unsigned maxB3BlockLength, unsigned* applId) override;
  unsigned Release(unsigned applId) override;
  unsigned PutMessage(unsigned applId, const std::uint8_t* message) override;
  unsigned GetMessage(unsigned applId, std::uint8_t** message) override;
  unsigned WaitForSignal(unsigned applId) override;
  void GetManufacturer(char* buffer64) override;
  unsigned GetVersion(unsigned* capiMajor, unsigned* capiMinor, unsigned* manufacturerMajor,
                      unsigned* manufacturerMinor) override;
  void GetSerialNumber(char* buffer64) override;
  unsigned GetProfile(std::uint8_t* buffer64, unsigned controller) override;

  // The socket to the helper: readable when it has sent something (a message is waiting,
  // or it is gone). -1 once the helper has failed.
  int NoticeFd() const { return fd_; }
  // Reads what the helper sent unasked. True when it said a whole message waits (or it
  // failed, so the next fetch reports that).
  bool TakeNotices();
  // Whether a notice came in (possibly read while waiting for an answer) since the last fetch.
  bool ReadyPending() const { return ready_ && !failed_; }
  // Called once, with the reason, when the helper fails; the call that noticed it still
  // returns its error.
  void SetFailureHandler(std::function<void(const std::string&)> handler) {
    onFailure_ = std::move(handler);
  }
  // Called when a notice is read together with an answer: the socket no longer shows it,
  // so whoever watches the socket must be told (a request made outside a dispatch round,
  // such as a CONNECT_RESP from a timer, would otherwise leave it unseen until the safety
  // pump, and the helper sends no further notice before the next fetch).
  void SetNoticeHandler(std::function<void()> handler) { onNotice_ = std::move(handler); }
  bool Failed() const { return failed_; }
  pid_t HostPid() const { return pid_; }

 private:
  CapiHostDriver(pid_t pid, int fd);
  // Sends a request and waits for its answer (kind | kAnswer). False after Fail().
  bool Call(std::uint8_t kind, const std::vector<std::uint8_t>& payload, capihost::Frame* answer,
            int timeoutMs);
  bool SendAll(const std::vector<std::uint8_t>& bytes);
  void Fail(const std::string& why);
  void Reap(bool kill);

  pid_t pid_ = -1;
  int fd_ = -1;
  bool failed_ = false;
  bool ready_ = false;
  // The last fetch delivered a message: the next one asks the helper only when a notice came
  // in since (GetMessage).
  bool answerEmptyUnlessNoticed_ = false;
  capihost::FrameReader reader_{true};
  std::function<void(const std::string&)> onFailure_;
  std::function<void()> onNotice_;
  // The message handed out by GetMessage, with a DATA_B3_IND's block right behind it.
  std::vector<std::uint8_t> received_;
};

}  // namespace kalvo
