#include "capi/Binding.h"

#include <cstring>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "capi/CapiState.h"
#include "capi/ConnectionTable.h"
#include "capi/Dispatch.h"
#include "capi/Driver.h"
#include "capi/LineWatchdog.h"
#include "platform/CapiHostDriver.h"
#include "platform/IoWatcher.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "settings/Settings.h"

namespace kalvo {

BindingHooks gBindingHooks;

namespace {

// Text of the status bar part 0 while the ISDN side runs over CAPI, and in DDE-client mode.
constexpr unsigned kTextIsdnViaCapi = 4006;
// Boxes without a caption of their own carry the system's default caption.
constexpr const char* kDefaultCaption = "Error";

CapiDriverLoader gLoader;
std::unique_ptr<CapiDriver> gDriver;
// The bound driver when it is the driver host (the default), else null.
CapiHostDriver* gHost = nullptr;
int gWatchedFd = -1;
bool gInHostRound = false;

// Pump interval while the host's socket wakes the dispatch.
constexpr int kSafetyPumpMs = 2000;
constexpr int kPollPumpMs = 50;
// The registration can deliver nothing any more: the exchange or device went away under it
// (LibCapi20Driver), or the driver no longer knows ApplID.
bool gDriverLost = false;

std::string NoCapiText() {
  return gSettings.Language == 0 ? "Keine CAPI gefunden" : "no CAPI found";
}

std::string ProgramTitle() {
  std::string title = gBindingHooks.ProgramTitle ? gBindingHooks.ProgramTitle() : std::string();
  return title.empty() ? std::string(InternalName) : title;
}

void EnableControllerInfo(bool enabled) {
  if (SettingsWindow* window = ProgramSettingsRecord().window)
    window->EnableControllerInfo(enabled);
}

unsigned Word(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

void Unwatch() {
  if (gWatchedFd >= 0) Io().Unwatch(gWatchedFd);
  gWatchedFd = -1;
}

void OnHostReadable(unsigned) {
  if (!gHost || gInHostRound) return;
  if (!gHost->TakeNotices()) return;
  if (CapiInactive != 0 || ApplID == 0 || gDriverLost || gSettings.CallSource != 0) return;
  gInHostRound = true;
  Handle_CAPI_Msg();
  gInHostRound = false;
}

void NextRound() {
  Services().timers->KillTimer(kCapiRoundTimerId);
  OnHostReadable(0);
}

std::unique_ptr<CapiDriver> LoadDriver(std::string* error) {
  gHost = nullptr;
  if (gLoader) return gLoader(error);
  // libcapi20 runs in a process of its own: whatever the exchange sends can end that one,
  // never the program.
  std::unique_ptr<CapiHostDriver> driver = CapiHostDriver::Start(error);
  if (!driver) return nullptr;
  driver->SetFailureHandler([](const std::string& why) {
    Unwatch();
    if (!CapiDriverIsGone() && ApplID != 0) {
      CapiDriverGone(why.c_str());
    } else if (ApplID != 0) {
      WriteErrorLog("CAPI driver host: %s", why.c_str());
    }
  });
  // A notice read with an answer leaves the socket quiet: the next round is scheduled here.
  driver->SetNoticeHandler([] { ContinueCapiRounds(); });
  gHost = driver.get();
  return driver;
}

}  // namespace

void SetCapiDriverLoader(CapiDriverLoader loader) {
  gLoader = std::move(loader);
}

int CapiPumpIntervalMs() {
  return gHost ? kSafetyPumpMs : kPollPumpMs;
}

void WatchBoundDriver() {
  Unwatch();
  if (!gHost || gHost->Failed() || gHost->NoticeFd() < 0) return;
  gWatchedFd = gHost->NoticeFd();
  Io().Watch(gWatchedFd, IoWatcher::kReadable, OnHostReadable);
}

void ContinueCapiRounds() {
  if (gHost && gHost->ReadyPending() && !Services().timers->IsArmed(kCapiRoundTimerId))
    Services().timers->SetTimer(kCapiRoundTimerId, 0, NextRound);
}

bool CapiBound() {
  return gDriver != nullptr;
}

int BindCAPI() {
  if (gDriver) return -1;
  std::string error;
  gDriver = LoadDriver(&error);
  if (!gDriver) return -1;
  gDriverLost = false;
  SetBoundDriver(gDriver.get());
  const unsigned installed = CAPI_INSTALLED();
  if (installed != 0) {
    // Left bound, a later start (after the settings sheet) would fail as "already bound"
    // even once a driver is there.
    UnbindCAPI(0);
    return static_cast<int>(installed);
  }
  return 0;
}

unsigned UnbindCAPI(unsigned applId) {
  unsigned result = 0;
  if (applId != 0) result = CAPI_RELEASE(applId);
  Unwatch();
  SetBoundDriver(nullptr);
  gHost = nullptr;
  gDriver.reset();
  gDriverLost = false;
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

void CapiDriverGone(const char* why) {
  if (gDriverLost) return;
  gDriverLost = true;
  CapiInactive = 1;
  if (ApplID != 0 && gSettings.CallSource == 0) {
    LineLost(why);
    if (LineIsLost()) return;
  }
  Services().desktop->SetStatusText(1, NoCapiText());
}

bool CapiDriverIsGone() {
  return gDriverLost;
}

unsigned NumberOfControllers() {
  const unsigned r = CAPI_GET_PROFILE(ControllerProfile, 1);
  if (r != 0) {
    WriteErrorLog("CAPI_20_GET_PROFILE returns: %04X", r);
    return 0;
  }
  return Word(ControllerProfile);
}

unsigned NumberOfBChannels(unsigned controller) {
  std::uint8_t profile[64] = {};
  if (CAPI_GET_PROFILE(profile, controller) != 0) return 0;
  return Word(profile + 2);
}

unsigned RegisterCAPI() {
  if (BindCAPI() != 0) return 0;
  const unsigned n = NumberOfControllers();
  if (n == 0) {
    Services().desktop->MessageBox("Error: No ISDN-controller installed", kDefaultCaption,
                                   BoxIcon::Stop);
    UnbindCAPI(0);
    return 0;
  }
  unsigned error = 0;
  ApplID = CAPI_REGISTER(kMessageBufferSize, kMaxLogicalConnections, kMaxB3Blocks,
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

void ReleaseCAPI() {
  const unsigned r = UnbindCAPI(ApplID);
  ApplID = 0;
  if (r != 0)
    WriteErrorLog("Error: deregistering the application in function ReleaseCAPI, code: %04X", r);
}

int DetectManufacturerExtension() {
  char manufacturer[64] = {};
  CAPI_GET_MANUFACTURER(manufacturer);
  manufacturer[sizeof manufacturer - 1] = 0;
  if (std::strncmp(manufacturer, "AVM", 3) != 0) return 0;
  unsigned capiMajor = 0, capiMinor = 0, major = 0, minor = 0;
  CAPI_GET_VERSION(&capiMajor, &capiMinor, &major, &minor);
  // Only the low byte of each version number counts.
  return (major & 0xFF) >= 48 && (minor & 0xFF) >= 103 ? 1 : 0;
}

int StartCAPI() {
  EnableControllerInfo(false);
  Desktop& desktop = *Services().desktop;
  desktop.SetStatusText(0, String(kTextIsdnViaCapi));
  ReadWatchdogTiming();
  const unsigned n = RegisterCAPI();
  if (n == 0) {
    gNumberOfControllers = 0;
    ManufacturerExtension = 0;
    const std::string text = NoCapiText();
    desktop.MessageBox(text, ProgramTitle(), BoxIcon::Exclamation);
    desktop.SetStatusText(1, text);
    CapiInactive = 1;
    return 0;
  }
  ManufacturerExtension = DetectManufacturerExtension();
  // A "no CAPI found" of an earlier start or of a lost connection no longer holds.
  desktop.SetStatusText(1, "");
  EnableControllerInfo(true);
  EmptyConnectionTable();
  gNumberOfControllers = NumberOfControllers();
  Listen(kListenAllServices);
  CapiInactive = 0;
  LineUp();
  WatchBoundDriver();
  return 1;
}

void StopCAPI(std::function<void()> done) {
  auto finish = [done = std::move(done)] {
    if (gBindingHooks.StopDde) gBindingHooks.StopDde();
    if (done) done();
  };
  // A lost line has no registration left to release: its helper is ended quietly.
  const bool lost = LineIsLost();
  LineDown();
  if (gSettings.CallSource == 0 && lost) {
    UnbindCAPI(0);
    ApplID = 0;
  }
  if (gSettings.CallSource == 0 && ApplID != 0) {
    // After the driver's connection is gone nothing can be sent or confirmed any more.
    if (gNumberOfControllers > 0 && !gDriverLost) {
      Listen(0);
      Handle_CAPI_Msg();
      DisconnectAll([finish](int) {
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
