#include "shell/ui/Headless.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ErrorLog.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"

namespace kalvo {

bool IsHeadlessCommandLine(int argc, char* argv[]) {
  return argc == 2 && std::strcmp(argv[1], "--headless") == 0;
}

namespace {

QtMessageHandler gQtHandler = nullptr;

// The offscreen platform says that it cannot do what a window on a screen does (size hints,
// window states); in a server's log that is noise. Everything else passes on.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
    return;
  if (gQtHandler) gQtHandler(type, context, text);
}

}  // namespace

void PrepareHeadlessRun() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  gQtHandler = qInstallMessageHandler(QuietOffscreenNotes);
}

void RouteBoxesToErrorLog() {
  InstallQtServices().desktop.boxSink = [](std::string_view text, std::string_view caption) {
    const std::string c(caption), t(text);
    WriteErrorLog("%s: %s", c.c_str(), t.c_str());
    std::fprintf(stderr, "kalvo32: %s: %s\n", Cp1252ToUtf8(c).c_str(), Cp1252ToUtf8(t).c_str());
    std::fflush(stderr);
  };
}

void ReportHeadlessFirstStart() {
  const char* text =
      "no settings yet, so no MSN is monitored: set the MSNs up in the window (kalvo32), "
      "then start the server again";
  WriteErrorLog("%s", text);
  std::fprintf(stderr, "kalvo32: %s\n", text);
}

}  // namespace kalvo
