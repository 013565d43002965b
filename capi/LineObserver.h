// What the line tells the program's windows and its other services about itself (the
// binding and the watchdog); the shell implements it on the main window and DDE, tests
// record it. Without one nothing is told and the caption is the internal name.
#pragma once

#include <string>

namespace kalvo {

class LineObserver {
 public:
  virtual ~LineObserver() = default;
  // The line has stopped (the end of StopCAPI): the conversation or the registration of
  // DDE ends with it.
  virtual void LineStopped() = 0;
  // Caption of the "no CAPI found" box: the program's title text (empty: the internal name).
  virtual std::string ProgramTitle() = 0;
  // The line was lost (`lost`, with the text for the tray tip) or is back (the tip returns
  // to normal).
  virtual void ShowLineLost(bool lost, const std::string& text) = 0;
};

}  // namespace kalvo
