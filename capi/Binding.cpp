#include "capi/Binding.h"

#include <cstring>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "capi/Line.h"
#include "capi/LineWatchdog.h"
#include "platform/CapiHostDriver.h"
#include "platform/IoWatcher.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

namespace {

// Text of the status bar part 0 while the ISDN side runs over CAPI, and in DDE-client mode.
constexpr unsigned kTextIsdnViaCapi = 4006;
// Boxes without a caption of their own carry the system's default caption.
constexpr const char* kDefaultCaption = "Error";

// Pump interval while the host's socket wakes the dispatch.
constexpr int kSafetyPumpMs = 2000;
constexpr int kPollPumpMs = 50;

std::string NoCapiText(const Settings& settings) {
  return settings.Language == 0 ? "Keine CAPI gefunden" : "no CAPI found";
}

void EnableControllerInfo(const SettingsRecord& settings, bool enabled) {
  if (settings.window) settings.window->EnableControllerInfo(enabled);
}

unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

}  // namespace

Line::~Line() {
  Timers& timers = *Services().timers;
  for (unsigned id : {kCapiRoundTimerId, kDisconnectAllTimerId, kLineRetryTimerId})
    timers.KillTimer(id);
  Unwatch();
}

std::string Line::ProgramTitle() const {
  std::string title = observer_ ? observer_->ProgramTitle() : std::string();
  return title.empty() ? std::string(InternalName) : title;
}

void Line::Unwatch() {
  if (watchedFd_ >= 0) Io().Unwatch(watchedFd_);
  watchedFd_ = -1;
}

void Line::OnHostReadable() {
  if (!host_ || inHostRound_) return;
  if (!host_->TakeNotices()) return;
  if (CapiInactive != 0 || ApplID == 0 || driverLost_ || Record().values.CallSource != 0) return;
  inHostRound_ = true;
  Handle_CAPI_Msg();
  inHostRound_ = false;
}

void Line::NextRound() {
  Services().timers->KillTimer(kCapiRoundTimerId);
  OnHostReadable();
}

std::unique_ptr<CapiDriver> Line::LoadDriver(std::string* error) {
  host_ = nullptr;
  if (loader_) return loader_(error);
  // libcapi20 runs in a process of its own: whatever the exchange sends can end that one,
  // never the program.
  std::unique_ptr<CapiHostDriver> driver = CapiHostDriver::Start(error);
  if (!driver) return nullptr;
  driver->SetFailureHandler([this](const std::string& why) {
    Unwatch();
    if (!CapiDriverIsGone() && ApplID != 0) {
      CapiDriverGone(why.c_str());
    } else if (ApplID != 0) {
      WriteErrorLog("CAPI driver host: %s", why.c_str());
    }
  });
  // A notice read with an answer leaves the socket quiet: the next round is scheduled here.
  driver->SetNoticeHandler([this] { ContinueCapiRounds(); });
  host_ = driver.get();
  return driver;
}

void Line::SetCapiDriverLoader(CapiDriverLoader loader) {
  loader_ = std::move(loader);
}

int Line::CapiPumpIntervalMs() const {
  return host_ ? kSafetyPumpMs : kPollPumpMs;
}

void Line::WatchBoundDriver() {
  Unwatch();
  if (!host_ || host_->Failed() || host_->NoticeFd() < 0) return;
  watchedFd_ = host_->NoticeFd();
  Io().Watch(watchedFd_, IoWatcher::kReadable, [this](unsigned) { OnHostReadable(); });
}

void Line::ContinueCapiRounds() {
  if (host_ && host_->ReadyPending() && !Services().timers->IsArmed(kCapiRoundTimerId))
    Services().timers->SetTimer(kCapiRoundTimerId, 0, [this] { NextRound(); });
}

bool Line::CapiBound() const {
  return driver_ != nullptr;
}

int Line::BindCAPI() {
  if (driver_) return -1;
  std::string error;
  driver_ = LoadDriver(&error);
  if (!driver_) return -1;
  driverLost_ = false;
  SetBoundDriver(driver_.get());
  const unsigned installed = CAPI_INSTALLED(bound_);
  if (installed != 0) {
    // Left bound, a later start (after the settings sheet) would fail as "already bound"
    // even once a driver is there.
    UnbindCAPI(0);
    return static_cast<int>(installed);
  }
  return 0;
}

unsigned Line::UnbindCAPI(unsigned applId) {
  unsigned result = 0;
  if (applId != 0) result = CAPI_RELEASE(bound_, applId);
  Unwatch();
  SetBoundDriver(nullptr);
  host_ = nullptr;
  driver_.reset();
  driverLost_ = false;
  return result;
}

bool CapiRegistrationGone(unsigned info) {
  switch (info) {
    case 0x1101:       // illegal application id: the driver no longer knows ApplID
    case 0x1108:       // OS resource error: the connection or the driver's buffers are gone
    case 0x1109:       // not installed
    case 0x1009:       // not installed (registration class)
    case 0xFFFFFFFFu:  // no driver bound
      return true;
    default:
      return false;
  }
}

void Line::CapiDriverGone(const char* why) {
  if (driverLost_) return;
  driverLost_ = true;
  CapiInactive = 1;
  if (ApplID != 0 && Record().values.CallSource == 0) {
    LineLost(why);
    if (LineIsLost()) return;
  }
  Services().desktop->SetStatusText(1, NoCapiText(Record().values));
}

unsigned Line::NumberOfControllers() {
  const unsigned r = CAPI_GET_PROFILE(bound_, ControllerProfile, 1);
  if (r != 0) {
    WriteErrorLog("CAPI_20_GET_PROFILE returns: %04X", r);
    return 0;
  }
  return Word(ControllerProfile);
}

unsigned Line::NumberOfBChannels(unsigned controller) {
  std::uint8_t profile[64] = {};
  if (CAPI_GET_PROFILE(bound_, profile, controller) != 0) return 0;
  return Word(profile + 2);
}

unsigned Line::RegisterCAPI() {
  if (BindCAPI() != 0) return 0;
  const unsigned n = NumberOfControllers();
  if (n == 0) {
    Services().desktop->MessageBox("Error: No ISDN-controller installed", kDefaultCaption,
                                   BoxIcon::Stop);
    UnbindCAPI(0);
    return 0;
  }
  unsigned error = 0;
  ApplID = CAPI_REGISTER(bound_, kMessageBufferSize, kMaxLogicalConnections, kMaxB3Blocks,
                         kMaxB3BlockLength, &error);
  if (ApplID == 0) {
    Services().desktop->MessageBox(
        Format("Error: registering the application in function RegisterCAPI, code: %04X", error),
        kDefaultCaption, BoxIcon::Stop);
    UnbindCAPI(0);
    return 0;
  }
  return n;
}

void Line::ReleaseCAPI() {
  const unsigned r = UnbindCAPI(ApplID);
  ApplID = 0;
  if (r != 0)
    WriteErrorLog("Error: deregistering the application in function ReleaseCAPI, code: %04X", r);
}

int Line::DetectManufacturerExtension() {
  char manufacturer[64] = {};
  CAPI_GET_MANUFACTURER(bound_, manufacturer);
  manufacturer[sizeof manufacturer - 1] = 0;
  if (std::strncmp(manufacturer, "AVM", 3) != 0) return 0;
  unsigned capiMajor = 0, capiMinor = 0, major = 0, minor = 0;
  CAPI_GET_VERSION(bound_, &capiMajor, &capiMinor, &major, &minor);
  // Only the low byte of each version number counts.
  return (major & 0xFF) >= 48 && (minor & 0xFF) >= 103 ? 1 : 0;
}

int Line::StartCAPI() {
  EnableControllerInfo(Record(), false);
  Desktop& desktop = *Services().desktop;
  desktop.SetStatusText(0, String(kTextIsdnViaCapi));
  ReadWatchdogTiming();
  const unsigned n = RegisterCAPI();
  if (n == 0) {
    ControllerCount = 0;
    ManufacturerExtension = 0;
    const std::string text = NoCapiText(Record().values);
    desktop.MessageBox(text, ProgramTitle(), BoxIcon::Exclamation);
    desktop.SetStatusText(1, text);
    CapiInactive = 1;
    return 0;
  }
  ManufacturerExtension = DetectManufacturerExtension();
  // A "no CAPI found" of an earlier start or of a lost connection no longer holds.
  desktop.SetStatusText(1, "");
  EnableControllerInfo(Record(), true);
  EmptyConnectionTable();
  ControllerCount = NumberOfControllers();
  Listen(kListenAllServices);
  CapiInactive = 0;
  LineUp();
  WatchBoundDriver();
  return 1;
}

void Line::StopCAPI(std::function<void()> done) {
  auto finish = [this, done = std::move(done)] {
    if (observer_) observer_->LineStopped();
    if (done) done();
  };
  // A lost line has no registration left to release: its helper is ended quietly.
  const bool lost = LineIsLost();
  LineDown();
  if (Record().values.CallSource == 0 && lost) {
    UnbindCAPI(0);
    ApplID = 0;
  }
  if (Record().values.CallSource == 0 && ApplID != 0) {
    // After the driver's connection is gone nothing can be sent or confirmed any more.
    if (ControllerCount > 0 && !driverLost_) {
      Listen(0);
      Handle_CAPI_Msg();
      DisconnectAll([this, finish](int) {
        ReleaseCAPI();
        finish();
      });
      return;
    }
    ReleaseCAPI();
  }
  finish();
}

}  // namespace kalvo
