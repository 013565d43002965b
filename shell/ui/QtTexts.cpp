/*
 * Gives Qt's own widget texts German wording when the program runs in German. InstallQtTexts first
 * tries to load the German qtbase catalogue from Qt's translation directory. Only when that load
 * fails does it install GermanQtTexts, an in-memory translator that maps a context and an English
 * source text to a fixed German string. In both cases `owner` is the translator's parent, so it
 * lives as long as that object.
 */
#include "shell/ui/QtTexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kalvo {
namespace {

// The German texts of what a user of this program meets from Qt: the buttons of message
// boxes and dialogs, and the context menu of the read-only fields and the names' edits.
class GermanQtTexts final : public QTranslator {
 public:
  explicit GermanQtTexts(QObject* parent) : QTranslator(parent) {
    const char* const buttons[][2] = {
        {"OK", "OK"},
        {"&OK", "&OK"},
        {"Cancel", "Abbrechen"},
        {"&Cancel", "&Abbrechen"},
        {"&Yes", "&Ja"},
        {"&No", "&Nein"},
        {"Yes to &All", "Ja, &alle"},
        {"N&o to All", "N&ein, keine"},
        {"Close", "Schließen"},
        {"&Close", "&Schließen"},
        {"Save", "Speichern"},
        {"&Save", "&Speichern"},
        {"Open", "Öffnen"},
        {"Abort", "Abbrechen"},
        {"Retry", "Wiederholen"},
        {"Ignore", "Ignorieren"},
        {"Discard", "Verwerfen"},
        {"Help", "Hilfe"},
        {"Apply", "Anwenden"},
        {"Reset", "Zurücksetzen"},
        {"Restore Defaults", "Voreinstellungen"},
    };
    // Each button text is registered under every context that shows such buttons, because Qt looks
    // up a translation by context and source together; a pair missing under one context stays
    // English there.
    for (const auto& b : buttons) {
      texts_.insert(Key("QPlatformTheme", b[0]), QString::fromUtf8(b[1]));
      texts_.insert(Key("QGnomeTheme", b[0]), QString::fromUtf8(b[1]));
      texts_.insert(Key("QDialogButtonBox", b[0]), QString::fromUtf8(b[1]));
      texts_.insert(Key("QMessageBox", b[0]), QString::fromUtf8(b[1]));
    }
    const char* const edits[][2] = {
        {"&Undo", "&Rückgängig"},          {"&Redo", "Wieder&herstellen"},
        {"Cu&t", "&Ausschneiden"},         {"&Copy", "&Kopieren"},
        {"&Paste", "Einf&ügen"},           {"Delete", "Löschen"},
        {"Select All", "Alles auswählen"},
    };
    for (const auto& e : edits) {
      texts_.insert(Key("QLineEdit", e[0]), QString::fromUtf8(e[1]));
      texts_.insert(Key("QWidgetTextControl", e[0]), QString::fromUtf8(e[1]));
    }
  }

  // Overridden because no catalogue file is ever loaded into this translator, so the base class
  // would report it as empty.
  bool isEmpty() const override { return false; }

  // A null context or source, and any pair not in the table, gets a null string, which leaves Qt's
  // English text in place. The disambiguation and the plural count are ignored.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (!context || !source) return {};
    return texts_.value(Key(context, source));
  }

 private:
  static QString Key(const char* context, const char* source) {
    // The unit separator keeps context and source apart in one key, e.g. QMessageBox with &Yes
    // becomes "QMessageBox", the separator, then "&Yes".
    return QString::fromLatin1(context) + QLatin1Char('\x1f') + QString::fromUtf8(source);
  }
  QHash<QString, QString> texts_;
};

}  // namespace

void InstallQtTexts(QObject* owner, bool german) {
  if (!german) return;
  auto* system = new QTranslator(owner);
  // With a locale, load tries the locale's name forms in turn, such as qtbase_de_DE and then
  // qtbase_de, in Qt's translation directory.
  if (system->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(system);
    return;
  }
  // A translator that failed to load is deleted at once rather than left to its owner.
  delete system;
  QCoreApplication::installTranslator(new GermanQtTexts(owner));
}

}  // namespace kalvo
