/*
 * Holds the process-wide title, version and help-path values, checks the names file and journal at
 * start, and maps context help from control to page. HelpTopicOfControl turns a main-window
 * control id into a topic number, which HelpTopicPage looks up in a fixed table. HelpDirectory and
 * HelpFile stay empty until SetHelpLanguage runs.
 */
#include "shell/Startup.h"

#include "calls/Journal.h"
#include "names/NamesDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

namespace kalvo {

char TitleText[256] = "ISDN Kalvo 32";
#ifndef KALVO_VERSION
// A build can define KALVO_VERSION itself; only without it is this text used.
#define KALVO_VERSION "1.0.0"
#endif
const char* const VersionText = KALVO_VERSION;
std::string HelpDirectory;
std::string HelpFile;

int CheckNamesFileAndJournal() {
  const int names = CheckNamesFile();
  // A damaged (0) or unreadable (-1) names file is passed back unchanged, so the journal is only
  // created once the names file has checked out.
  if (names <= 0) return names;
  return CreateJournal() ? 1 : -2;
}

void RemoveStaleRewrites() {
  for (const std::string& path : {Paths().JournalPath, Paths().NamesPath, SettingsStorePath()})
    RemoveStaleTemporaryFiles(path);
}

void SetHelpLanguage(bool german) {
  HelpDirectory = Paths().ResourceDirectory + (german ? "help/de/" : "help/en/");
  HelpFile = HelpDirectory + "index.html";
}

namespace {
struct Topic {
  unsigned number;
  const char* page;
};
// Every number HelpTopicOfControl returns appears here; a number that is not here gives an empty
// page.
constexpr Topic kTopics[] = {
    {2160591053u, "main-window.html#time"},   {2160591054u, "main-window.html#called"},
    {2160591055u, "main-window.html#caller"}, {2160591056u, "main-window.html#service"},
    {2348024533u, "call-list.html"},          {2348024531u, "main-window.html#statusbar"},
};
}  // namespace

std::string HelpTopicPage(unsigned topic) {
  for (const Topic& t : kTopics)
    if (t.number == topic) return t.page;
  return {};
}

unsigned HelpTopicOfControl(int id) {
  // Most topics have two control ids, so 206 and 1102 both give 2160591054, which HelpTopicPage
  // turns into "main-window.html#called".
  switch (id) {
    case 205:
    case 1101:
      return 2160591053u;
    case 206:
    case 1102:
      return 2160591054u;
    case 207:
    case 1103:
      return 2160591055u;
    case 208:
    case 1104:
      return 2160591056u;
    case 1000:
    case 1105:
      return 2348024533u;
    case 201:
      return 2348024531u;
    default:
      return 0;
  }
}

}  // namespace kalvo
