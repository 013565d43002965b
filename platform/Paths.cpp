/*
 * Works out the program's file locations and keeps them in one process-wide ProgramPaths.
 * ResolveProgramPaths reads the environment and /proc/self/exe, picks the program directory with
 * ChooseProgramDirectory, creates it and passes it to SetProgramDirectory, which derives the stem
 * and the journal, names and error-log paths. SetProgramDirectory fills the executable and
 * resource directories only when they are still empty. Separately, UserRuntimeDirectory finds a
 * private per-user directory: $XDG_RUNTIME_DIR when it passes ownership, mode and access checks,
 * else /tmp/kalvo32-<uid>, created or checked by MakePrivateDirectory.
 */
#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kalvo {

ProgramPaths& Paths() {
  // A function-local static, built on the first call; every setter in this file writes into this
  // one object.
  static ProgramPaths paths;
  return paths;
}

// An empty string becomes "/"; "/opt/x" becomes "/opt/x/", and "/opt/x/" stays as it is.
static std::string WithSlash(std::string d) {
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

void SetProgramDirectory(const std::string& directory) {
  ProgramPaths& p = Paths();
  p.ProgramDirectory = WithSlash(directory);
  // Example: directory "/home/u/.local/share/kalvo32" gives the stem ".../kalvo32/kalvo32" and the
  // journal ".../kalvo32/kalvo32.LOG".
  p.ModuleStem = p.ProgramDirectory + "kalvo32";
  p.JournalPath = p.ModuleStem + ".LOG";
  p.NamesPath = p.ModuleStem + ".NAM";
  p.ErrorLogPath = p.ModuleStem + ".ERR";
  // These are filled only when empty, so values already stored by ResolveProgramPaths are kept.
  if (p.ExecutableDirectory.empty()) p.ExecutableDirectory = ExecutableDirectory();
  if (p.ResourceDirectory.empty())
    p.ResourceDirectory = ResourceDirectoryFor(p.ExecutableDirectory);
}

std::string ExecutableDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, this falls back to the current directory, already written with
  // its '/'.
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}

// Relative paths from the installed bin/ directory, set by the build from the install
// directories (GNUInstallDirs).
#ifndef KALVO_BIN_TO_DATA
#define KALVO_BIN_TO_DATA "../share/kalvo32"
#endif
#ifndef KALVO_BIN_TO_HELPERS
#define KALVO_BIN_TO_HELPERS "../libexec/kalvo32"
#endif

static std::string Below(const std::string& directory, const char* relative) {
  // lexically_normal folds ".." without touching the disk: "/usr/bin/" joined with
  // "../share/kalvo32" gives "/usr/share/kalvo32/".
  const std::filesystem::path joined = std::filesystem::path(directory) / relative;
  return WithSlash(joined.lexically_normal().string());
}

bool IsBuildTreeDirectory(const std::string& executableDirectory) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path yield false instead of throwing.
  return std::filesystem::is_regular_file(
      std::filesystem::path(WithSlash(executableDirectory)) / ".." / "CMakeCache.txt", ec);
}

std::string ChooseProgramDirectory(const std::string& kalvoHome,
                                   const std::string& executableDirectory,
                                   bool buildTreeAndWritable, const std::string& xdgDataHome,
                                   const std::string& home) {
  // The rules are tried in order and the result has no trailing '/'. Example: with no KALVO_HOME,
  // no writable build tree, XDG_DATA_HOME "data" (relative, so skipped) and HOME "/home/u", the
  // result is "/home/u/.local/share/kalvo32".
  if (!kalvoHome.empty()) return kalvoHome;
  if (buildTreeAndWritable && !executableDirectory.empty()) return executableDirectory;
  if (!xdgDataHome.empty() && xdgDataHome.front() == '/') return xdgDataHome + "/kalvo32";
  if (!home.empty()) return home + "/.local/share/kalvo32";
  return "";
}

std::string ResourceDirectoryFor(const std::string& executableDirectory) {
  std::error_code ec;
  const std::string beside = WithSlash(executableDirectory);
  // A lang/ directory beside the binary marks a build tree, whose resources sit next to the
  // executable.
  if (std::filesystem::is_directory(beside + "lang", ec)) return beside;
  return Below(beside, KALVO_BIN_TO_DATA);
}

std::string InstalledHelperDirectoryFor(const std::string& executableDirectory) {
  return Below(WithSlash(executableDirectory), KALVO_BIN_TO_HELPERS);
}

bool ResolveProgramPaths(std::string* error) {
  namespace fs = std::filesystem;
  ProgramPaths& p = Paths();
  p.ExecutableDirectory = ExecutableDirectory();
  p.ResourceDirectory = ResourceDirectoryFor(p.ExecutableDirectory);
  // An unset variable reads as "", which ChooseProgramDirectory treats as not given.
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  // A build tree counts only when its bin directory is also writable by this process.
  const bool besideBinary = IsBuildTreeDirectory(p.ExecutableDirectory) &&
                            access(p.ExecutableDirectory.c_str(), W_OK) == 0;
  const std::string dir = ChooseProgramDirectory(env("KALVO_HOME"), p.ExecutableDirectory,
                                                 besideBinary, env("XDG_DATA_HOME"), env("HOME"));
  if (dir.empty()) {
    if (error) *error = "neither KALVO_HOME, XDG_DATA_HOME nor HOME is set";
    return false;
  }
  std::error_code ec;
  // The error is ignored here; the is_directory test below decides, so a directory that already
  // exists passes.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    if (error) *error = "cannot create " + dir;
    return false;
  }
  SetProgramDirectory(dir);
  return true;
}

bool MakePrivateDirectory(const std::string& dir, std::string* error) {
  // EEXIST is tolerated, so an existing directory goes on to the ownership and mode checks below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // lstat does not follow a symlink, so a link at this name fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0) {
    if (error) *error = dir + ": " + std::strerror(errno);
    return false;
  }
  // Any group or other permission bit rejects the directory, and so does an owner other than the
  // real uid.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    if (error) *error = dir + " is not a private directory of this user";
    return false;
  }
  return true;
}

std::string FallbackRuntimeDirectory() {
  return "/tmp/kalvo32-" + std::to_string(getuid());
}

namespace {

// $XDG_RUNTIME_DIR as the session manager makes it: an absolute path to a directory of
// this user that nobody else may enter, and that this user may write.
bool UsableXdgRuntimeDirectory(std::string* dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return false;
  std::string d = runtime;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  struct stat st;
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0077) != 0 || access(d.c_str(), W_OK | X_OK) != 0)
    return false;
  *dir = d;
  return true;
}

}  // namespace

std::string UserRuntimeDirectory(std::string* error) {
  std::string dir;
  if (UsableXdgRuntimeDirectory(&dir)) return dir;
  dir = FallbackRuntimeDirectory();
  // On failure the result is empty and the reason is in *error.
  return MakePrivateDirectory(dir, error) ? dir : std::string();
}

}  // namespace kalvo
