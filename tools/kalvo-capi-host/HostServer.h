// The driver host's side of the protocol (platform/CapiHostProtocol.h): answers each request
// with the library's result and tells the program when a whole message waits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CapiHostProtocol.h"
#include "platform/LibCapi20Driver.h"

namespace kalvo::capihost {

class HostServer {
 public:
  // `driver` null: no library could be loaded; every request answers "not installed".
  explicit HostServer(LibCapi20Driver* driver) : driver_(driver) {}

  // The answer frame to a request that parsed.
  std::vector<std::uint8_t> Answer(const Frame& request);
  // The descriptor to watch for the next kReady, -1 when none (nothing registered, or a
  // notice is out and no fetch came since).
  int WatchFd();
  // The watched descriptor was readable: true when a kReady notice is due now. *partial is
  // set when only part of a frame is there (look again shortly).
  bool ReadyDue(bool* partial);

 private:
  LibCapi20Driver* driver_;
  unsigned applId_ = 0;
  bool armed_ = false;
};

// Serves the program on `fd` until it closes its end. Exit code.
int Serve(int fd, LibCapi20Driver* driver);

}  // namespace kalvo::capihost
