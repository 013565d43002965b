// Replacing a file without ever leaving a half-written one behind.
#pragma once

#include <string>
#include <string_view>

namespace kalvo {

// Writes `content` to a temporary file in the same directory as `path`, flushes it to
// disk and renames it over `path`. On any failure the old file is untouched, the
// temporary file is removed and false is returned with a reason in *error.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view content,
                                       std::string* error);

// Test seam: when set, the write fails after this many bytes as a full disk would.
// Negative: no injected failure.
void SetAtomicWriteFailureAfter(long bytes);

}  // namespace kalvo
