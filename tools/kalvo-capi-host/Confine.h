// What the driver host gives up before it talks to the exchange.
#pragma once

namespace kalvo::capihost {

// Closes every descriptor above `keepFd`, forbids gaining privileges (PR_SET_NO_NEW_PRIVS),
// turns core dumps off. Before the library is loaded.
void DropInherited(int keepFd);
// A seccomp filter that refuses (EPERM) starting programs, tracing, mounting, loading
// kernel code and changing namespaces: nothing libcapi20 needs. After the library is loaded.
// False when the kernel refused the filter (the host runs on without it).
bool InstallSyscallFilter();

}  // namespace kalvo::capihost
