// The program's subsystems, each one object holding all of its state. main() creates the one
// Program before the main window and hands it on by reference (the main window, the call
// flow's wiring); tests create a fresh one, or only the objects they need, for every case.
// A subsystem's object receives the objects it works with through its constructor.
#pragma once

#include "capi/Line.h"

namespace kalvo {

struct Program {
  // The ISDN line: first, as the other subsystems hold a reference to it.
  Line line;
};

}  // namespace kalvo
