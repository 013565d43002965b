#include "shell/ui/Headless.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <QtGlobal>

#include "base/ErrorLog.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"

namespace kalvo {

bool IsHeadlessCommandLine(int argc, char* argv[]) {
  return argc == 2 && std::strcmp(argv[1], "--headless") == 0;
}

void PrepareHeadlessRun() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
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
