// kalvo32: the program users run.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "base/ErrorLog.h"
#include "base/Language.h"
#include "calls/Journal.h"
#include "integrations/MqttSettings.h"
#include "integrations/qt/DesktopBus.h"
#include "names/NamesDatabase.h"
#include "platform/IoWatcher.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/qt/QtIoWatcher.h"
#include "platform/qt/QtServices.h"
#include "settings/Settings.h"
#include "shell/Commands.h"
#include "shell/InstanceLock.h"
#include "shell/Program.h"
#include "shell/Startup.h"
#include "shell/ui/CallList.h"
#include "shell/ui/CallListModel.h"
#include "shell/ui/ContextHelp.h"
#include "shell/ui/Headless.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/QtTexts.h"
#include "shell/ui/Resources.h"
#include "shell/ui/Screenshot.h"
#include "shell/ui/Subsystems.h"
#include "shell/ui/UiScript.h"

using namespace kalvo;

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the event loop does the rest.
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program as the Exit command does.
void CatchTerminationSignals(QObject* parent, const std::function<void()>& onSignal) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [onSignal] {
    char buffer[16];
    while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    onSignal();
  });
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

// "Language" straight from the store, so the first boxes come in the right language.
int StoredLanguage() {
  SettingsStore store;
  if (store.OpenForReading() != 0) return 0;
  std::uint32_t value = 0;
  const int result = store.ReadDword("Language", &value);
  (void)store.Close();
  return result == 0 ? static_cast<int>(value) : 0;
}

// No settings were ever stored (a store that exists but cannot be read is not a first
// start: it is reported and kept).
bool IsFirstStart() {
  SettingsStore store;
  const bool none = store.OpenForReading() != 0 && store.Problem().empty();
  if (store.IsOpen()) (void)store.Close();
  return none;
}

void StopBox(const std::string& text, const char* caption) {
  Services().desktop->MessageBox(text, caption, BoxIcon::Stop, BoxButtons::Ok);
}

// The closing sequence ends on a timer of its own (DisconnectAll's wait for the calls to be
// cleared, bounded by its deadline); the main loop runs until it has, also when the loop
// was ended from elsewhere (the end of the session) or never ran (a box of the start).
void FinishClosing(QApplication& app, const MainWindow& window) {
  while (window.closed() && !window.shutDown()) app.exec();
}

// One line of standard input: the share password. A terminal does not show it.
bool ReadPasswordLine(std::string* password, const char* prompt = "Share password: ") {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = static_cast<bool>(std::getline(std::cin, *password));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return read || !password->empty();
}

// --set-share-password (the password on standard input) and --clear-share-password: the
// network share's key in the store, written only while no instance runs, since a running
// one would write its own settings over it when it ends.
int SharePasswordOption(bool set) {
  std::string problem;
  switch (AcquireInstanceLock("ISDNKalvo", nullptr, &problem)) {
    case InstanceLockResult::HeldByAnother:
      std::fputs("kalvo32: ISDN Kalvo is running; end it first, then set the share password.\n",
                 stderr);
      return 1;
    case InstanceLockResult::Unavailable:
      std::fprintf(stderr, "kalvo32: no instance lock, the store is left alone: %s\n",
                   problem.c_str());
      return 1;
    case InstanceLockResult::Acquired:
      break;
  }
  std::string password;
  if (set && (!ReadPasswordLine(&password) || password.empty())) {
    std::fputs(
        "kalvo32: no password given on standard input (--clear-share-password removes it).\n",
        stderr);
    return 2;
  }
  std::string error;
  SettingsRecord record;  // only the store is written; the program does not run
  const bool stored = StoreSharePassword(record, password, &error);
  explicit_bzero(password.data(), password.size());
  if (!stored) {
    std::fprintf(stderr, "kalvo32: the settings store cannot be written: %s\n", error.c_str());
    return 1;
  }
  std::fputs(set ? "The share password is set.\n" : "The share password is removed.\n", stderr);
  return 0;
}

// The program's own options, one row each. An option that acts and ends (alone) must be the
// whole command line. Single-dash arguments other than "-m" are Qt's and not looked at.
enum class Action {
  Run,
  Help,
  Version,
  SetSharePassword,
  ClearSharePassword,
  SetMqttPassword,
  ClearMqttPassword
};
struct OptionRow {
  const char* name;
  Action action;
  bool alone;  // must be the whole command line
  const char* help;
};
constexpr OptionRow kOptions[] = {
    {"-m", Action::Run, true, "start minimized (into the tray where the desktop has one)"},
    {"--headless", Action::Run, false,
     "the line server: no window system, boxes go to the error log (kalvo32-server.service)"},
    {"--set-share-password", Action::SetSharePassword, true,
     "set the network share's password (first line of standard input)"},
    {"--clear-share-password", Action::ClearSharePassword, true, "remove it"},
    {"--set-mqtt-password", Action::SetMqttPassword, true,
     "set the MQTT broker's password (first line of standard input)"},
    {"--clear-mqtt-password", Action::ClearMqttPassword, true, "remove it"},
    {"--help", Action::Help, true, "show this text and end"},
    {"--version", Action::Version, true, "show the version and end"},
};

// The action of the command line; kExitUsage (with the text on standard error) for an
// unknown "--" option or one that must stand alone and does not.
int ParseCommandLine(int argc, char* argv[], Action* action) {
  *action = Action::Run;
  for (int i = 1; i < argc; ++i) {
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions)
      if (std::strcmp(argv[i], r.name) == 0) row = &r;
    if (row == nullptr && std::strncmp(argv[i], "--", 2) != 0) continue;  // Qt's, or none
    if (row == nullptr) {
      std::fprintf(stderr, "kalvo32: unknown option %s\nTry 'kalvo32 --help'.\n", argv[i]);
      return kExitUsage;
    }
    // "-m" with anything else is not "-m": the program starts normally, as it always did.
    if (row->action == Action::Run) continue;
    if (row->alone && argc != 2) {
      std::fprintf(stderr, "kalvo32: %s must be the only argument\nTry 'kalvo32 --help'.\n",
                   row->name);
      return kExitUsage;
    }
    *action = row->action;
  }
  return kExitOk;
}

void PrintHelp() {
  std::printf("Usage: kalvo32 [OPTION]\nISDN Kalvo %s: caller display and answering machine.\n\n",
              VersionText);
  for (const OptionRow& r : kOptions) std::printf("  %-24s %s\n", r.name, r.help);
  std::printf(
      "\nA second start while the program runs shows its window and ends (with -m it only ends).\n"
      "Exit codes: 0 ended normally or another instance runs; 1 runtime directory, names\n"
      "file or settings store unusable; 2 usage; 3 Qt run time too old; 4 no program\n"
      "directory; 5 no language catalogue; 6 damaged names file; 7 no journal.\n");
}

// A notification's "Show" raises the window on the call's row, "Play" plays the message.
DesktopActions DesktopActionsOfTheWindow() {
  DesktopActions a;
  a.showWindow = [] {
    if (MainWindow* w = TheMainWindow()) w->RestoreWindow();
  };
  a.showCall = [](const CallData& call) {
    MainWindow* w = TheMainWindow();
    if (!w) return;
    w->RestoreWindow();
    if (CallListModel* model = CallListModelInUse()) {
      for (int row = 0; row < model->rowCount(); ++row) {
        const CallData listed = model->RecordOf(row);
        if (std::strcmp(listed.Date, call.Date) == 0 && std::strcmp(listed.Time, call.Time) == 0 &&
            std::strcmp(listed.CallerNumber, call.CallerNumber) == 0) {
          SelectRow(row);
          break;
        }
      }
    }
  };
  a.playMessage = [](const CallData& call, const std::string& path) {
    (void)PlayRecordedMessage(path, call.CallerName);
  };
  return a;
}

// --set-mqtt-password (the password on standard input) and --clear-mqtt-password: the
// password file beside the journal (integrations/MqttSettings.h). A running instance reads
// it when MQTT is next switched on or changed in the settings sheet.
int MqttPasswordOption(bool set) {
  std::string error;
  if (!ResolveProgramPaths(&error)) {
    std::fprintf(stderr, "kalvo32: %s\n", error.c_str());
    return kExitProgramPaths;
  }
  std::string password;
  if (set && (!ReadPasswordLine(&password, "MQTT password: ") || password.empty())) {
    std::fputs("kalvo32: no password given on standard input (--clear-mqtt-password removes it).\n",
               stderr);
    return kExitUsage;
  }
  const bool stored = StoreMqttPassword(password, &error);
  explicit_bzero(password.data(), password.size());
  if (!stored) {
    std::fprintf(stderr, "kalvo32: the password file cannot be written: %s\n", error.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr,
               set ? "The MQTT password is stored in %s (mode 0600).\n"
                   : "The MQTT password is removed (%s).\n",
               MqttPasswordPath().c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char* argv[]) {
  Action action = Action::Run;
  if (const int usage = ParseCommandLine(argc, argv, &action); usage != kExitOk) return usage;
  switch (action) {
    case Action::Help:
      PrintHelp();
      return kExitOk;
    case Action::Version:
      std::printf("kalvo32 %s\n", VersionText);
      return kExitOk;
    case Action::SetSharePassword:
    case Action::ClearSharePassword:
      return SharePasswordOption(action == Action::SetSharePassword);
    case Action::SetMqttPassword:
    case Action::ClearMqttPassword:
      return MqttPasswordOption(action == Action::SetMqttPassword);
    case Action::Run:
      break;
  }
  // "-m" must be the whole command line; Qt's own options are not looked for.
  const bool minimized = StartMinimized(argc, argv);
  // The line server: no window system, no box that waits (shell/ui/Headless.h).
  const bool headless = IsHeadlessCommandLine(argc, argv);
  if (headless) PrepareHeadlessRun();

  // The Qt run time must be at least the one the program was built with. The check reads
  // nothing but the language; only a failure needs the window system for its box.
  const RuntimeCheck runtime = CheckRuntimeVersion(/*language=*/0, qVersion(), QT_VERSION_MAJOR,
                                                   QT_VERSION_MINOR, QT_VERSION_PATCH);
  if (runtime.exitCode != 0) {
    const RuntimeCheck check = CheckRuntimeVersion(StoredLanguage(), qVersion(), QT_VERSION_MAJOR,
                                                   QT_VERSION_MINOR, QT_VERSION_PATCH);
    QApplication app(argc, argv);
    InstallQtServices();
    if (headless) RouteBoxesToErrorLog();
    StopBox(check.text, check.titleCaption ? TitleText : "ISDN Kalvo");
    return kExitQtRuntime;
  }

  // One instance per user; a second one ends at once, before it has touched any file.
  std::string lockProblem;
  switch (AcquireInstanceLock("ISDNKalvo", nullptr, &lockProblem)) {
    case InstanceLockResult::HeldByAnother:
      // A second start from the launcher shows the running instance's window; "-m" asks
      // for nothing to be shown, and neither does a headless start, so they only end.
      if (!minimized && !headless) (void)RequestActivation("ISDNKalvo");
      return kExitOk;
    case InstanceLockResult::Acquired:
      break;
    case InstanceLockResult::Unavailable:
      // Reported once the window system and the program directory are there. Without the
      // lock two instances would take every call twice: the start ends.
      break;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kalvo32"));
  QApplication::setApplicationVersion(QString::fromLatin1(VersionText));
  QApplication::setDesktopFileName(QStringLiteral("kalvo32"));
  QApplication::setQuitOnLastWindowClosed(false);
  InitProgramResources();
  QApplication::setWindowIcon(ProgramIcon(597));
  InstallQtServices();
  if (headless) RouteBoxesToErrorLog();
  // From here on a termination signal waits for the event loop; once the window exists it
  // closes the program as Exit does.
  CatchTerminationSignals(&app, [] {
    if (MainWindow* w = TheMainWindow()) {
      w->CloseProgram();
    } else {
      QCoreApplication::exit(0);
    }
  });

  std::string error;
  if (!ResolveProgramPaths(&error)) {
    StopBox(error, TitleText);
    return kExitProgramPaths;
  }

  if (!lockProblem.empty()) {
    const std::string text = "The runtime directory cannot be used: " + lockProblem;
    WriteErrorLog("%s", text.c_str());
    StopBox(text, TitleText);
    return kExitFailure;
  }

  // Rewrites that a crash or a kill cut short left their temporary files; this instance
  // holds the lock, so no rewrite of another one is under way.
  RemoveStaleRewrites();

  static QtIoWatcher ioWatcher;
  InstallIoWatcher(&ioWatcher);

  // Every subsystem's state; it outlives the main window.
  Program program;

  // No window exists yet: the settings' window side has nothing to act on. At the first
  // start (no stored key yet) the language follows the desktop's.
  const bool firstStart = IsFirstStart();
  LoadSettings(program.settings);
  if (firstStart)
    program.settings.values.Language = QLocale::system().language() == QLocale::German ? 0 : 1;

  // The catalogue: German falls back to English; the help pages follow the catalogue.
  SetLanguageDirectory(Paths().ResourceDirectory + "lang/");
  std::string failure;
  if (!LoadLanguageModule(program.settings.values.Language, &failure)) {
    StopBox(failure, TitleText);
    return kExitLanguage;
  }
  const bool german = LoadedLanguage() == 0;
  SetHelpLanguage(german);
  SetContextHelpGerman(german);
  InstallQtTexts(&app, german);
  InstallContextHelpKey(&app);

  CreateJournal();

  MainWindow* window = new MainWindow(program, /*startIsdn=*/true);
  // Again, now that the window exists: caption, buttons; then position, size and showing.
  LoadSettings(program.settings);
  window->ApplyStartGeometry();
  // The first start's column widths are in pixels of no particular font: the date and the
  // time get room for their text in this one.
  if (firstStart) FitCallListDateColumns();
  if (minimized) {
    window->showMinimized();
  } else {
    window->show();
  }

  // A second start asks this one to show its window (InstanceLock.h).
  if (lockProblem.empty()) {
    std::string problem;
    if (!ListenForActivation(
            "ISDNKalvo",
            [] {
              if (MainWindow* w = TheMainWindow()) w->RestoreWindow();
              std::fputs("kalvo32: window shown for a second start\n", stdout);
              std::fflush(stdout);
            },
            &problem))
      WriteErrorLog("A second start cannot show this window: %s", problem.c_str());
  }

  ArmScreenshot(window);
  ArmUiScript(window);

  // A damaged names file ends the program here (its box has been shown); the window
  // closes without saving the settings. One that cannot be read at all is a failed start.
  if (const int names = CheckNamesFileAndJournal(); names <= 0) {
    window->CloseWithoutSaving();
    FinishClosing(app, *window);
    delete window;
    program.settings.msnList.clear();
    FreeLanguageModule();
    return names == 0 ? kExitNamesDamaged : names == -1 ? kExitFailure : kExitJournal;
  }
  ReloadCallList();
  // Calls leave through MQTT too when it is switched on; nothing here waits for a broker.
  program.mqtt.ApplySettings(program.settings.values);
  // ... and through the session bus: notifications and the program's D-Bus service.
  DesktopBus desktopBus(program.events, program.settings);
  desktopBus.Start(DesktopActionsOfTheWindow());
  // The first start shows the MSN sheet once: nothing is monitored until the user says so.
  if (firstStart && headless) ReportHeadlessFirstStart();
  if (firstStart && !headless)
    QTimer::singleShot(0, window, [window] { window->ShowMsnSettings(FromCp1252(String(4078))); });
  // A signal taken by a box of the start has closed the window already.
  const int code = window->closed() ? 0 : app.exec();
  FinishClosing(app, *window);
  StopListeningForActivation();
  desktopBus.Stop();
  program.mqtt.Stop();
  FlushErrorLogRepeats();
  delete window;
  program.settings.msnList.clear();
  FreeLanguageModule();
  return code;
}
