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
  static ProgramPaths paths;
  return paths;
}

static std::string WithSlash(std::string d) {
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

void SetProgramDirectory(const std::string& directory) {
  ProgramPaths& p = Paths();
  p.ProgramDirectory = WithSlash(directory);
  p.ModuleStem = p.ProgramDirectory + "kalvo32";
  p.JournalPath = p.ModuleStem + ".LOG";
  p.NamesPath = p.ModuleStem + ".NAM";
  p.ErrorLogPath = p.ModuleStem + ".ERR";
  if (p.ExecutableDirectory.empty()) p.ExecutableDirectory = ExecutableDirectory();
}

std::string ExecutableDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return WithSlash(exe.parent_path().string());
}

bool ResolveProgramPaths(std::string* error) {
  namespace fs = std::filesystem;
  Paths().ExecutableDirectory = ExecutableDirectory();
  std::string dir;
  if (const char* home = std::getenv("KALVO_HOME"); home && *home) {
    dir = home;
  } else if (access(Paths().ExecutableDirectory.c_str(), W_OK) == 0) {
    dir = Paths().ExecutableDirectory;
  } else {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* userHome = std::getenv("HOME");
    if (data && *data) {
      dir = std::string(data) + "/kalvo32";
    } else if (userHome && *userHome) {
      dir = std::string(userHome) + "/.local/share/kalvo32";
    } else {
      if (error) *error = "neither KALVO_HOME, XDG_DATA_HOME nor HOME is set";
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    if (error) *error = "cannot create " + dir;
    return false;
  }
  SetProgramDirectory(dir);
  return true;
}

bool MakePrivateDirectory(const std::string& dir, std::string* error) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (error) *error = dir + ": " + std::strerror(errno);
    return false;
  }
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
  return MakePrivateDirectory(dir, error) ? dir : std::string();
}

}  // namespace kalvo
