// The program's subsystems, each one object holding all of its state. main() creates the one
// Program before the main window and hands it on by reference (the main window, the call
// flow's wiring); tests create a fresh one, or only the objects they need, for every case.
// A subsystem's object receives the objects it works with through its constructor.
#pragma once

#include "answering/AnsweringMachine.h"
#include "calls/IncomingCall.h"
#include "capi/Line.h"
#include "dde/Dde.h"
#include "integrations/CallEvents.h"
#include "integrations/MqttSettings.h"
#include "lookup/Lookup.h"
#include "settings/Settings.h"
#include "shell/CallFlow.h"

namespace kalvo {

struct Program;

// The call flow's actions on this program's line, answering machine and DDE service.
class ProgramCallActions final : public CallActions {
 public:
  explicit ProgramCallActions(Program& program) : program_(program) {}
  void Refuse(int slot, int reject) override;
  void ArmAnswer(int msnIndex, int slot, const CallData& call, const NameEntry& caller) override;
  void ArmNoNumberAnswer(int msnIndex, int slot, const CallData& call,
                         const NameEntry& caller) override;
  void Publish(const CallData& call) override;
  // From the event loop, once this call's handling has run to its end.
  void StartCdLookup(const std::string& number) override;

 private:
  Program& program_;
};

struct Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The settings record first and the ISDN line next: the other objects hold references
  // to them.
  SettingsRecord settings;
  Line line{&settings};
  IncomingCalls calls{settings};
  AnsweringMachine answering{line, settings};
  Lookup lookup{settings};
  CallEvents events;
  MqttService mqtt{events};
  ProgramCallActions callActions{*this};
  // The DDE server or client; the wiring gives it the line's events and its window.
  DdeService dde{settings};
};

}  // namespace kalvo
