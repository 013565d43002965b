// What's This texts of the settings sheets' controls, German and English.
#include "shell/ui/ContextHelp.h"
#include "shell/ui/SheetControls.h"

namespace kalvo {
namespace {

// One What's This text in both languages, shared by up to four controls, usually a field together
// with its label or buttons. For example, {801, 1901} covers the minimize edit and its label on
// the general page.
struct HelpEntry {
  // Control IDs as used in "control<ID>" names. Aggregate initialization fills unused slots with
  // 0, so {{701}} stores 701, 0, 0, 0. SheetHelpText skips those zeros, so ID 0 never matches.
  int ids[4];
  // UTF-8 text, which SheetHelpText turns into a QString through QString::fromUtf8.
  const char* german;
  // The English text, chosen when ContextHelpGerman() returns false.
  const char* english;
};

// Searched from the top, so an ID listed in more than one entry would get the first entry's text.
// A control with no entry gets no What's This text, because ApplySheetHelp sets only non-empty
// texts; for example, the MQTT labels 2120 to 2124 have none. When a text needs more than four
// IDs, the entry is repeated, as the entry for 733 repeats the text of 707, 722, 725 and 728.
// Adding help for a new control means adding its ID to an entry with a free slot or adding a new
// entry.
constexpr HelpEntry kHelp[] = {
    {{701},
     "Nur Anrufe an überwachte MSNs werden angezeigt, gemeldet und beantwortet.",
     "Only calls to monitored MSNs are shown, signalled and answered."},
    {{706},
     "Anrufe an diese MSN werden in das Anrufprotokoll geschrieben.",
     "Calls to this MSN are written to the call journal."},
    {{709},
     "Anrufe an diese MSN werden über DDE an andere Programme weitergegeben.",
     "Calls to this MSN are passed on to other programs over DDE."},
    {{711},
     "Anrufe ohne Rufnummer des Anrufers werden abgewiesen.",
     "Calls without the caller's number are rejected."},
    {{702, 1705},
     "Die Rufnummer (MSN), wie sie vom Amt gemeldet wird, ohne Vorwahl.",
     "The number (MSN) as the exchange reports it, without the area code."},
    {{703, 1706},
     "Der Text, der statt der Rufnummer als angerufene MSN angezeigt wird.",
     "The text shown as the called MSN in place of its digits."},
    {{704, 705, 1707},
     "Die WAV-Datei, die bei einem Anruf an diese MSN gespielt wird. Ein geleertes Feld löscht "
     "sie.",
     "The WAV file played when a call to this MSN arrives. Emptying the field removes it."},
    {{720, 721, 1720},
     "Die Ansage, die der Anrufbeantworter ohne Aufnahme spielt.",
     "The announcement the answering machine plays without recording."},
    {{723, 724, 1723},
     "Die Ansage, die vor einer Aufnahme gespielt wird.",
     "The announcement played before a recording."},
    {{707, 722, 725, 728}, "Spielt die Datei zur Probe.", "Plays the file as a test."},
    {{733}, "Spielt die Datei zur Probe.", "Plays the file as a test."},
    {{801, 1901},
     "Nach so vielen Sekunden wird das Fenster nach einem Anruf wieder verkleinert; 0: es bleibt "
     "offen, negativ: ein Anruf öffnet es nicht.",
     "After this many seconds the window is minimized again after a call; 0: it stays open; "
     "negative: a call does not open it."},
    {{802, 1902},
     "Ein Anruf derselben Nummer innerhalb dieser Zeit zählt als Wiederholung; 0 schaltet das ab.",
     "A call from the same number within this time counts as a repeat; 0 switches this off."},
    {{808, 1908},
     "Die Schriftgröße der Felder im Hauptfenster, in Punkt.",
     "The font size of the main window's fields, in points."},
    {{803, 1903},
     "So viele der letzten Einträge des Anrufprotokolls kommen beim Start in die Anrufliste; 0 "
     "keine, negativ alle.",
     "This many of the latest journal entries are put into the call list at start; 0 none, "
     "negative all."},
    {{807},
     "Rufnummern von der ISDN-Karte werden mit einer führenden Null angezeigt.",
     "Numbers from the ISDN card are shown with a leading zero."},
    {{909},
     "Das Symbol im Infobereich blinkt, bis ein neuer Anruf gesehen wurde.",
     "The tray icon blinks until a new call has been seen."},
    {{910},
     "Die Rollen-LED der Tastatur blinkt, bis ein neuer Anruf gesehen wurde.",
     "The keyboard's Scroll Lock LED blinks until a new call has been seen."},
    {{916},
     "Der Desktop startet das Programm beim Anmelden minimiert "
     "(~/.config/autostart/kalvo32.desktop).",
     "The desktop starts the program minimized at login (~/.config/autostart/kalvo32.desktop)."},
    {{1037, 1041, 1039},
     "Das Programm, das bei jedem Anruf gestartet wird.",
     "The program started on every call."},
    {{1038, 1040},
     "Die Parameter des Programms; $Time, $Called, $CallerName und $CallerNumber werden ersetzt.",
     "The program's parameters; $Time, $Called, $CallerName and $CallerNumber are replaced."},
    {{1042, 1027},
     "Startet das Programm mit einem Beispielanruf.",
     "Starts the program with a sample call."},
    {{1008, 1009, 2008},
     "Die Anzahl der MSN-Einträge (1 bis 99); sie wird mit OK übernommen.",
     "The number of MSN entries (1 to 99); it takes effect with OK."},
    {{101, 102, 103},
     "Die Sprache des Programms; sie gilt nach einem Neustart.",
     "The program's language; it takes effect after a restart."},
    {{804},
     "Die Anrufe kommen von der ISDN-Karte dieses Rechners.",
     "Calls come from this computer's ISDN card."},
    {{805},
     "Die Anrufe kommen vom DDE-Server eines anderen Rechners.",
     "Calls come from the DDE server on another computer."},
    {{806},
     "Andere Rechner können die Anrufe über das Netzwerk erhalten.",
     "Other computers can receive the calls over the network."},
    {{809, 1800},
     "Der Rechner, dessen DDE-Server die Anrufe liefert.",
     "The computer whose DDE server provides the calls."},
    {{917, 919, 920},
     "Rückwärtssuche in D-Info 97: das Programm der CD.",
     "Reverse lookup in D-Info 97: the CD's program."},
    {{921, 923, 924},
     "Rückwärtssuche in Klicktel 98: das Programm der CD.",
     "Reverse lookup in Klicktel 98: the CD's program."},
    {{925},
     "Jeder Anrufer wird bei seinem Anruf auf der CD gesucht.",
     "Every caller is looked up on the CD when the call arrives."},
    {{3034, 3035, 3036},
     "Die Reihenfolge von Vor- und Nachname in den Suchergebnissen.",
     "The order of first and last name in the search results."},
    {{810},
     "Das Symbol im Infobereich zeigt den Zustand der Leitung.",
     "The tray icon shows the state of the line."},
    {{911},
     "Ein Signalton bei jeder Änderung des Leitungszustands.",
     "A beep on every change of the line state."},
    {{726, 727, 1726},
     "Die Ansage nach einer Aufnahme.",
     "The announcement played after a recording."},
    {{731, 732, 1731},
     "Der Ton vor dem Beginn der Aufnahme.",
     "The sound played before the recording starts."},
    {{3064, 3063, 3062},
     "Die längste Aufnahme in Sekunden (1 bis 300).",
     "The longest recording in seconds (1 to 300)."},
    {{729, 730, 1729},
     "Nach so vielen Sekunden nimmt der Anrufbeantworter an (0 bis 45).",
     "The answering machine takes the call after this many seconds (0 to 45)."},
    {{735, 734, 1735},
     "Die Lautstärke beim Abhören der Nachrichten in Prozent.",
     "The playback volume of messages in percent."},
    {{1029, 1028, 1030},
     "Das Programm, das für einen Eintrag der Anrufliste gestartet wird.",
     "The program started for an entry of the call list."},
    {{1026, 1025},
     "Die Parameter des Programms; $Time, $Called, $CallerName und $CallerNumber werden ersetzt.",
     "The program's parameters; $Time, $Called, $CallerName and $CallerNumber are replaced."},
    {{1950},
     "Mit führender Null erhält ein Anrufer aus dem Ausland \"+\" statt \"00\" vor seiner "
     "Nummer.",
     "With the leading zero a caller from abroad gets \"+\" instead of \"00\" before the "
     "number."},
    {{1951, 1952},
     "Die Landesvorwahl dieses Anschlusses (49 für Deutschland): Einträge im Namensverzeichnis "
     "mit \"+49\" oder \"0049\" passen dann auf Anrufer mit \"0\".",
     "The country code of this line (49 for Germany): entries of the names database written "
     "with \"+49\" or \"0049\" then match callers shown with \"0\"."},
    {{1960, 1962, 1964},
     "Das Programm, das nach einer aufgezeichneten Nachricht gestartet wird, etwa um sie per "
     "E-Mail zu senden. Leer: keines.",
     "The program started after a message was recorded, for example to mail it. Empty: none."},
    {{1961, 1963, 1965},
     "Die Parameter dieses Programms; $Time, $Called, $CallerName, $CallerNumber, $MessageFile "
     "und $MessageSeconds werden ersetzt. Test startet es mit einem Beispiel.",
     "This program's parameters; $Time, $Called, $CallerName, $CallerNumber, $MessageFile and "
     "$MessageSeconds are replaced. Test starts it with a sample."},
    {{2101},
     "Jeder angezeigte Anruf und jede neue Nachricht erscheint als Benachrichtigung des Desktops.",
     "Every shown call and every new message appears as a notification of the desktop."},
    {{2111, 2112, 2113},
     "Jeder Anruf geht als JSON an den MQTT-Broker: PRÄFIX/call, PRÄFIX/message, PRÄFIX/line.",
     "Every call goes to the MQTT broker as JSON: PREFIX/call, PREFIX/message, PREFIX/line."},
    {{2114, 2115},
     "Benutzer und Passwort beim Broker; das Passwort steht in einer eigenen Datei (Modus 0600) "
     "und wird nie angezeigt.",
     "User and password at the broker; the password is kept in a file of its own (mode 0600) and "
     "never shown."},
    {{2116, 2117},
     "TLS prüft den Broker gegen die Zertifizierungsstellen des Systems; das Präfix steht vor "
     "jedem Thema.",
     "TLS checks the broker against the system's certificate authorities; the prefix starts every "
     "topic."},
};

}  // namespace

// Walks the entries in order and each entry's four slots in turn, returning at the first match in
// the language ContextHelpGerman() reports at the time of the call. Example: 1902 is found in the
// {802, 1902} entry and gets the repeat-time text. Zero and IDs without an entry, such as 2120,
// fall through to an empty QString, which ApplySheetHelp leaves unset.
QString SheetHelpText(int controlId) {
  for (const HelpEntry& e : kHelp)
    for (int id : e.ids)
      if (id == controlId && id != 0)
        return QString::fromUtf8(ContextHelpGerman() ? e.german : e.english);
  return {};
}

}  // namespace kalvo
