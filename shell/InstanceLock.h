// The per-user single-instance lock: a file "ISDNKalvo" in the user's runtime directory,
// held with flock for the life of the process (the kernel drops it when the process ends,
// however it ends).
#pragma once

#include <string>

namespace kalvo {

enum class InstanceLockResult { Acquired, HeldByAnother, Unavailable };

// Takes the lock named `name`. The directory is $XDG_RUNTIME_DIR, else /tmp/kalvo32-<uid>
// (created private to the user). Unavailable when no lock file can be made; the program
// then runs without the guarantee.
InstanceLockResult AcquireInstanceLock(const std::string& name, std::string* lockPath = nullptr);

}  // namespace kalvo
