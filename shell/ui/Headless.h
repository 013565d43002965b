// kalvo32 --headless: the line server without any window system. The program runs as it
// always does (CAPI, journal, names, answering machine, DDE server and network share) with
// its windows on Qt's offscreen platform, so nothing is drawn and no display is needed; no
// box waits for anybody: each is written to the error log and to standard error and
// answered with its default button.
#pragma once

namespace kalvo {

// "--headless" as the whole command line.
bool IsHeadlessCommandLine(int argc, char* argv[]);

// Before the QApplication exists: the offscreen platform, whatever the environment says.
void PrepareHeadlessRun();

// Once the Qt services are installed: every message box goes to the error log and to
// standard error instead of the screen.
void RouteBoxesToErrorLog();

// Standard error and the error log: the first start has no monitored MSN; nobody is there
// to fill in the MSN sheet that a windowed start opens.
void ReportHeadlessFirstStart();

}  // namespace kalvo
