// What the main window asks of the other subsystems, in one place (implemented in
// Wiring.cpp, which also fills every hook struct with the main window's side).
#pragma once

#include <functional>
#include <string>

namespace kalvo {

class Line;
class CallEvents;
class MainWindow;
struct Program;

// Points the program line's door (LineEvents) at the call flow with the main window as its
// view and its observer at the main window and DDE, and gives the settings record, DDE, the
// lookup and the answering machine the main window's side.
void WireHooks(MainWindow* window, Program& program);

// The 50 ms pump: Handle_CAPI_Msg unless CapiInactive is set or calls come over DDE.
void PumpCapi(Line& line);
// Line state: ask the driver (when the line-state display is on) and read the state.
void RequestLineStateNow(Line& line);
// The line state to show: the DDE server's on a client instance (CallSource set), else the
// local driver's.
int CurrentLineState(const Program& program);
void PublishLineStateNow(Program& program, int state);
// StartLine (the local driver with the DDE server, or the DDE client) and StopCAPI with
// the end of DDE. Stopping clears the
// calls first, a wait with a deadline: `done` runs when all of it has happened (before
// StopIsdnSide returns when no call was up).
void StartIsdnSide(Program& program);
void StopIsdnSide(Program& program, std::function<void()> done);
// Timer 32773: the DDE client tries its server again.
void RestartDdeClient(Program& program);
// Plays a recorded message in the playback dialog; 1 when it was played.
// 0 when this program has no playback dialog (it was not wired; nothing was played).
int PlayRecordedMessage(const std::string& path, const std::string& callerName);
// Test seam: messages are "played" by `player` (file, caller text, volume) instead of the
// playback dialog; empty: the dialog again.
using MessagePlayer =
    std::function<void(const std::string& file, const std::string& callerText, int volume)>;
void SetMessagePlayerForTesting(MessagePlayer player);
// Whether the windows of the later commands exist in this build.
bool CommandAvailable(unsigned command);
// Runs a command whose window belongs to another subsystem (names window, settings
// sheets, controller sheets, CD lookup); false when there is none.
bool RunSubsystemCommand(unsigned command, MainWindow* window);

}  // namespace kalvo
