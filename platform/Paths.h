// Process-wide file locations, set once at start.
//
// ProgramDirectory is the directory named by KALVO_HOME when set, else the executable's
// directory when the program runs from its build directory and may write there, else
// $XDG_DATA_HOME/kalvo32/ (~/.local/share/kalvo32/; created). An installed program never
// keeps its files beside its binary. It always ends with '/'. ModuleStem is ProgramDirectory +
// "kalvo32"; the journal, names file and error log are ModuleStem + ".LOG", ".NAM", ".ERR".
// Recorded messages go to ProgramDirectory.
#pragma once

#include <string>

namespace kalvo {

inline constexpr int PlatformCode = 0;
inline constexpr const char* InternalName = "ISDN Kalvo32";

struct ProgramPaths {
  std::string ProgramDirectory;  // with trailing '/'
  std::string ModuleStem;
  std::string JournalPath;          // ModuleStem + ".LOG"
  std::string NamesPath;            // ModuleStem + ".NAM"
  std::string ErrorLogPath;         // ModuleStem + ".ERR"
  std::string ExecutableDirectory;  // where the running executable is
  std::string ResourceDirectory;    // where the catalogues (lang/) and help pages (help/) are
};

ProgramPaths& Paths();

// Sets ProgramDirectory (a trailing '/' is added) and every path derived from it.
void SetProgramDirectory(const std::string& directory);

// Resolves the directories from the environment and the executable's location
// (/proc/self/exe) and stores them in Paths(). Returns false with a reason when no
// usable directory exists.
bool ResolveProgramPaths(std::string* error);

// Directory of the running executable, with trailing '/'.
std::string ExecutableDirectory();

// True when `executableDirectory` is the bin/ directory of a CMake build tree (the build's
// CMakeCache.txt is in the directory above it): only such a run keeps its files beside it.
bool IsBuildTreeDirectory(const std::string& executableDirectory);

// The program directory's rule, without touching the file system: `kalvoHome` when
// non-empty; else `executableDirectory` when `buildTreeAndWritable`; else
// `xdgDataHome`/kalvo32 when it is an absolute path (a relative one is ignored, as the XDG
// rules say), else `home`/.local/share/kalvo32. "" when none applies.
std::string ChooseProgramDirectory(const std::string& kalvoHome,
                                   const std::string& executableDirectory,
                                   bool buildTreeAndWritable, const std::string& xdgDataHome,
                                   const std::string& home);

// Where the catalogues and help pages are for an executable in `executableDirectory`:
// beside it when lang/ is there (a build tree), else the installed data directory
// (../share/kalvo32/ from bin/). With trailing '/'.
std::string ResourceDirectoryFor(const std::string& executableDirectory);

// Where the installed helper programs (kalvo-capi-host) are for an executable in
// `executableDirectory`: ../libexec/kalvo32/ from bin/. With trailing '/'.
std::string InstalledHelperDirectoryFor(const std::string& executableDirectory);

// Creates `dir` with mode 0700 unless it exists, then checks that it is a directory of this
// user that nobody else may enter; false with the reason otherwise.
bool MakePrivateDirectory(const std::string& dir, std::string* error);
// The user's runtime directory without a trailing '/': $XDG_RUNTIME_DIR when it is usable
// (an absolute path to a directory of this user, mode 0700, writable), else
// /tmp/kalvo32-<uid> made private with MakePrivateDirectory ("" with the reason when that
// fails: another user made it first, or it is open to others).
std::string UserRuntimeDirectory(std::string* error);
// /tmp/kalvo32-<uid>.
std::string FallbackRuntimeDirectory();

}  // namespace kalvo
