// Process-wide values of the start-up: the title text, the help pages and the version.
#pragma once

#include <string>

namespace kalvo {

// Caption of the start-up boxes; the main window replaces it with text 4041.
extern char TitleText[256];
// Version of the program (the project version, "1.0.0") for the About box.
extern const char* const VersionText;

// Exit codes of kalvo32 (docs/program.md). A second instance ends with kExitOk.
enum ExitCode : int {
  kExitOk = 0,            // ended through Exit or a signal; a second instance; --help
  kExitFailure = 1,       // the runtime directory, the names file or a store write failed
  kExitUsage = 2,         // an unknown option, or an option that must stand alone did not
  kExitQtRuntime = 3,     // the Qt run time is older than the one built against
  kExitProgramPaths = 4,  // the program directory and its file paths cannot be made
  kExitLanguage = 5,      // no language catalogue
  kExitNamesDamaged = 6,  // the names file is damaged (after its box)
  kExitJournal = 7,       // the journal cannot be created (after its box)
};

// The start-up check of the files: the names file is created when missing and checked
// (CheckNamesFile), then the journal is created when missing (CreateJournal). 1 when the
// program may run; 0 when the names file is damaged, -1 when it cannot be read at all, -2
// when the journal cannot be created; the failing step has shown its box.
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
