// The settings key "Software\Morvane Software\ISDN Kalvo" of the current user, kept in the
// store file $XDG_CONFIG_HOME/Morvane Software/ISDN Kalvo.reg (format: docs/store-file.md).
//
// Used like a registry key: open (or create) it for one operation, read or write named
// DWORD and text values, close it. Changes are kept in memory and written by Close in one
// atomic replacement of the file, so the file is always either the old or the new store.
// DWORD and text values are kept apart: a reader asking for one type never gets the other.
//
// A store file with damaged lines gives up only those lines. Before it is replaced, the
// damaged file is kept beside it as "ISDN Kalvo.reg.damaged-YYYYmmdd-HHMMSS" (KeptAside()).
// A store file that exists but cannot be read is never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/StoreFile.h"

namespace kalvo {

// The store holds the network share's key, which opens the share as the password does:
// the file (and a damaged one kept aside) is private to the user. An existing file keeps
// its mode where that is stricter.
inline constexpr unsigned kStoreFileMode = 0600;

// The store file's path: the override when set, else from XDG_CONFIG_HOME (or ~/.config).
std::string SettingsStorePath();
// Test seam and command-line use; an empty path goes back to the environment.
void SetSettingsStorePath(const std::string& path);

class SettingsStore {
 public:
  SettingsStore();  // on SettingsStorePath()
  explicit SettingsStore(std::string path);
  ~SettingsStore();  // closes an open key, as Close() does
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Opens an existing key. -1 when there is none (no file, or no key section in it) or
  // the file cannot be read; Problem() then says why, when it is more than a missing file.
  [[nodiscard]] int OpenForReading();
  [[nodiscard]] int OpenForWriting();
  // Opens the key for writing, creating it on the first write. -1 when the file exists
  // but cannot be read, or its directory cannot be created; Error() says why.
  [[nodiscard]] int Create();

  // 0 and the value, or -1 when there is no value of that type under `name`.
  [[nodiscard]] int ReadDword(std::string_view name, std::uint32_t* value) const;
  // Clears buffer[0..limit) and copies at most limit-1 bytes of the text, NUL-terminated.
  // -1 (buffer cleared) when there is no text value under `name`.
  [[nodiscard]] int ReadString(std::string_view name, char* buffer, std::size_t limit) const;

  // 0, or -1 when the key is not open for writing.
  int WriteDword(std::string_view name, std::uint32_t value);
  int WriteString(std::string_view name, std::string_view text);
  // 0 when it was deleted, -1 when there was no such value or the key is not writable.
  int DeleteValue(std::string_view name);

  // Ends the operation. Writes the file when something changed; -1 when that failed
  // (Error() says why; the old file is untouched). Closing a closed key returns 0.
  [[nodiscard]] int Close();

  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  // Why the last Open/Create/Close failed.
  const std::string& Error() const { return error_; }
  // Set by an open when the file has damaged lines or cannot be read; empty otherwise.
  const std::string& Problem() const { return problem_; }
  // Set by a Close that kept a damaged file aside before replacing it.
  const std::string& KeptAside() const { return keptAside_; }

 private:
  int Load(bool forWriting, bool create);
  const StoreValue* Find(std::string_view name) const;
  StoreValue* FindMutable(std::string_view name);
  void Add(StoreValue value);
  void RebuildIndex();

  std::string path_;
  bool open_ = false;
  bool writable_ = false;
  bool changed_ = false;
  bool damaged_ = false;
  std::string original_;  // the file's bytes as read, kept aside when damaged
  std::vector<StoreValue> values_;
  // Lower-case name -> position in values_: every look-up costs the same however many
  // values the file holds.
  std::unordered_map<std::string, std::size_t> index_;
  std::string error_;
  std::string problem_;
  std::string keptAside_;
};

}  // namespace kalvo
