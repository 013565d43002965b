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
#include "capi/Line.h"
#include "dde/Dde.h"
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

// The playback dialog's owner once the program is wired (the main window); none: no
// message can be played.
QPointer<QWidget> gPlaybackOwner;
MessagePlayer gPlayerForTesting;

MainWindowCallView& TheCallView() {
  static MainWindowCallView view;
  return view;
}

// The answering machine's side of the program: its dialog on the main window, and the call
// flow for the calls it is done with.
class MainWindowAnsweringHost final : public AnsweringHost {
 public:
  void SetOwner(QWidget* owner, Program* program) {
    owner_ = owner;
    program_ = program;
  }
  std::unique_ptr<AnnouncementView> OpenAnnouncementDialog(std::function<void()> onClose) override {
    return OpenAnnouncementView(owner_, std::move(onClose));
  }
  void RecordCall(const CallData& call, bool journal) override {
    if (program_) ::kalvo::RecordCall(TheCallView(), program_->events, call, journal);
  }

 private:
  QPointer<QWidget> owner_;
  Program* program_ = nullptr;
};

// The lookup's window: the result list (dialog 450) on the main window, whose choice goes
// back to the program's lookup, and command 137 for a taken hit.
class SearchResultWindow final : public LookupWindow {
 public:
  void SetLookup(Lookup* lookup) { lookup_ = lookup; }
  void ShowResultList(const std::string& searchedNumber,
                      const std::vector<DirectoryHit>& hits) override {
    if (lookup_) ShowSearchResult(searchedNumber, hits, *lookup_);
  }
  void CloseResultList() override { CloseSearchResult(); }
  void TakeHit(const CallData& record) override { TakeLookupHit(record); }

 private:
  Lookup* lookup_ = nullptr;
};

// What the line tells the rest: DDE ends with it, its box's caption, the tray tip.
class MainWindowLineObserver final : public LineObserver {
 public:
  void SetProgram(Program* program) { program_ = program; }
  void LineStopped() override {
    if (program_) program_->dde.StopDde();
  }
  std::string ProgramTitle() override { return std::string(TitleText); }
  void ShowLineLost(bool lost, const std::string& text) override {
    if (MainWindow* w = TheMainWindow()) w->SetTrayTip(FromCp1252(lost ? text : String(4023)));
  }

 private:
  Program* program_ = nullptr;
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
      RunIncomingCall(program_->calls, program_->events, TheCallView(), program_->callActions, slot,
                      called, calling, cip, callingType);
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

// DDE's side of the main window: the tray icon's line state, a beep, the program title.
class MainWindowDdeSide final : public DdeWindow {
 public:
  bool TrayShowsLineState(unsigned state) override {
    MainWindow* w = TheMainWindow();
    if (!w) return false;
    const unsigned shown = w->trayIconShown();
    const bool lineStatus = sheet::Values().LineStatus != 0;
    const unsigned normal = state == 0 ? (lineStatus ? 600u : 598u) : 600u + state;
    const unsigned alternate = state == 0 ? (lineStatus ? 610u : 599u) : 610u + state;
    return shown == normal || shown == alternate;
  }
  void ShowLineStateIcon(unsigned state) override {
    if (MainWindow* w = TheMainWindow()) w->ShowLineState(static_cast<int>(state));
  }
  void MessageBeep() override { QApplication::beep(); }
  std::string ProgramTitle() override { return std::string(TitleText); }
};

}  // namespace

void WireHooks(MainWindow* window, Program& program) {
  static ProgramLineEvents events;
  static MainWindowLineObserver lineObserver;
  events.SetProgram(&program);
  program.line.SetEvents(&events);
  lineObserver.SetProgram(&program);
  program.line.SetObserver(&lineObserver);

  static MainWindowAnsweringHost answeringHost;
  answeringHost.SetOwner(window, &program);
  program.answering.SetHost(&answeringHost);

  static MainWindowSettingsSide settingsSide;
  program.settings.window = &settingsSide;

  // The DDE client's calls take the line's door; its line state goes to the tray.
  static MainWindowDdeSide ddeWindow;
  program.dde.SetLineEvents(&events);
  program.dde.SetWindow(&ddeWindow);

  static SearchResultWindow searchResults;
  searchResults.SetLookup(&program.lookup);
  program.lookup.SetWindow(&searchResults);
  // A directory program still searching, or one a lookup started, ends with the program.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, window,
                   [&program] { program.lookup.EndLookup(); });

  gPlaybackOwner = window;
}

void PumpCapi(Line& line) {
  // Without a registration there is nothing to fetch (and every fetch would be an error).
  if (line.CapiInactive == 0 && sheet::Values().CallSource == 0 && line.ApplID != 0)
    line.Handle_CAPI_Msg();
}

void RequestLineStateNow(Line& line) {
  line.RequestLineState();
}
int CurrentLineState(const Program& program) {
  // A client instance shows the line state its DDE server reported.
  if (program.settings.values.CallSource != 0) return static_cast<int>(program.dde.LineState());
  return static_cast<int>(program.line.LineState);
}
void PublishLineStateNow(Program& program, int state) {
  program.dde.PublishLineState(static_cast<unsigned>(state));
  program.events.AnnounceLineState(static_cast<unsigned>(state));
}

void StartIsdnSide(Program& program) {
  StartLine(program.line, program.settings,
            [&program](int role) { return program.dde.StartDde(role); });
}

void StopIsdnSide(Program& program, std::function<void()> done) {
  program.line.StopCAPI([&program, done = std::move(done)] {
    if (program.dde.DdeInstance() != 0) program.dde.DdeUninitialize();
    if (done) done();
  });
}

void RestartDdeClient(Program& program) {
  program.dde.StartDde(kDdeClientRole);
}

void SetMessagePlayerForTesting(MessagePlayer player) {
  gPlayerForTesting = std::move(player);
}

int PlayRecordedMessage(const std::string& path, const std::string& callerName) {
  const int volume = sheet::Values().KalvoVolume;
  if (gPlayerForTesting) {
    gPlayerForTesting(path, callerName, volume);
    return 1;
  }
  if (!gPlaybackOwner) return 0;
  RunPlaybackDialog(gPlaybackOwner, path, callerName, volume);
  return 1;
}

bool CommandAvailable(unsigned command) {
  switch (command) {
    case 143:
      return gPlayerForTesting || gPlaybackOwner;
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
      window->program().lookup.LookUp(call.CallerNumber);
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
