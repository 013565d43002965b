// kalvo-capi-host: loads libcapi20 and performs the driver operations for kalvo32, which
// started it, over the socket pair on descriptor 3 (platform/CapiHostProtocol.h). Whatever
// the exchange sends can only bring this process down; kalvo32 then starts a new one.
#include <cstdio>
#include <string>

#include "tools/kalvo-capi-host/Confine.h"
#include "tools/kalvo-capi-host/HostServer.h"

int main(int argc, char** argv) {
  constexpr int kProgramFd = 3;
  if (argc > 1) {
    std::fprintf(stderr, "kalvo-capi-host: started by kalvo32 only; it takes no arguments\n");
    return 2;
  }
  kalvo::capihost::DropInherited(kProgramFd);
  std::string error;
  std::unique_ptr<kalvo::LibCapi20Driver> driver = kalvo::LibCapi20Driver::Load(&error);
  if (!driver) std::fprintf(stderr, "kalvo-capi-host: %s\n", error.c_str());
  kalvo::capihost::InstallSyscallFilter();
  return kalvo::capihost::Serve(kProgramFd, driver.get());
}
