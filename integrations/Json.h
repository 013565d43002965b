// A JSON object written field by field (RFC 8259), for the call events other programs
// receive. Texts go in as UTF-8 and come out escaped; nothing here parses JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo {

// `text` (UTF-8) as a JSON string with its quotes: '"', '\' and the control characters
// escaped, every other byte as it is. Bytes that are not UTF-8 become U+FFFD, so the
// result is always valid JSON.
std::string JsonQuote(std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view utf8);
  JsonObject& Add(std::string_view key, const char* utf8) {
    return Add(key, std::string_view(utf8));
  }
  JsonObject& Add(std::string_view key, std::int64_t number);
  JsonObject& Add(std::string_view key, int number) {
    return Add(key, static_cast<std::int64_t>(number));
  }
  JsonObject& Add(std::string_view key, unsigned number) {
    return Add(key, static_cast<std::int64_t>(number));
  }
  JsonObject& AddBool(std::string_view key, bool value);
  // The object on one line, without a line end.
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

}  // namespace kalvo
