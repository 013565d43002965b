// Replacing a file without ever leaving a half-written one behind.
#pragma once

#include <string>
#include <string_view>

namespace kalvo {

// Writes `content` to a temporary file in the same directory as `path`, flushes it to
// disk and renames it over `path`. An existing `path` without write permission is not
// replaced (false, "Permission denied"). On any failure the old file is untouched, the
// temporary file is removed and false is returned with a reason in *error.
// The new file keeps the permissions of the one it replaces (a new file: 0666 less the
// umask), limited to the bits of `modeLimit`: 0600 makes a file private to the user while
// an existing stricter mode stays.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view content,
                                       std::string* error, unsigned modeLimit = 07777);

// The suffix of the temporary file, before its six random characters.
inline constexpr const char* kTemporarySuffix = ".tmp-";

// Removes the temporary files that rewrites of `path` left when the program was killed in
// the middle of one (`<path>.tmp-XXXXXX`, regular files of this user). Only while no
// other instance can be rewriting the file (the single-instance lock is held).
void RemoveStaleTemporaryFiles(const std::string& path);

// Test seam: when set, the write fails after this many bytes as a full disk would.
// Negative: no injected failure.
void SetAtomicWriteFailureAfter(long bytes);

}  // namespace kalvo
