// Line-by-line reading of a text file through a 256-byte buffer, shared by the journal,
// the names file and the CD search result files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kalvo {

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 256;

  // Opens `path` for reading. When it cannot be opened and `report` is set, text 4001 is
  // written to the error log with the path. Null when not opened.
  static std::unique_ptr<LineReader> Open(const std::string& path, bool report);
  // A reader over bytes in memory (same buffer rules); `data` must outlive the reader.
  static std::unique_ptr<LineReader> OverMemory(std::string_view data);

  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line: a view into the buffer with its LF, valid until the next call. A line
  // longer than the buffer comes out in pieces of at most 256 bytes; the last line of a
  // file without a final LF comes out without one. False at end of file.
  bool ReadLine(std::string_view* line);

  // The next whole line, the pieces of an overlong line joined, with its LF when it had
  // one. False at end of file.
  bool ReadWholeLine(std::string* line);

 private:
  LineReader() = default;
  bool Fill();

  int fd_ = -1;
  std::string_view memory_;
  std::size_t memoryPos_ = 0;
  std::size_t pos_ = 0;  // read position inside buffer_
  std::size_t end_ = 0;  // end of the valid data inside buffer_
  char buffer_[kBufferSize] = {};
};

}  // namespace kalvo
