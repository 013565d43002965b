// The library way: a directory library (a shared object) is loaded, asked for the number
// with "SucheTelefonnummer" and its records are read, each within its 543 bytes, before
// the library is released. The library's two functions use the C calling convention.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Language.h"
#include "lookup/LookupState.h"
#include "platform/Services.h"

namespace kalvo::lookup_detail {

namespace {

using UseVersionFunction = int (*)(int version);
using SearchFunction = int (*)(char* number, void** records, std::int32_t* count);

// The version of the interface this program speaks.
constexpr int kInterfaceVersion = 50;

}  // namespace

void RunLibrary() {
  SearchState& s = State();
  Status(4030, s.choice.programName);
  void* library = ::dlopen(s.choice.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Status(2064);
    return;
  }
  auto search = reinterpret_cast<SearchFunction>(::dlsym(library, "SucheTelefonnummer"));
  if (!search) {
    Services().desktop->MessageBox("can't find SucheTelefonnummer in rufid.dll", "ERROR",
                                   BoxIcon::None, BoxButtons::Ok);
    ::dlclose(library);
    Status(2064);
    return;
  }
  if (auto useVersion = reinterpret_cast<UseVersionFunction>(::dlsym(library, "UseVersion")))
    useVersion(kInterfaceVersion);
  // A copy the library may write into without reaching the search state.
  char number[28] = {};
  std::memcpy(number, s.number.data(), std::min(s.number.size(), sizeof number - 1));
  void* records = nullptr;
  std::int32_t count = 0;
  search(number, &records, &count);
  Status(2064);
  std::vector<DirectoryHit> hits;
  if (records && count > 0) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kMaxDirectoryHits);
    const auto* bytes = static_cast<const unsigned char*>(records);
    for (std::size_t i = 0; i < n; ++i) hits.push_back(ReadLibraryRecord(bytes + i * kLibraryRecordSize));
  }
  // The records belong to the library: read before it goes.
  ::dlclose(library);
  PresentHits(hits);
}

}  // namespace kalvo::lookup_detail
