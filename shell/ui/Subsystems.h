// What the main window asks of the other subsystems, in one place (implemented in
// Wiring.cpp, which also fills every hook struct with the main window's side).
#pragma once

#include <functional>
#include <string>

namespace kalvo {

class MainWindow;
struct Program;

// Points the line's door (gDispatchHooks) at the call flow with the main window as its
// view, and fills gSettingsHooks, gDdeHooks and the binding's and the answering machine's
// hooks with the main window's side.
void WireHooks(MainWindow* window, Program& program);

// The 50 ms pump: Handle_CAPI_Msg unless CapiInactive is set or calls come over DDE.
void PumpCapi();
// Line state: ask the driver (when the line-state display is on) and read the state.
void RequestLineStateNow();
int CurrentLineState();
void PublishLineStateNow(int state);
// StartLine (the local driver with the DDE server, or the DDE client) and StopCAPI with
// the end of DDE. Stopping clears the
// calls first, a wait with a deadline: `done` runs when all of it has happened (before
// StopIsdnSide returns when no call was up).
void StartIsdnSide(Program& program);
void StopIsdnSide(std::function<void()> done);
// Timer 32773: the DDE client tries its server again.
void RestartDdeClient();
// Plays a recorded message in the playback dialog; 1 when it was played.
int PlayRecordedMessage(const std::string& path, const std::string& callerName);
// Whether the windows of the later commands exist in this build.
bool CommandAvailable(unsigned command);
// Runs a command whose window belongs to another subsystem (names window, settings
// sheets, controller sheets, CD lookup); false when there is none.
bool RunSubsystemCommand(unsigned command, MainWindow* window);

}  // namespace kalvo
