#include "platform/StoreFile.h"

#include <cstdio>
#include <unordered_map>

namespace kalvo {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameValueName(s.substr(0, prefix.size()), prefix);
}

// A quoted text with the escapes \\ and \" at the start of `s`. On success `out` holds
// the bytes and `s` is advanced past the closing quote.
bool TakeQuoted(std::string_view& s, std::string* out) {
  if (s.empty() || s.front() != '"') return false;
  out->clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out->push_back(c);
  }
  return false;  // no closing quote
}

// dword:XXXXXXXX, one to eight hex digits.
bool TakeDword(std::string_view s, std::uint32_t* value) {
  constexpr std::string_view kPrefix = "dword:";
  if (!StartsWithNoCase(s, kPrefix)) return false;
  s.remove_prefix(kPrefix.size());
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

// hex:  or hex(N): followed by comma-separated bytes on this one line.
bool IsHexValue(std::string_view s) {
  if (!StartsWithNoCase(s, "hex")) return false;
  s.remove_prefix(3);
  if (!s.empty() && s.front() == '(') {
    std::size_t close = s.find(')');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : s.substr(1, close - 1))
      if (HexDigit(c) < 0) return false;
    s.remove_prefix(close + 1);
  }
  if (s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  if (s.empty()) return true;
  while (true) {
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return false;
    s.remove_prefix(2);
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
}

bool ParseValueLine(std::string_view line, StoreValue* value) {
  if (!TakeQuoted(line, &value->name) || value->name.empty()) return false;
  if (line.empty() || line.front() != '=') return false;
  line.remove_prefix(1);
  if (!line.empty() && line.front() == '"') {
    value->type = StoreValue::Type::String;
    return TakeQuoted(line, &value->text) && line.empty();
  }
  if (TakeDword(line, &value->dword)) {
    value->type = StoreValue::Type::Dword;
    return true;
  }
  if (IsHexValue(line)) {
    value->type = StoreValue::Type::Other;
    value->text = std::string(line);
    return true;
  }
  return false;
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = Lower(c);
  return lower;
}

// A later duplicate replaces the earlier value in its place. The index keeps reading
// linear in the number of values (a file of 100,000 values took minutes with a scan).
void Put(std::vector<StoreValue>& values, std::unordered_map<std::string, std::size_t>& index,
         StoreValue value) {
  auto [it, added] = index.try_emplace(LowerName(value.name), values.size());
  if (!added) {
    values[it->second] = std::move(value);
    return;
  }
  values.push_back(std::move(value));
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    // A line break would end the value line; texts of this program are single lines.
    if (c == '\r' || c == '\n') c = ' ';
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

bool SameValueName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

StoreFileContent ParseStoreFile(std::string_view text) {
  StoreFileContent result;
  std::unordered_map<std::string, std::size_t> index;
  int lastDamaged = 0;
  auto damage = [&](int lineNumber) {
    if (lineNumber == lastDamaged) return;  // a line counts once
    lastDamaged = lineNumber;
    if (result.damagedLines++ == 0) result.firstDamagedLine = lineNumber;
  };
  bool headerSeen = false;
  bool inKey = false;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimRight(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty()) continue;

    if (!headerSeen) {
      headerSeen = true;
      if (line == kHeader) continue;
      // A lost header costs the file's identity, not its values: go on reading.
      damage(lineNumber);
    }

    if (line.front() == '[') {
      inKey = line.back() == ']' && SameValueName(line.substr(1, line.size() - 2), kStoreKeyPath);
      if (inKey) {
        result.hasKey = true;
      } else {
        damage(lineNumber);  // another key: not ours to drop
      }
      continue;
    }
    StoreValue value;
    if (!inKey || !ParseValueLine(line, &value)) {
      damage(lineNumber);
      continue;
    }
    Put(result.values, index, std::move(value));
  }
  if (!headerSeen) damage(1);  // an empty file is no store
  return result;
}

std::string SerializeStoreFile(const std::vector<StoreValue>& values) {
  std::string out;
  out.reserve(64 + values.size() * 48);
  out.append(kHeader).append("\r\n\r\n[").append(kStoreKeyPath).append("]\r\n");
  for (const StoreValue& v : values) {
    AppendQuoted(out, v.name);
    out.push_back('=');
    switch (v.type) {
      case StoreValue::Type::Dword: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "dword:%08x", v.dword);
        out.append(hex);
        break;
      }
      case StoreValue::Type::String:
        AppendQuoted(out, v.text);
        break;
      case StoreValue::Type::Other:
        out.append(v.text);
        break;
    }
    out.append("\r\n");
  }
  out.append("\r\n");
  return out;
}

}  // namespace kalvo
