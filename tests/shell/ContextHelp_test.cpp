// Context help: every control with a topic number has a What's This text in both languages,
// the help pages exist in both languages, and every topic's page and anchor are there.
#include "shell/ui/ContextHelp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWhatsThis>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/Startup.h"
#include "tests/support/QtTestApp.h"

namespace kalvo {
namespace {

// Help pages are found under KALVO_SOURCE_DIR, or under the current directory when it is unset.
// The path ends in a slash so that "de/" or "en/" can be appended.
std::string HelpSource() {
  const char* source = std::getenv("KALVO_SOURCE_DIR");
  return std::string(source ? source : ".") + "/resources/help/";
}

// A file that cannot be opened yields an empty string, so the tests take "empty" to mean missing.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Controls expected to carry a help topic; 1001 at the end of the first test is the
// counterexample.
constexpr int kControls[] = {205, 206, 207, 208, 1101, 1102, 1103, 1104, 1105, 1000, 201};

TEST(ContextHelp, EveryControlHasItsTextInBothLanguages) {
  for (bool german : {false, true}) {
    SetContextHelpGerman(german);
    for (int control : kControls) {
      SCOPED_TRACE(std::to_string(control) + (german ? " de" : " en"));
      const unsigned topic = HelpTopicOfControl(control);
      ASSERT_NE(topic, 0u);
      EXPECT_FALSE(WhatsThisText(topic).isEmpty());
    }
  }
  // The language switch is global, so it is reset to English before the remaining checks.
  SetContextHelpGerman(false);
  EXPECT_TRUE(WhatsThisText(12345).isEmpty());
  EXPECT_EQ(HelpTopicOfControl(1001), 0u);
}

TEST(ContextHelp, PagesAndAnchorsOfEveryTopicExistInBothLanguages) {
  for (const char* language : {"de/", "en/"}) {
    const std::string dir = HelpSource() + language;
    EXPECT_FALSE(Read(dir + "index.html").empty()) << dir;
    for (int control : kControls) {
      const std::string page = HelpTopicPage(HelpTopicOfControl(control));
      ASSERT_FALSE(page.empty()) << control;
      // A page may carry "#anchor". substr(0, npos) keeps the whole name when there is none;
      // otherwise the anchor must appear as an id attribute.
      const std::size_t hash = page.find('#');
      const std::string html = Read(dir + page.substr(0, hash));
      SCOPED_TRACE(dir + page);
      ASSERT_FALSE(html.empty());
      if (hash != std::string::npos) {
        EXPECT_NE(html.find("id=\"" + page.substr(hash + 1) + "\""), std::string::npos);
      }
    }
    // Every page links only to pages that exist.
    const std::string index = Read(dir + "index.html");
    for (std::size_t at = index.find("href=\""); at != std::string::npos;
         at = index.find("href=\"", at + 1)) {
      // at + 6 skips past href=" and the target runs to the next quote. An anchor is cut off
      // before reading the file.
      const std::string target = index.substr(at + 6, index.find('"', at + 6) - at - 6);
      EXPECT_FALSE(Read(dir + target.substr(0, target.find('#'))).empty()) << target;
    }
  }
}

TEST(ContextHelp, F1ShowsTheTextOfTheFocusedControl) {
  InstallContextHelpKey(&test::TestApplication());
  QLineEdit field;
  field.setWhatsThis(QStringLiteral("Time and date of the last call."));
  field.show();
  field.setFocus();
  QApplication::processEvents();
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(&field, &f1);
  QApplication::processEvents();
  bool shown = false;
  // The What's This popup is a top-level widget of class QWhatsThat, so a visible one proves that
  // F1 reached the handler.
  for (QWidget* w : QApplication::topLevelWidgets())
    shown |= w->isVisible() && w->inherits("QWhatsThat");
  EXPECT_TRUE(shown);
  // Hides the popup so it does not remain among the top-level widgets that later tests inspect.
  QWhatsThis::hideText();
}

}  // namespace
}  // namespace kalvo
