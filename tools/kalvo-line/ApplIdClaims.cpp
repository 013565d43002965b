#include "tools/kalvo-line/ApplIdClaims.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalvo::line {
namespace {

bool Lock(int fd, unsigned id, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(id);
  lock.l_len = 1;
  // Open-file-description locks: owned by this descriptor, so two claim sets in one process
  // exclude each other too, and closing any other descriptor of the file keeps them.
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

ApplIdClaims::ApplIdClaims(std::string path) : path_(std::move(path)) {}

ApplIdClaims::~ApplIdClaims() {
  if (fd_ >= 0) close(fd_);
}

bool ApplIdClaims::Open(std::string* error) {
  if (fd_ >= 0) return true;
  // An existing file is opened without O_CREAT: in a sticky directory such as /dev/shm the
  // system refuses O_CREAT on another user's file (protected_regular).
  for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ >= 0 || errno != ENOENT) break;
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    if (error) *error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // Exchanges of other users share libcapi20's table too; the umask must not shut them out.
  struct stat st;
  if (fstat(fd_, &st) == 0 && st.st_uid == geteuid()) (void)fchmod(fd_, 0666);
  return true;
}

bool ApplIdClaims::Claim(unsigned id) {
  if (fd_ < 0) return true;
  return Lock(fd_, id, F_WRLCK);
}

void ApplIdClaims::Drop(unsigned id) {
  if (fd_ >= 0) Lock(fd_, id, F_UNLCK);
}

}  // namespace kalvo::line
