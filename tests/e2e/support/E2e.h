// End-to-end harness: the real kalvo32 against the virtual exchange kalvo-line through the
// real libcapi20, each test in a sandbox of its own. Nothing here sleeps for a fixed time as
// an assertion: every wait polls until its condition holds or a generous limit passes.
//
// Example (tests/e2e/capi_e2e_test.cpp has it in full):
//
//   TEST(Capi, IncomingCallReachesTheJournal) {
//     kalvo::e2e::Sandbox box;                           // HOME, KALVO_HOME, XDG_* dirs
//     kalvo::e2e::Exchange line(box);                    // kalvo-line on its own port
//     ASSERT_TRUE(line.Start()) << line.Output();        // also writes HOME/.capi20rc
//     box.WriteSettings(kalvo::e2e::Store({kalvo::e2e::Dword("NumberOfMSN", 1),
//                                          kalvo::e2e::MonitoredMsn(1, "4711")}));
//     kalvo::e2e::Program kalvo(box);
//     ASSERT_TRUE(kalvo.Start()) << kalvo.Output();
//     ASSERT_TRUE(line.WaitForEvent("listen appl=")) << line.Events();
//     EXPECT_EQ(line.Command("call called=4711 calling=0301234"), "ok call 1");
//     EXPECT_TRUE(kalvo.WaitForJournal("0301234")) << box.ErrorLog();
//     EXPECT_EQ(kalvo.Stop(), 0);
//   }
//
// Files of a run (all below Sandbox::Root()):
//   home/.capi20rc                         points libcapi20 at the exchange (Exchange::Start)
//   kalvo/kalvo32.LOG, .ERR, .NAM          journal, error log, names file (KALVO_HOME)
//   kalvo/*.wav                            messages recorded by the answering machine
//   config/Morvane Software/ISDN Kalvo.reg the settings store (XDG_CONFIG_HOME)
//   runtime/                               XDG_RUNTIME_DIR (0700): instance lock, DDE sockets
//   boxes.log                              every message box, "caption<TAB>text" (UTF-8)
//   line/events.log, trace.log, call-N.*   kalvo-line's event log, trace and recordings
//   kalvo32.out, kalvo-line.out            standard output and error of the programs
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kalvo::e2e {

// Limit of every wait unless a test passes its own; long enough for a loaded 2-core machine.
inline constexpr int kWaitMs = 20000;

// A built program: $KALVO_BUILD_DIR/bin/<name> (kalvo_add_test sets KALVO_BUILD_DIR).
std::string ProgramPath(const std::string& name);

// Polls `condition` every `pollMs` until it holds (true) or `timeoutMs` passed (false).
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs, int pollMs = 25);

// Whole file, "" when it is missing.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// Lines of a text, without their CR LF / LF ends.
std::vector<std::string> Lines(const std::string& text);
// Occurrences of `needle` in `text`.
int Count(const std::string& text, const std::string& needle);

// Settings store text ("REGEDIT4"): value lines, joined into the one key section.
std::string Dword(const std::string& name, long long value);
std::string Text(const std::string& name, const std::string& value);
// The value lines of MSN entry n (1-based): number, "MSN%dCheck"=1, "MSN%dLog"=1, optional
// per-MSN text; further "MSN%d..." lines can follow from the test.
std::string MonitoredMsn(int n, const std::string& number, const std::string& text = "");
std::string Store(std::initializer_list<std::string> valueLines);
std::string Store(const std::vector<std::string>& valueLines);

// A per-test directory (removed at the end) with HOME, KALVO_HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_RUNTIME_DIR (mode 0700) for the programs started in it.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Directories, each with a trailing '/'.
  const std::string& Root() const { return root_; }
  std::string Home() const { return root_ + "home/"; }
  std::string KalvoHome() const { return root_ + "kalvo/"; }
  std::string ConfigHome() const { return root_ + "config/"; }
  std::string RuntimeDir() const { return root_ + "runtime/"; }
  std::string LineDir() const { return root_ + "line/"; }

  // Files of the program.
  std::string JournalPath() const { return KalvoHome() + "kalvo32.LOG"; }
  std::string ErrorLogPath() const { return KalvoHome() + "kalvo32.ERR"; }
  std::string NamesPath() const { return KalvoHome() + "kalvo32.NAM"; }
  std::string StorePath() const { return ConfigHome() + "Morvane Software/ISDN Kalvo.reg"; }
  std::string BoxLogPath() const { return root_ + "boxes.log"; }

  std::string Journal() const { return ReadFile(JournalPath()); }
  std::string ErrorLog() const { return ReadFile(ErrorLogPath()); }
  std::string Boxes() const { return ReadFile(BoxLogPath()); }
  std::string Settings() const { return ReadFile(StorePath()); }

  // Writes the settings store (see Store()) and the names file.
  void WriteSettings(const std::string& storeText) const;
  void WriteNames(const std::string& text) const;
  // HOME/.capi20rc for an exchange on 127.0.0.1:port (Exchange::Start calls it).
  void PointCapiAt(int port) const;

  // The environment of a program started here: this process's environment with HOME,
  // KALVO_HOME, XDG_*, QT_QPA_PLATFORM=offscreen and KALVO_UNATTENDED replaced, then
  // `extra` ("NAME=value"; "NAME=" with nothing after it removes NAME).
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;

 private:
  std::string root_;
};

// A child process with its output in a file; killed (SIGKILL) if still running at the end.
// For other programs of the build, e.g. the DDE client:
//   Process dde;
//   dde.Spawn({ProgramPath("kalvo-dde"), "..."}, box.Environment(), box.Root() + "dde.out");
//   EXPECT_EQ(dde.Wait(), 0);
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // false when it could not be started.
  bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& outputPath, const std::string& workingDirectory = "");
  bool Running();
  pid_t Pid() const { return pid_; }
  // Sends `signal`, waits up to timeoutMs; then SIGKILL. Exit code, or 128 + signal number
  // when it ended through a signal, or -1 when nothing was running.
  int Stop(int signal, int timeoutMs = kWaitMs);
  // Waits up to timeoutMs for it to end by itself; its exit code as Stop, -2 on timeout.
  int Wait(int timeoutMs = kWaitMs);
  // Exit code once it ended (as Stop), else -2.
  int ExitCode();

 private:
  void Reap(int status);
  pid_t pid_ = -1;
  int exitCode_ = -2;
};

// kalvo-line, the virtual exchange, with its files in Sandbox::LineDir().
class Exchange {
 public:
  explicit Exchange(Sandbox& sandbox);
  ~Exchange();

  // Starts it with these extra options (see docs/kalvo-line.md: "--controllers 2",
  // "--line-state 0102", ...) and, when non-empty, a script (its text). Waits for the port
  // file and the control socket, then points the sandbox's libcapi20 at the port.
  // The application ids come from a range reserved for this exchange alone.
  bool Start(const std::vector<std::string>& options = {}, const std::string& script = "");
  int Port() const { return port_; }
  bool Running() { return process_.Running(); }

  // One command over the control socket; the answer line ("ok ..." / "error ..."), or
  // "error no answer" when the exchange did not answer within timeoutMs.
  std::string Command(const std::string& line, int timeoutMs = kWaitMs);

  // The event log ("<ms> <event>" lines, docs/kalvo-line.md), the decoded trace.
  std::string Events() const { return ReadFile(EventsPath()); }
  std::string Trace() const { return ReadFile(TracePath()); }
  std::string Output() const { return ReadFile(outputPath_); }
  std::string EventsPath() const { return dir_ + "events.log"; }
  std::string TracePath() const { return dir_ + "trace.log"; }
  // What the application sent on call `id`: WAV file, raw line bytes, arrival times.
  std::string RecordingPath(int id) const { return dir_ + "call-" + std::to_string(id) + ".wav"; }
  std::string LineBytesPath(int id) const { return dir_ + "call-" + std::to_string(id) + ".line"; }
  std::string TimesPath(int id) const { return dir_ + "call-" + std::to_string(id) + ".times"; }

  // Waits until the event log holds at least `count` lines containing `text`.
  bool WaitForEvent(const std::string& text, int count = 1, int timeoutMs = kWaitMs) const;
  // Event lines containing `text`, without their time stamps.
  std::vector<std::string> EventLines(const std::string& text) const;

  // "quit" over the control socket, then SIGTERM if needed. Exit code as Process::Stop.
  int Stop();

 private:
  Sandbox& sandbox_;
  std::string dir_, outputPath_, controlPath_;
  int port_ = 0;
  int idLockFd_ = -1;
  Process process_;
};

// kalvo32, headless and unattended, with the sandbox's files.
class Program {
 public:
  explicit Program(Sandbox& sandbox);
  ~Program();

  // Starts kalvo32 with `args` and the sandbox environment plus `extraEnv`
  // ("NAME=value"; "NAME=" removes NAME), and waits until it has taken its instance lock
  // and created its journal, which it does before its window and the ISDN side start: wait
  // for "listen appl=" at the exchange (or for a box) before placing calls. false when it
  // could not be started or ended before that; Wait() then gives its exit code.
  bool Start(const std::vector<std::string>& extraEnv = {},
             const std::vector<std::string>& args = {});
  bool Running() { return process_.Running(); }
  pid_t Pid() const { return process_.Pid(); }
  std::string Output() const { return ReadFile(outputPath_); }

  // Wait until the journal / error log / message-box log / a file holds `text`.
  bool WaitForJournal(const std::string& text, int timeoutMs = kWaitMs) const;
  bool WaitForErrorLog(const std::string& text, int timeoutMs = kWaitMs) const;
  bool WaitForBox(const std::string& text, int timeoutMs = kWaitMs) const;
  static bool WaitForFile(const std::string& path, const std::string& text = "",
                          int timeoutMs = kWaitMs);

  // SIGTERM (the program ends as its Exit command does) and its exit code; SIGKILL after
  // timeoutMs (the result is then 128 + 9).
  int Stop(int timeoutMs = kWaitMs);
  // Waits for the program to end by itself (exit code as Process::Stop, -2 on timeout).
  int Wait(int timeoutMs = kWaitMs) { return process_.Wait(timeoutMs); }

 private:
  Sandbox& sandbox_;
  std::string outputPath_;
  Process process_;
};

// The program's UI script (KALVO_UI_SCRIPT): lines appended to a file the running program
// works through, each reported "done LINE" or "failed LINE" in its log.
class UiScriptFile {
 public:
  explicit UiScriptFile(Sandbox& box)
      : path_(box.Root() + "ui.script"), log_(box.Root() + "ui.log") {
    WriteFile(path_, "");
  }
  std::vector<std::string> Environment() const {
    return {"KALVO_UI_SCRIPT=" + path_, "KALVO_UI_SCRIPT_LOG=" + log_};
  }
  // Appends the lines and waits until the last of them is done.
  bool Run(const std::vector<std::string>& lines) {
    std::string text = ReadFile(path_);
    for (const std::string& l : lines) text += l + "\n";
    WriteFile(path_, text);
    const std::string last = lines.back();
    const int before = Count(ReadFile(log_), "done " + last + "\n");
    return WaitFor([&] { return Count(ReadFile(log_), "done " + last + "\n") > before; }) &&
           Count(ReadFile(log_), "failed ") == 0;
  }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string path_, log_;
};

}  // namespace kalvo::e2e
