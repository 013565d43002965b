// Fuzzes the readers of a directory's results with arbitrary bytes: as a keyed result
// file (mode 0), as a five-line result file (mode 1), each line also on its own as a keyed
// record and as a five-line record, and as library records of 543 bytes (mode 2; the
// bytes are read from exact-size records, so a read past one is caught by the
// sanitizers). Every hit must hold NUL-terminated texts within its fields, and a hit's
// name must fit the call record.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "lookup/ResultFormats.h"

using namespace kalvo;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <std::size_t N>
void Terminated(const char (&field)[N]) {
  Check(strnlen(field, N) < N);
}

void CheckHit(const DirectoryHit& h) {
  Terminated(h.Number);
  Terminated(h.FirstName);
  Terminated(h.LastName);
  Terminated(h.Street);
  Terminated(h.Town);
  const CallData call = HitRecord(h, h.Number, 1);
  Terminated(call.CallerName);
  Terminated(call.CallerNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (ResultMode mode : {ResultMode::Keyed, ResultMode::FiveLine}) {
    const auto hits = ReadResultText(input, mode);
    Check(hits.size() <= kMaxDirectoryHits);
    for (const DirectoryHit& h : hits) CheckHit(h);
  }
  // Line by line, each from an exact-size copy.
  std::string_view rest = input;
  std::vector<std::string_view> lines;
  while (!rest.empty() && lines.size() < 64) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  DirectoryHit hit;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<char> copy(lines[i].begin(), lines[i].end());
    if (ParseKeyedRecord(std::string_view(copy.data(), copy.size()), &hit)) CheckHit(hit);
    const std::size_t count = std::min<std::size_t>(4, lines.size() - i);
    if (ParseFiveLineRecord(&lines[i], count, &hit)) CheckHit(hit);
  }
  for (std::size_t at = 0; at + kLibraryRecordSize <= size; at += kLibraryRecordSize) {
    std::vector<unsigned char> record(data + at, data + at + kLibraryRecordSize);
    CheckHit(ReadLibraryRecord(record.data()));
  }
  return 0;
}
