// The library way: a directory library (a shared object) is loaded, asked for the number
// with "SucheTelefonnummer" and its records are read, each within its 543 bytes, before
// the library is released. The library's two functions use the C calling convention.
//
// The two calls run on a helper thread that does nothing else: a directory searching its
// disc may take seconds, and the program's thread must go on handling calls meanwhile.
// The helper hands the records back through a socket pair watched by the IoWatcher; the
// records are read and the library released on the program's thread. A library that has
// not answered within kLibraryLimitMs is given up: its thread is left to end by itself
// and the library stays loaded, as it may still be inside it.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/Language.h"
#include "lookup/LookupState.h"
#include "platform/IoWatcher.h"
#include "platform/Services.h"

namespace kalvo::lookup_detail {

using UseVersionFunction = int (*)(int version);
using SearchFunction = int (*)(char* number, void** records, std::int32_t* count);

// The version of the interface this program speaks.
constexpr int kInterfaceVersion = 50;

// One search of a library, shared by the program's thread and the helper.
struct LibrarySearch {
  std::shared_ptr<std::atomic<int>> inside;  // the Lookup's count of threads inside a library
  void* library = nullptr;
  SearchFunction search = nullptr;
  UseVersionFunction useVersion = nullptr;
  char number[28] = {};  // a copy the library may write into
  void* records = nullptr;
  std::int32_t count = 0;
  std::atomic<bool> done{false};
  int wake[2] = {-1, -1};  // [0] watched here, [1] written by the helper
};

namespace {

void CloseWake(LibrarySearch& s) {
  if (s.wake[0] >= 0) {
    Io().Unwatch(s.wake[0]);
    ::close(s.wake[0]);
    s.wake[0] = -1;
  }
}

void OnAnswered(SearchState& st) {
  std::shared_ptr<LibrarySearch> s = st.library;
  if (!s || !s->done.load(std::memory_order_acquire)) return;
  st.library.reset();
  CloseWake(*s);
  Services().timers->KillTimer(kLookupDeadlineTimerId);
  st.step = Step::Idle;
  Status(2064);
  std::vector<DirectoryHit> hits;
  if (s->records && s->count > 0) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(s->count), kMaxDirectoryHits);
    const auto* bytes = static_cast<const unsigned char*>(s->records);
    for (std::size_t i = 0; i < n; ++i)
      hits.push_back(ReadLibraryRecord(bytes + i * kLibraryRecordSize));
  }
  // The records belong to the library: read before it goes.
  ::dlclose(s->library);
  PresentHits(st, hits);
}

}  // namespace

void GiveUpLibrary(SearchState& st) {
  std::shared_ptr<LibrarySearch> s = st.library;
  if (!s) return;
  st.library.reset();
  CloseWake(*s);  // the helper's write then fails quietly; the library is never unloaded
}

void RunLibrary(SearchState& st) {
  Status(4030, st.choice.programName);
  if (st.insideLibrary->load() != 0) {
    // A library that has not answered still holds its thread: no second call into it.
    Status(4091, st.choice.programName);
    return;
  }
  void* library = ::dlopen(st.choice.path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
  auto s = std::make_shared<LibrarySearch>();
  s->inside = st.insideLibrary;
  s->library = library;
  s->search = search;
  s->useVersion = reinterpret_cast<UseVersionFunction>(::dlsym(library, "UseVersion"));
  std::memcpy(s->number, st.number.data(), std::min(st.number.size(), sizeof s->number - 1));
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s->wake) != 0) {
    ::dlclose(library);
    Status(2064);
    return;
  }
  st.library = s;
  st.step = Step::LibrarySearching;
  Io().Watch(s->wake[0], IoWatcher::kReadable, [&st](unsigned) { OnAnswered(st); });
  Services().timers->SetTimer(kLookupDeadlineTimerId, kLibraryLimitMs, [&st] {
    const std::string name = st.choice.programName;
    StopStep(st);  // gives the library up
    Status(4091, name);
  });
  st.insideLibrary->fetch_add(1);
  // The thread touches nothing but its own search, which it holds a share of.
  std::thread([s] {
    if (s->useVersion) s->useVersion(kInterfaceVersion);
    s->search(s->number, &s->records, &s->count);
    s->done.store(true, std::memory_order_release);
    s->inside->fetch_sub(1);
    // No SIGPIPE when the program has given the search up and closed its end.
    const char byte = 1;
    (void)::send(s->wake[1], &byte, 1, MSG_NOSIGNAL);
    ::close(s->wake[1]);
  }).detach();
}

}  // namespace kalvo::lookup_detail
