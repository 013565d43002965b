// The one place where the subsystems are joined: the call flow gets the main window as its
// view, every hook struct gets the main window's side, and the main window's requests go
// to the subsystems.
#include <QApplication>
#include <QPointer>
#include <cstdlib>

#include "answering/AnsweringMachine.h"
#include "answering/Playback.h"
#include "answering/ui/AnsweringUi.h"
#include "answering/ui/PlaybackDialog.h"
#include "base/Language.h"
#include "capi/Binding.h"
#include "capi/CapiState.h"
#include "capi/Dispatch.h"
#include "capi/LineEvents.h"
#include "dde/Dde.h"
#include "integrations/CallEvents.h"
#include "lookup/Lookup.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/CallFlow.h"
#include "shell/Line.h"
#include "shell/Program.h"
#include "shell/Startup.h"
#include "shell/ui/CallList.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/NamesWindow.h"
#include "shell/ui/SearchResultDialog.h"
#include "shell/ui/SheetSettings.h"
#include "shell/ui/Subsystems.h"

namespace kalvo {

namespace {

// The call flow's view: the main window's fields, tray and timers, and the call list.
class MainWindowCallView final : public CallView {
 public:
  void StartCallSignal() override {
    if (MainWindow* w = TheMainWindow()) w->StartCallSignal();
  }
  void StartMinimizeTimer(unsigned ms) override {
    if (MainWindow* w = TheMainWindow()) w->StartMinimizeTimer(ms);
  }
  void ShowCall(std::string_view timeDate, const CallData& call,
                std::string_view trayTip) override {
    MainWindow* w = TheMainWindow();
    if (!w) return;
    w->SetField(205, FromCp1252(timeDate));
    w->SetField(206, FromCp1252(call.Called));
    w->SetTrayTip(FromCp1252(trayTip));
    w->SetField(207, FromCp1252(call.CallerName));
    w->SetField(208, FromCp1252(call.Type));
  }
  int ListCall(const CallData& call) override {
    const int row = InsertCall(call);
    SortByDate();
    return row;
  }
  void SelectCall(int row) override { SelectRow(row); }
  bool IsMinimized() const override {
    MainWindow* w = TheMainWindow();
    return w && w->IsWindowMinimized();
  }
  void Restore() override {
    if (MainWindow* w = TheMainWindow()) w->RestoreWindow();
  }
};

MainWindowCallView& TheCallView() {
  static MainWindowCallView view;
  return view;
}

// The answering machine's side of the program: its dialog on the main window, and the call
// flow for the calls it is done with.
class MainWindowAnsweringHost final : public AnsweringHost {
 public:
  void SetOwner(QWidget* owner) { owner_ = owner; }
  std::unique_ptr<AnnouncementView> OpenAnnouncementDialog(std::function<void()> onClose) override {
    return OpenAnnouncementView(owner_, std::move(onClose));
  }
  void RecordCall(const CallData& call, bool journal) override {
    ::kalvo::RecordCall(TheCallView(), call, journal);
  }

 private:
  QPointer<QWidget> owner_;
};

// The window side of loading the settings.
class MainWindowSettingsSide final : public SettingsWindow {
 public:
  void UpdateCaptionAndButtons() override {
    if (MainWindow* w = TheMainWindow()) {
      w->UpdateCaptionAndButtons();
    } else if (LanguageModuleLoaded()) {
      const std::string title = String(4041);
      if (!title.empty()) CopyText(TitleText, title);
    }
  }
  void EnableControllerInfo(bool enabled) override {
    if (MainWindow* w = TheMainWindow()) w->EnableCommand(113, enabled);
  }
  void ResetAnswerButtons() override {
    if (MainWindow* w = TheMainWindow()) w->ResetAnswerButtons();
  }
  void EndProgram(int exitCode) override { std::exit(exitCode); }
};

// The line's events: calls go to the call flow, the data of answered calls to the
// answering machine.
class ProgramLineEvents final : public LineEvents {
 public:
  void SetProgram(Program* program) { program_ = program; }
  void IncomingCall(int slot, const char* called, const char* calling, unsigned cip,
                    int callingType) override {
    if (program_)
      RunIncomingCall(program_->calls, TheCallView(), program_->callActions, slot, called, calling,
                      cip, callingType);
  }
  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned handle,
                     int* keep) override {
    if (program_) program_->answering.OnReceiveData(slot, data, length, handle, keep);
  }
  void OnTransmitConfirm(int slot, unsigned handle, unsigned info) override {
    if (program_) program_->answering.OnTransmitConfirm(slot, handle, info);
  }

 private:
  Program* program_ = nullptr;
};

}  // namespace

void WireHooks(MainWindow* window, Program& program) {
  static ProgramLineEvents events;
  events.SetProgram(&program);
  gDispatchHooks.IncomingCall = [](int slot, const char* called, const char* calling, unsigned cip,
                                   int callingType) {
    events.IncomingCall(slot, called, calling, cip, callingType);
  };
  gDispatchHooks.OnReceiveData = [](int slot, const std::uint8_t* data, unsigned length,
                                    unsigned handle, int* keep) {
    events.OnReceiveData(slot, data, length, handle, keep);
  };
  gDispatchHooks.OnTransmitConfirm = [](int slot, unsigned handle, unsigned info) {
    events.OnTransmitConfirm(slot, handle, info);
  };

  static MainWindowAnsweringHost answeringHost;
  answeringHost.SetOwner(window);
  program.answering.SetHost(&answeringHost);

  static MainWindowSettingsSide settingsSide;
  program.settings.window = &settingsSide;

  gDdeHooks.TrayShowsLineState = [](unsigned state) {
    MainWindow* w = TheMainWindow();
    if (!w) return false;
    const unsigned shown = w->trayIconShown();
    const bool lineStatus = sheet::Values().LineStatus != 0;
    const unsigned normal = state == 0 ? (lineStatus ? 600u : 598u) : 600u + state;
    const unsigned alternate = state == 0 ? (lineStatus ? 610u : 599u) : 610u + state;
    return shown == normal || shown == alternate;
  };
  gDdeHooks.ShowLineStateIcon = [](unsigned state) {
    if (MainWindow* w = TheMainWindow()) w->ShowLineState(static_cast<int>(state));
  };
  gDdeHooks.MessageBeep = [] { QApplication::beep(); };
  gDdeHooks.ProgramTitle = [] { return std::string(TitleText); };

  gBindingHooks.StopDde = [] { StopDde(); };
  gBindingHooks.ProgramTitle = [] { return std::string(TitleText); };
  gBindingHooks.LineLost = [](bool lost, const std::string& text) {
    if (MainWindow* w = TheMainWindow()) w->SetTrayTip(FromCp1252(lost ? text : String(4023)));
  };

  gLookupHooks.ShowResultList = [](const std::string& number,
                                   const std::vector<DirectoryHit>& hits) {
    ShowSearchResult(number, hits);
  };
  gLookupHooks.CloseResultList = [] { CloseSearchResult(); };
  gLookupHooks.TakeHit = [](const CallData& record) { TakeLookupHit(record); };
  // A directory program still searching, or one a lookup started, ends with the program.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { EndLookup(); });

  InstallAnsweringUi(window);
}

void PumpCapi() {
  // Without a registration there is nothing to fetch (and every fetch would be an error).
  if (CapiInactive == 0 && sheet::Values().CallSource == 0 && ApplID != 0) Handle_CAPI_Msg();
}

void RequestLineStateNow() {
  RequestLineState();
}
int CurrentLineState() {
  return static_cast<int>(LineState);
}
void PublishLineStateNow(int state) {
  PublishLineState(static_cast<unsigned>(state));
  AnnounceLineState(static_cast<unsigned>(state));
}

void StartIsdnSide(Program& program) {
  StartLine(program.settings, StartDde);
}

void StopIsdnSide(std::function<void()> done) {
  StopCAPI([done = std::move(done)] {
    if (DdeInstance != 0) DdeUninitialize();
    if (done) done();
  });
}

void RestartDdeClient() {
  StartDde(kDdeClientRole);
}

int PlayRecordedMessage(const std::string& path, const std::string& callerName) {
  return PlayMessage(path, callerName, sheet::Values().KalvoVolume);
}

bool CommandAvailable(unsigned command) {
  switch (command) {
    case 143:
      return static_cast<bool>(gAnsweringHooks.RunPlaybackDialog);
    default:
      return true;
  }
}

bool RunSubsystemCommand(unsigned command, MainWindow* window) {
  switch (command) {
    case 111:
      OpenNamesWindow(window);
      return true;
    case 136: {
      // The CD directory lookup for the focused call.
      CallData call;
      if (GetFocusedCall(&call) < 0) return false;
      if (String(4002) == call.CallerNumber) {
        Services().desktop->MessageBox(String(4002), InternalName, BoxIcon::Stop, BoxButtons::Ok);
        return true;
      }
      LookUp(call.CallerNumber);
      return true;
    }
    case 137:
      // Posted by TakeLookupHit with the hit the lookup took.
      OpenNamesWindowForLookupHit(TakenLookupHit());
      return true;
    case 142: {
      CallData call;
      if (GetFocusedCall(&call) < 0) return false;
      OpenNamesWindowForCall(window, call);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kalvo
