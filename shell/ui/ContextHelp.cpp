/*
 * Maps help topic numbers to What's This texts in German or English, and lets a plain F1 show the
 * text of the focused control. The flag set by SetContextHelpGerman chooses which of each entry's
 * two texts WhatsThisText returns. The key filter is installed once on the application and only
 * reads the texts already set on the widgets.
 */
#include "shell/ui/ContextHelp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWhatsThis>
#include <QWidget>

namespace kalvo {
namespace {
// Selects the German text of each entry when true. It is false until SetContextHelpGerman is
// called, so texts start out English.
bool gGerman = false;

struct Entry {
  unsigned topic;
  const char* german;
  const char* english;
};
constexpr Entry kTexts[] = {
    {2160591053u, "Uhrzeit und Datum des letzten Anrufs.", "Time and date of the last call."},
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
     "Die Anrufliste: ein Anruf je Zeile, der neueste oben. Das Symbol zeigt die Art des Anrufs "
     "und ob eine Nachricht noch ungehört ist. Ein Klick auf eine Spaltenüberschrift sortiert, "
     "die rechte Maustaste öffnet die Befehle für den Anruf, ein Doppelklick den Anrufer in der "
     "Namensdatenbank, Entf löscht den Anruf.",
     "The call list: one call per row, the newest at the top. The icon tells the kind of call and "
     "whether a message is still unheard. Click a column header to sort; the right mouse button "
     "opens the call's commands, a double click the caller in the names database, Del deletes "
     "the call."},
    {2348024531u,
     "Die Statusleiste: Zustand der ISDN-Anbindung, Anzahl der Controller und Hinweise, etwa "
     "auf Einträge im Fehlerprotokoll KALVO32.ERR.",
     "The status bar: state of the ISDN connection, number of controllers, and notices such as "
     "entries in the error log KALVO32.ERR."},
};

class HelpKeyFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Sees every event sent to any object of the application. Only an F1 press without modifiers is
  // handled; every other event passes on unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    // Walk up from the focused widget to the first one that has a text.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
      if (w->whatsThis().isEmpty()) continue;
      // The text pops up a quarter of the way into the widget. Returning true keeps the key from
      // reaching the focused widget.
      QWhatsThis::showText(w->mapToGlobal(QPoint(w->width() / 4, w->height() / 4)), w->whatsThis(),
                           w);
      return true;
    }
    (void)watched;
    // With no focused widget, or none with a text between it and the top, F1 goes on as usual.
    return false;
  }
};

}  // namespace

void SetContextHelpGerman(bool german) {
  gGerman = german;
}

bool ContextHelpGerman() {
  return gGerman;
}

QString WhatsThisText(unsigned topic) {
  // A linear search: the first entry with the topic wins.
  for (const Entry& e : kTexts) {
    if (e.topic != topic) continue;
    return QString::fromUtf8(gGerman ? e.german : e.english);
  }
  return {};
}

void InstallContextHelpKey(QObject* application) {
  // A second call adds no second filter. A null application is ignored and does not set the flag,
  // so a later call can still install the filter.
  static bool installed = false;
  if (installed || !application) return;
  application->installEventFilter(new HelpKeyFilter(application));
  installed = true;
}

}  // namespace kalvo
