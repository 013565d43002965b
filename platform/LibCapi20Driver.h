// The COMMON-ISDN-API 2.0 driver of Linux: libcapi20.so.3, loaded at run time with dlopen
// (never linked), or the file named by the environment variable KALVO_CAPI_LIBRARY.
//
// libcapi20 reaches a local card through /dev/capi20 or a router through CAPI over TCP
// (~/.capi20rc). Its calls are wrapped so that none of them can block the program's one
// thread or end the process (see docs/capi-driver.md):
//  - GetMessage never blocks: a message is fetched only when its whole frame is readable;
//    otherwise the result is 0x1104 (queue empty). A connection the exchange has closed is
//    reported as 0x1108, not as an empty queue.
//  - PutMessage copies the message (and the DATA_B3_REQ block right behind it) into a
//    buffer of kCapiSendBufferSize bytes, because the library reads that many bytes from every
//    message it is given.
//  - SIGPIPE is ignored once a library is loaded, so a send to a closed exchange is an
//    error (0x1108) and not the end of the process.
//  - Before Installed() asks the library, the exchange named by the configuration is
//    probed with a bounded connect, so an unreachable router fails within a few seconds.
//  - Every DATA_B3_IND handed out is remembered until it is answered; a DATA_B3_RESP that
//    answers none (a second answer, or one after DISCONNECT_B3_RESP or DISCONNECT_IND of its
//    connection) is refused with 0x1102 instead of reaching the library, which would abort.
//  - A DATA_B3_IND of a connection already cleared (a late block) still holds one of the
//    library's receive buffers; the program never sees it: GetMessage answers it at once and
//    reports 0x1104, so such blocks can never exhaust the library.
//  - The library's TCP connection gets keep-alive probes with short timers, so a router that
//    vanished without closing is noticed within about half a minute.
//  - The library is never unloaded: its module and shared-memory state cannot be torn down
//    safely, so a second Load() binds the same resident copy again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/CapiDriver.h"

namespace kalvo {

class LibCapi20Driver final : public CapiDriver {
 public:
  // Time a connect to the configured exchange may take before it counts as unreachable.
  static constexpr int kProbeTimeoutMs = 3000;

  // Loads the library: KALVO_CAPI_LIBRARY when set, else "libcapi20.so.3". Returns null
  // with a reason in *error when the file cannot be loaded, an operation is missing, or
  // /dev/shm cannot hold the library's shared state (the library would exit(1) then).
  static std::unique_ptr<LibCapi20Driver> Load(std::string* error);

  ~LibCapi20Driver() override;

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

  // A frame that stays incomplete this long is a broken stream (a router sends a frame in
  // one go; the rest of a frame shorter than its header would only ever come from the
  // frames behind it).
  static constexpr int kPartialFrameMs = 2000;
  // What waits on the application's connection (CAPI over TCP; the kernel device counts a
  // readable descriptor as a whole message). Lost also for a frame incomplete too long.
  enum class Readiness { Empty, Whole, Partial, Lost };
  Readiness Ready(unsigned applId);
  // The application's descriptor, -1 when the library does not know applId.
  int FileNo(unsigned applId);
  // The block length given to Register (the library's receive buffers hold no more).
  unsigned BlockLength() const { return blockLength_; }
  // Late blocks: DATA_B3_INDs of a connection already cleared, answered here (see GetMessage).
  unsigned LateBlocksAnswered() const { return lateAnswered_; }

  // The library file that was loaded.
  const std::string& LibraryPath() const { return path_; }

  // Called once, from GetMessage or PutMessage, when the connection to the exchange (or the
  // device) turns out to be gone; the call that noticed it still returns its error.
  void SetConnectionLostHandler(std::function<void()> handler) { onLost_ = std::move(handler); }
  bool ConnectionLost() const { return lost_; }

  struct Api;

 private:
  LibCapi20Driver(std::string path, std::unique_ptr<Api> api);

  unsigned Lost(unsigned info);
  void NoteReceived(const std::uint8_t* message);
  // false when `message` is a DATA_B3_RESP that answers no DATA_B3_IND held.
  bool NoteSending(const std::uint8_t* message);
  // True when `message` is a DATA_B3_IND of a cleared connection, now answered.
  bool AnswerLateBlock(unsigned applId, const std::uint8_t* message);

  std::string path_;
  std::unique_ptr<Api> api_;
  std::uint8_t sendBuffer_[kCapiSendBufferSize] = {};
  std::function<void()> onLost_;
  bool lost_ = false;
  // DATA_B3_INDs handed out and not yet answered: (NCCI, data handle).
  std::set<std::pair<std::uint32_t, unsigned>> heldBlocks_;
  // Connections cleared while the library may still hand out blocks for them: NCCIs whose
  // DISCONNECT_B3_RESP went out, PLCIs whose DISCONNECT_IND came in. Forgotten when the
  // identifier is handed out again; kept small (the newest kMaxCleared).
  std::set<std::uint32_t> clearedNccis_, clearedPlcis_;
  unsigned blockLength_ = 2048;
  // Since when the connection has held only part of a frame (-1: not now). A frame that
  // stays incomplete means the stream lost its frame boundaries: the connection is lost.
  std::int64_t partialSinceMs_ = -1;
  unsigned lateAnswered_ = 0;
};

// The CAPI-over-TCP exchange named by the library's configuration file ($HOME/.capi20rc,
// else /etc/capi20.conf), read as the library reads it. Exposed for tests.
struct CapiRemote {
  bool present = false;  // a REMOTE line was found
  std::string driver;
  std::string host;
  int port = 2662;
};
CapiRemote ReadCapiRemoteConfig(const std::string& text);
// true when a TCP connection to host:port is accepted within timeoutMs.
bool ProbeTcp(const std::string& host, int port, int timeoutMs, std::string* error);

}  // namespace kalvo
