// Process-wide values of the start-up: the title text, the help pages and the version.
#pragma once

#include <string>

namespace kalvo {

// Caption of the start-up boxes; the main window replaces it with text 4041.
extern char TitleText[256];
// Version of the program (the project version, "1.0.0") for the About box.
extern const char* const VersionText;

// The start-up check of the files: the names file is created when missing and checked
// (CheckNamesFile), then the journal is created when missing (CreateJournal). 1 when the
// program may run; 0 when the names file is damaged or the journal cannot be created, -1
// when the names file cannot be read at all; the failing step has shown its box.
int CheckNamesFileAndJournal();

// Removes the temporary files of interrupted rewrites of the journal, the names file and
// the settings store (platform/AtomicFile). Called at start once the instance lock is held.
void RemoveStaleRewrites();

// Help pages: the directory "help/de/" or "help/en/" beside the program, chosen with the
// catalogue's language. HelpFile is its start page.
extern std::string HelpDirectory;
extern std::string HelpFile;
void SetHelpLanguage(bool german);

// Page and anchor of a context-help topic number ("main-window.html#caller"), empty when
// the topic is unknown.
std::string HelpTopicPage(unsigned topic);
// Topic number of a main-window control (205..208, 1000, 1101..1105, 201); 0 for none.
unsigned HelpTopicOfControl(int controlId);

}  // namespace kalvo
