// kalvo-line: a virtual ISDN exchange that speaks CAPI over TCP to the unmodified libcapi20
// (its remote "fritzbox" module) on 127.0.0.1 and plays the network side of one or more
// ISDN lines: incoming calls, the caller's speech, hang-ups, supplementary-service and
// manufacturer answers. It records what the application sends. One thread, poll(2).
// Options, commands and file formats: docs/kalvo-line.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/kalvo-line/ApplIdClaims.h"
#include "tools/kalvo-line/LineCoding.h"
#include "tools/kalvo-line/Script.h"
#include "tools/kalvo-line/Wire.h"

namespace kalvo::line {

struct Config {
  int port = 0;  // 0: the system chooses; the port is printed and written to portFile
  std::string portFile, controlPath, scriptPath, tracePath, eventsPath;
  std::string recordDir = ".";
  RecordFormat recordFormat = RecordFormat::ALaw;
  unsigned firstApplId = 0, lastApplId = 0;  // 0: a range of 16 derived from the port
  // Where the ids handed out are claimed machine-wide (see ApplIdClaims.h).
  std::string applIdClaimsPath = ApplIdClaims::kDefaultPath;
  unsigned controllers = 1;
  std::vector<unsigned> bChannels = {2};     // per controller; the last repeats
  std::uint32_t globalOptions = 0x00000011;  // internal controller, supplementary services
  std::uint32_t b1Support = 0x00000003, b2Support = 0x00000003, b3Support = 0x00000001;
  long long ringMs = 30000;  // the caller gives up after ringing this long
  unsigned blockSize = 160;  // caller audio per DATA_B3_IND
  long long dataConfDelayMs = 0;
  unsigned dataConfInfo = 0;
  std::uint32_t supportedServices = 0;
  Bytes lineState = Bytes(7, 0);  // manufacturer data answered to MANUFACTURER_REQ
  bool readStdin = true;
  bool traceMicroseconds = false;  // trace times in microseconds (for latency measurements)
};

// Parses the command line. false with a message (or the usage text) in *error.
[[nodiscard]] bool ParseOptions(int argc, char** argv, Config* config, std::string* error);
std::string Usage();

// The first id of the range derived from a port when none is given: 63 ranges of 16 ids.
unsigned DerivedApplIdBase(int port);

// Audio played out at 8000 bytes per second from the first block on: the moments the
// receiver's queue ran dry before the last block arrived, and the longest gap.
struct Arrival {
  long long ms;  // since the B channel became active
  unsigned length;
  unsigned handle;
  unsigned info;
};
struct PlayoutStats {
  unsigned underruns = 0;
  long long maxGapMs = 0;
  long long starvedMs = 0;  // total time the queue was empty between first and last block
};
PlayoutStats AnalysePlayout(const std::vector<Arrival>& arrivals);

class Exchange {
 public:
  explicit Exchange(Config config);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Opens the sockets and files and reads the script. false with a reason.
  [[nodiscard]] bool Start(std::string* error);
  int Port() const { return port_; }
  // Runs until quit, SIGTERM/SIGINT or end of input with nothing left to do. Exit code.
  int Run();
  // Executes one command; the answer is one line ("ok ..." or "error ...").
  std::string Execute(const std::string& line);

 private:
  struct Conn;
  struct App;
  struct Call;
  struct Timer {
    long long due;
    long long id;
    std::function<void()> run;
  };

  long long Now() const;
  // The trace's time: Now(), or microseconds since the start with --trace-us.
  long long TraceNow() const;
  long long After(long long ms, std::function<void()> run);
  void Cancel(long long& timerId);
  void RunDueTimers();
  long long NextTimeout() const;

  void Accept(int listenFd, int type);
  void ReadConn(Conn& c);
  void FlushConn(Conn& c);
  void CloseConn(Conn& c);
  void HandleControlLine(Conn& c, const std::string& line);
  void HandleBody(Conn& c, const Bytes& body);
  void Send(App& app, const Builder& message);
  void SendRaw(Conn& c, const Bytes& frame);

  void OnRegister(Conn& c, const Bytes& body);
  void OnProfile(Conn& c, const Bytes& body);
  void OnAppGone(unsigned applId, const char* why);
  void OnMessage(App& app, const Message& m);

  void OnListen(App& app, const Message& m);
  void OnConnectResp(App& app, const Message& m);
  void OnConnectActiveResp(App& app, const Message& m);
  void OnConnectB3Resp(App& app, const Message& m);
  void OnDataB3Req(App& app, const Message& m);
  void OnDataB3Resp(App& app, const Message& m);
  void OnDisconnectB3Req(App& app, const Message& m);
  void OnDisconnectB3Resp(App& app, const Message& m);
  void OnDisconnectReq(App& app, const Message& m);
  void OnDisconnectResp(App& app, const Message& m);
  void OnFacilityReq(App& app, const Message& m);
  void OnManufacturerReq(App& app, const Message& m);

  std::string PlaceCall(const Command& c);
  void OfferCall(Call& call);
  void SendDisconnectInd(Call& call, unsigned applId, unsigned reason);
  void StartB3(Call& call);
  void PumpAudio(Call& call);
  void StopAudio(Call& call);
  void CallerHangsUp(Call& call, const char* why);
  void ClearB3(Call& call);
  void FinishRecording(Call& call);
  void MaybeEndCall(Call& call, const char* reason);
  Call* FindCall(std::uint32_t plci);
  Call* FindCallById(int id);
  App* FindApp(unsigned applId);
  bool EveryControllerListened() const;
  bool Idle() const;

  void AdvanceScript();
  void Trace(const char* direction, unsigned applId, const Message& m);
  void Event(const std::string& text);
  void Finish();

  Config config_;
  int port_ = 0;
  int listenFd_ = -1, controlFd_ = -1, signalPipe_[2] = {-1, -1};
  std::vector<std::unique_ptr<Conn>> conns_;
  std::map<unsigned, std::unique_ptr<App>> apps_;
  std::vector<std::unique_ptr<Call>> calls_;
  std::vector<Timer> timers_;
  long long nextTimerId_ = 1;
  long long startMs_ = 0;
  unsigned nextApplId_ = 0;
  ApplIdClaims applIdClaims_;
  // Ids released a moment ago: still claimed until the releasing library has surely freed
  // them in its table, so no exchange hands them to another program before that.
  std::set<unsigned> releasedApplIds_;
  unsigned nextPlci_ = 1;
  int nextCallId_ = 1;
  std::FILE* trace_ = nullptr;
  std::FILE* events_ = nullptr;
  std::vector<ScriptStep> script_;
  std::size_t scriptPos_ = 0;
  long long scriptWaitUntil_ = -1;
  long long scriptLastMs_ = 0;
  // Router faults played for tests: Drop closes every CAPI connection and each new one at
  // once; Silent keeps them open but reads past everything and answers nothing.
  enum class Mode { Normal, Drop, Silent } mode_ = Mode::Normal;
  bool quit_ = false;
  bool stdinOpen_ = false;
  std::string stdinBuffer_;
};

}  // namespace kalvo::line
