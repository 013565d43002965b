// The per-user single-instance lock: a file "ISDNKalvo" in the user's runtime directory,
// held with flock for the life of the process (the kernel drops it when the process ends,
// however it ends).
#pragma once

#include <string>

namespace kalvo {

enum class InstanceLockResult { Acquired, HeldByAnother, Unavailable };

// Takes the lock named `name`. The directory is $XDG_RUNTIME_DIR when usable, else
// /tmp/kalvo32-<uid> (created private to the user). Unavailable, with the reason in
// *problem, when no lock file can be made: a runtime directory that is not the user's own
// with mode 0700 is never used.
InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath = nullptr,
                                       std::string* problem = nullptr);

}  // namespace kalvo
