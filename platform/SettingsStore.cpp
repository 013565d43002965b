/*
 * Keeps the program's settings in one file in the user's configuration directory and gives
 * register-like access to its values. Load reads the whole file, parses it with ParseStoreFile
 * into an ordered list of values and builds a case-insensitive index from name to position. The
 * three open calls differ only in whether writing is allowed and whether a missing file is
 * accepted. Reads and writes work on the list in memory; Close writes it back atomically only when
 * the store is writable and something changed, first saving a damaged file's original text under a
 * separate timestamped name.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kalvo {

namespace {

std::string& PathOverride() {
  static std::string path;
  return path;
}

std::string ConfigHome() {
  // A relative XDG_CONFIG_HOME is ignored; next come HOME, then the password entry, then a
  // relative ".config".
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    return std::string(pw->pw_dir) + "/.config";
  }
  return ".config";
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string* content, int* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    // ENOENT is reported apart from other errors so that Load can accept a missing file when
    // creating.
    return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  content->clear();
  char buffer[8192];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ReadResult::Ok;
}

// "<path>.damaged-YYYYmmdd-HHMMSS", with "-2", "-3", ... when that name is taken.
std::string AsidePath(const std::string& path) {
  std::tm tm = LocalTime(Services().clock->Now());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = path + ".damaged-" + stamp;
  std::string candidate = base;
  struct stat st;
  // The candidates run base, base-2, base-3 and so on until lstat finds no file by that name.
  for (int n = 2; lstat(candidate.c_str(), &st) == 0; ++n)
    candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

std::string SettingsStorePath() {
  // A path set with SetSettingsStorePath takes precedence; setting "" brings back the default.
  if (!PathOverride().empty()) return PathOverride();
  return ConfigHome() + "/Morvane Software/ISDN Kalvo.reg";
}

void SetSettingsStorePath(const std::string& path) {
  PathOverride() = path;
}

SettingsStore::SettingsStore() : path_(SettingsStorePath()) {}

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

SettingsStore::~SettingsStore() {
  (void)Close();
}

int SettingsStore::OpenForReading() {
  return Load(false, false);
}

int SettingsStore::OpenForWriting() {
  return Load(true, false);
}

int SettingsStore::Create() {
  return Load(true, true);
}

int SettingsStore::Load(bool forWriting, bool create) {
  (void)Close();
  writable_ = changed_ = damaged_ = false;
  values_.clear();
  index_.clear();
  original_.clear();
  error_.clear();
  problem_.clear();
  keptAside_.clear();

  int err = 0;
  switch (ReadWholeFile(path_, &original_, &err)) {
    case ReadResult::Ok:
      break;
    case ReadResult::Missing:
      if (!create) {
        error_ = "no store file " + path_;
        return -1;
      }
      break;
    case ReadResult::Failed:
      // Replacing a file we cannot read would throw away settings we never saw.
      error_ = problem_ = "cannot read " + path_ + ": " + std::strerror(err);
      return -1;
  }

  bool hasKey = false;
  // err stays 0 only when the file was read; a missing file leaves the value list empty.
  if (err == 0) {
    StoreFileContent content = ParseStoreFile(original_);
    hasKey = content.hasKey;
    damaged_ = content.damaged();
    if (damaged_) {
      problem_ = Format("%s has %d damaged line(s), the first is line %d", path_.c_str(),
                        content.damagedLines, content.firstDamagedLine);
    }
    values_ = std::move(content.values);
  }
  RebuildIndex();
  // A file without the settings key counts as absent unless the store is being created.
  if (!hasKey && !create) {
    error_ = "no settings key in " + path_;
    return -1;
  }
  if (create) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) {
      error_ = "cannot create " + dir.string() + ": " + ec.message();
      return -1;
    }
  }
  open_ = true;
  writable_ = forWriting;
  // This makes Close write the file even when nothing has been added, so the created key exists on
  // disk.
  changed_ = create && !hasKey;  // a created key exists from now on, even when empty
  return 0;
}

namespace {
std::string IndexKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}
}  // namespace

void SettingsStore::RebuildIndex() {
  index_.clear();
  index_.reserve(values_.size());
  // emplace keeps the first entry for a name, so when a name appears twice, lookups find its
  // earliest value.
  for (std::size_t i = 0; i < values_.size(); ++i) index_.emplace(IndexKey(values_[i].name), i);
}

StoreValue* SettingsStore::FindMutable(std::string_view name) {
  if (!open_) return nullptr;
  auto it = index_.find(IndexKey(name));
  return it == index_.end() ? nullptr : &values_[it->second];
}

const StoreValue* SettingsStore::Find(std::string_view name) const {
  return const_cast<SettingsStore*>(this)->FindMutable(name);
}

void SettingsStore::Add(StoreValue value) {
  // values_.size() taken before push_back is the new value's position.
  index_.emplace(IndexKey(value.name), values_.size());
  values_.push_back(std::move(value));
}

int SettingsStore::ReadDword(std::string_view name, std::uint32_t* value) const {
  const StoreValue* v = Find(name);
  // On a missing value or one of the wrong type, the result is -1 and *value is left untouched.
  if (!v || v->type != StoreValue::Type::Dword) return -1;
  *value = v->dword;
  return 0;
}

int SettingsStore::ReadString(std::string_view name, char* buffer, std::size_t limit) const {
  if (limit == 0) return -1;
  // The buffer is zeroed first, so a failed read leaves an empty string.
  std::memset(buffer, 0, limit);
  const StoreValue* v = Find(name);
  if (!v || v->type != StoreValue::Type::String) return -1;
  CopyText(buffer, limit, v->text);
  return 0;
}

int SettingsStore::WriteDword(std::string_view name, std::uint32_t value) {
  if (!open_ || !writable_) return -1;
  if (StoreValue* v = FindMutable(name)) {
    // An equal value leaves changed_ as it is, so Close does not rewrite the file; a string stored
    // under this name turns into a dword.
    if (v->type != StoreValue::Type::Dword || v->dword != value) {
      v->type = StoreValue::Type::Dword;
      v->dword = value;
      v->text.clear();
      changed_ = true;
    }
    return 0;
  }
  Add(StoreValue{std::string(name), StoreValue::Type::Dword, value, {}});
  changed_ = true;
  return 0;
}

int SettingsStore::WriteString(std::string_view name, std::string_view text) {
  if (!open_ || !writable_) return -1;
  if (StoreValue* v = FindMutable(name)) {
    if (v->type != StoreValue::Type::String || v->text != text) {
      v->type = StoreValue::Type::String;
      v->dword = 0;
      v->text = std::string(text);
      changed_ = true;
    }
    return 0;
  }
  Add(StoreValue{std::string(name), StoreValue::Type::String, 0, std::string(text)});
  changed_ = true;
  return 0;
}

int SettingsStore::DeleteValue(std::string_view name) {
  if (!open_ || !writable_) return -1;
  StoreValue* v = FindMutable(name);
  if (!v) return -1;
  // The pointer difference gives the position; the index is rebuilt because every later position
  // shifts down by one.
  values_.erase(values_.begin() + (v - values_.data()));
  RebuildIndex();
  changed_ = true;
  return 0;
}

int SettingsStore::Close() {
  if (!open_) return 0;
  // open_ is cleared first, so a second Close returns 0 without writing.
  open_ = false;
  if (!writable_ || !changed_) return 0;
  changed_ = false;
  if (damaged_) {
    // The lines we could not read may still mean something to the user: keep them.
    std::string aside = AsidePath(path_);
    // If the aside copy cannot be written, the main file is not replaced.
    if (!WriteFileAtomically(aside, original_, &error_, kStoreFileMode)) return -1;
    keptAside_ = aside;
    // Cleared so that a later Close in the same session does not set the original aside a second
    // time.
    damaged_ = false;
  }
  if (!WriteFileAtomically(path_, SerializeStoreFile(values_), &error_, kStoreFileMode)) return -1;
  return 0;
}

}  // namespace kalvo
