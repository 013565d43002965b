// Application ids handed out by every kalvo-line on this machine.
//
// libcapi20 keeps the application ids of all its users in one table in /dev/shm, shared by
// every process, and a release by one process frees the id for all of them: two exchanges
// that hand out the same id at the same time let one program's release silently end the
// other's registration (its fetches then fail with 0x1101, illegal application id). So every
// id an exchange hands out is claimed first: a lock on byte `id` of one file next to that
// table, held with an open-file-description lock, which the system drops when the exchange
// ends however it ends.
#pragma once

#include <string>

namespace kalvo::line {

class ApplIdClaims {
 public:
  static constexpr const char* kDefaultPath = "/dev/shm/kalvo-line.appl-ids";

  explicit ApplIdClaims(std::string path = kDefaultPath);
  ~ApplIdClaims();
  ApplIdClaims(const ApplIdClaims&) = delete;
  ApplIdClaims& operator=(const ApplIdClaims&) = delete;

  // Opens (or creates, readable and writable by everyone) the claims file. false with a
  // reason when it cannot; the exchange then hands out ids without claiming them.
  bool Open(std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // true when `id` is now claimed by this object (or claims are unavailable); false when
  // another exchange holds it.
  bool Claim(unsigned id);
  // Gives `id` back.
  void Drop(unsigned id);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace kalvo::line
