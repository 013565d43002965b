// The per-user single-instance lock: a file "ISDNKalvo" in the user's runtime directory,
// held with flock for the life of the process (the kernel drops it when the process ends,
// however it ends).
#pragma once

#include <functional>
#include <string>

namespace kalvo {

enum class InstanceLockResult { Acquired, HeldByAnother, Unavailable };

// Takes the lock named `name`. The directory is $XDG_RUNTIME_DIR when usable, else
// /tmp/kalvo32-<uid> (created private to the user). Unavailable, with the reason in
// *problem, when no lock file can be made: a runtime directory that is not the user's own
// with mode 0700 is never used.
InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath = nullptr,
                                       std::string* problem = nullptr);

// Activation: the instance that holds the lock listens on the Unix stream socket
// "<name>.activate" beside the lock file (mode 0600 in the same private directory); a
// second start connects, sends "show\n" and ends. Connecting creates and changes no file.

// Starts listening (through Io()); `onShow` runs on the program's thread for every request
// of a process of this user. Only while the lock is held: a socket left by an instance that
// died is replaced. false with the reason when the socket cannot be made.
bool ListenForActivation(const std::string& name, std::function<void()> onShow,
                         std::string* problem);
void StopListeningForActivation();
// A second start: asks the instance that holds the lock to show its window. Never waits for
// an answer. false when no instance listens.
bool RequestActivation(const std::string& name);

}  // namespace kalvo
