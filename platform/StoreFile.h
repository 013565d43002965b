// The text form of the settings store file: the registry export format "REGEDIT4" with one
// key section (grammar in docs/store-file.md). Pure functions; the file itself is handled
// by SettingsStore.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

inline constexpr std::string_view kStoreKeyPath =
    "HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo";

struct StoreValue {
  enum class Type {
    Dword,   // "Name"=dword:0000000a
    String,  // "Name"="text"
    Other,   // "Name"=hex...: kept verbatim, never handed to a DWORD or text reader
  };
  std::string name;
  Type type = Type::String;
  std::uint32_t dword = 0;
  std::string text;  // String: the unescaped bytes; Other: the text after '='
};

struct StoreFileContent {
  bool hasKey = false;             // the key section was found
  std::vector<StoreValue> values;  // in file order, a later duplicate replacing the earlier
  int damagedLines = 0;            // lines that are neither sound values nor blank
  int firstDamagedLine = 0;        // 1-based; 0 when none
  bool damaged() const { return damagedLines > 0; }
};

// Reads what is sound; every other line is counted as damaged and skipped. A file
// without the header "REGEDIT4" is damaged as a whole (no key). Never reads past `text`.
[[nodiscard]] StoreFileContent ParseStoreFile(std::string_view text);

// The file text for `values` in the given order, CR LF line ends.
[[nodiscard]] std::string SerializeStoreFile(const std::vector<StoreValue>& values);

// Value names compare without regard to ASCII case, as registry value names do.
[[nodiscard]] bool SameValueName(std::string_view a, std::string_view b);

}  // namespace kalvo
