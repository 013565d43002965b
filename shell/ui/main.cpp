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
#include "shell/Startup.h"
#include "shell/ui/CallList.h"
#include "shell/ui/ContextHelp.h"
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
bool ReadPasswordLine(std::string* password) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fputs("Share password: ", stderr);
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
  const bool stored = StoreSharePassword(password, &error);
  explicit_bzero(password.data(), password.size());
  if (!stored) {
    std::fprintf(stderr, "kalvo32: the settings store cannot be written: %s\n", error.c_str());
    return 1;
  }
  std::fputs(set ? "The share password is set.\n" : "The share password is removed.\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && (std::strcmp(argv[1], "--set-share-password") == 0 ||
                    std::strcmp(argv[1], "--clear-share-password") == 0))
    return SharePasswordOption(argv[1][2] == 's');
  // "-m" must be the whole command line; Qt's own options are not looked for.
  const bool minimized = StartMinimized(argc, argv);

  // The Qt run time must be at least the one the program was built with. The check reads
  // nothing but the language; only a failure needs the window system for its box.
  const RuntimeCheck runtime =
      CheckRuntimeVersion(/*language=*/0, qVersion(), QT_VERSION_MAJOR, QT_VERSION_MINOR, QT_VERSION_PATCH);
  if (runtime.exitCode != 0) {
    const RuntimeCheck check = CheckRuntimeVersion(StoredLanguage(), qVersion(), QT_VERSION_MAJOR,
                                                   QT_VERSION_MINOR, QT_VERSION_PATCH);
    QApplication app(argc, argv);
    InstallQtServices();
    StopBox(check.text, check.titleCaption ? TitleText : "ISDN Kalvo");
    return check.exitCode;
  }

  // One instance per user; a second one ends at once, before it has touched any file.
  std::string lockProblem;
  switch (AcquireInstanceLock("ISDNKalvo", nullptr, &lockProblem)) {
    case InstanceLockResult::HeldByAnother:
      return 0;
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
    return -1;
  }

  if (!lockProblem.empty()) {
    const std::string text = "The runtime directory cannot be used: " + lockProblem;
    WriteErrorLog("%s", text.c_str());
    StopBox(text, TitleText);
    return 1;
  }

  // Rewrites that a crash or a kill cut short left their temporary files; this instance
  // holds the lock, so no rewrite of another one is under way.
  RemoveStaleRewrites();

  static QtIoWatcher ioWatcher;
  InstallIoWatcher(&ioWatcher);

  // No window exists yet: the settings' window side has nothing to act on. At the first
  // start (no stored key yet) the language follows the desktop's.
  const bool firstStart = IsFirstStart();
  LoadSettings();
  if (firstStart) gSettings.Language = QLocale::system().language() == QLocale::German ? 0 : 1;

  // The catalogue: German falls back to English; the help pages follow the catalogue.
  SetLanguageDirectory(Paths().ExecutableDirectory + "lang/");
  std::string failure;
  if (!LoadLanguageModule(gSettings.Language, &failure)) {
    StopBox(failure, TitleText);
    return 0;
  }
  const bool german = LoadedLanguage() == 0;
  SetHelpLanguage(german);
  SetContextHelpGerman(german);
  InstallQtTexts(&app, german);
  InstallContextHelpKey(&app);

  CreateJournal();

  MainWindow* window = new MainWindow(/*startIsdn=*/true);
  // Again, now that the window exists: caption, buttons; then position, size and showing.
  LoadSettings();
  window->ApplyStartGeometry();
  // The first start's column widths are in pixels of no particular font: the date and the
  // time get room for their text in this one.
  if (firstStart) FitCallListDateColumns();
  if (minimized) {
    window->showMinimized();
  } else {
    window->show();
  }

  ArmScreenshot(window);
  ArmUiScript(window);

  // A damaged names file ends the program here (its box has been shown); the window
  // closes without saving the settings. One that cannot be read at all is a failed start.
  if (const int names = CheckNamesFileAndJournal(); names <= 0) {
    window->CloseWithoutSaving();
    FinishClosing(app, *window);
    delete window;
    gMsnList.clear();
    FreeLanguageModule();
    return names < 0 ? 1 : 0;
  }
  ReloadCallList();
  // The first start shows the MSN sheet once: nothing is monitored until the user says so.
  if (firstStart)
    QTimer::singleShot(0, window, [window] { window->ShowMsnSettings(FromCp1252(String(4078))); });
  // A signal taken by a box of the start has closed the window already.
  const int code = window->closed() ? 0 : app.exec();
  FinishClosing(app, *window);
  FlushErrorLogRepeats();
  delete window;
  gMsnList.clear();
  FreeLanguageModule();
  return code;
}
