#include "shell/ui/ContextHelp.h"

#include "shell/Startup.h"

namespace kalvo {
namespace {
bool gGerman = false;

struct Entry {
  unsigned topic;
  const char* german;
  const char* english;
};
constexpr Entry kTexts[] = {
    {2160591053u, "Uhrzeit und Datum des letzten Anrufs.",
     "Time and date of the last call."},
    {2160591054u,
     "Die angerufene Rufnummer (MSN) des letzten Anrufs, oder ihr Anzeigetext aus den "
     "MSN-Einstellungen.",
     "The number (MSN) the last call was made to, or its display text from the MSN settings."},
    {2160591055u,
     "Der Anrufer des letzten Anrufs: sein Name aus der Namensdatenbank, sonst seine Rufnummer.",
     "The caller of the last call: the name from the names database, else the number."},
    {2160591056u, "Der Dienst des letzten Anrufs (Sprache, Telefonie, Fax, Daten ...).",
     "The service of the last call (speech, telephony, fax, data ...)."},
    {2348024533u,
     "Die Anrufliste: ein Anruf je Zeile, der neueste oben. Ein Klick auf eine Spaltenüberschrift "
     "sortiert, die rechte Maustaste öffnet die Befehle für den Anruf, Entf löscht ihn.",
     "The call list: one call per row, the newest at the top. Click a column header to sort, "
     "use the right mouse button for the call's commands, Del deletes it."},
    {2348024531u,
     "Die Statusleiste: Zustand der ISDN-Anbindung, Anzahl der Controller und Hinweise, etwa "
     "auf Einträge im Fehlerprotokoll KALVO32.ERR.",
     "The status bar: state of the ISDN connection, number of controllers, and notices such as "
     "entries in the error log KALVO32.ERR."},
};
}  // namespace

void SetContextHelpGerman(bool german) { gGerman = german; }

QString WhatsThisText(unsigned topic) {
  for (const Entry& e : kTexts) {
    if (e.topic != topic) continue;
    const QString page = QString::fromStdString(HelpTopicPage(topic));
    return QString::fromUtf8(gGerman ? e.german : e.english);
  }
  return {};
}

}  // namespace kalvo
