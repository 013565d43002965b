// The program's subsystems, each one object holding all of its state. main() creates the one
// Program before the main window and hands it on by reference (the main window, the call
// flow's wiring); tests create a fresh one, or only the objects they need, for every case.
// A subsystem's object receives the objects it works with through its constructor.
#pragma once

#include <string>

#include "capi/LineEvents.h"
#include "dde/Dde.h"
#include "shell/CallFlow.h"

namespace kalvo {

struct Program;

// DDE's side of the main window: the tray icon's line state, a beep, the program title.
// Implemented in shell/ui/Wiring.cpp; without a main window it does nothing.
class MainWindowDdeSide final : public DdeWindow {
 public:
  bool TrayShowsLineState(unsigned state) override;
  void ShowLineStateIcon(unsigned state) override;
  void MessageBeep() override;
  std::string ProgramTitle() override;
};

// The line's door into the program: a call goes through the call flow with the main window
// as its view, the data of an answered call to the answering machine. Implemented in
// shell/ui/Wiring.cpp.
class CallFlowLineEvents final : public LineEvents {
 public:
  explicit CallFlowLineEvents(Program& program) : program_(program) {}
  void IncomingCall(int slot, const char* calledDigits, const char* callingDigits, unsigned cip,
                    int callingType) override;
  void OnReceiveData(int slot, const std::uint8_t* data, unsigned length, unsigned dataHandle,
                     int* keepResponse) override;
  void OnTransmitConfirm(int slot, unsigned dataHandle, unsigned info) override;

 private:
  Program& program_;
};

struct Program {
  MainWindowDdeSide ddeWindow;
  CallFlowLineEvents lineEvents{*this};
  // The DDE server or client; the client's calls come in through `lineEvents`.
  DdeService dde{&lineEvents, &ddeWindow};
  // What the call flow asks of the line, the answering machine and DDE.
  SubsystemCallActions callActions{dde};
};

}  // namespace kalvo
