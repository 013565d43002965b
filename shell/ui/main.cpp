// kalvo32: the program users run.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>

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

void StopBox(const std::string& text, const char* caption) {
  Services().desktop->MessageBox(text, caption, BoxIcon::Stop, BoxButtons::Ok);
}

// The closing sequence ends on a timer of its own (DisconnectAll's wait for the calls to be
// cleared, bounded by its deadline); the main loop runs until it has, also when the loop
// was ended from elsewhere (the end of the session) or never ran (a box of the start).
void FinishClosing(QApplication& app, const MainWindow& window) {
  while (window.closed() && !window.shutDown()) app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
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

  // No window exists yet: the settings' window side has nothing to act on.
  LoadSettings();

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
  if (minimized) {
    window->showMinimized();
  } else {
    window->show();
  }

  ArmScreenshot(window);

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
  // A signal taken by a box of the start has closed the window already.
  const int code = window->closed() ? 0 : app.exec();
  FinishClosing(app, *window);
  FlushErrorLogRepeats();
  delete window;
  gMsnList.clear();
  FreeLanguageModule();
  return code;
}
