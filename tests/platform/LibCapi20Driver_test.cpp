// The libcapi20 binding's own logic: reading the library's configuration as the library
// reads it, probing the exchange, and refusing files that are no usable driver. The real
// library against kalvo-line is exercised in tests/e2e.
#include "platform/LibCapi20Driver.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using ::testing::HasSubstr;

struct ConfigCase {
  const char* text;
  bool present;
  const char* host;
  int port;
};

// libcapi20 drops the last character of every line: on a last line without newline that
// is a digit of the port.
TEST(CapiRemoteConfig, ReadAsTheLibraryReadsIt) {
  const ConfigCase cases[] = {
      {"REMOTE fritzbox 127.0.0.1 5001\nTRACELEVEL 0\n", true, "127.0.0.1", 5001},
      {"REMOTE fritzbox 127.0.0.1 5001", true, "127.0.0.1", 500},
      {"TRACELEVEL 0\nREMOTE fritzbox 10.0.0.1 0\n", true, "10.0.0.1", 2662},
      {"REMOTE fritzbox 127.0.0.1 junk\n", true, "127.0.0.1", 2662},
      {"REMOTE fritzbox host\n", true, "host", 2662},
      {"remote fritzbox 127.0.0.1 5001\n", false, "", 2662},  // keywords are case-sensitive
      {"REMOTE fritzbox\n", false, "", 2662},
      {"TRACELEVEL 0\n", false, "", 2662},
      {"", false, "", 2662},
  };
  for (const ConfigCase& c : cases) {
    CapiRemote r = ReadCapiRemoteConfig(c.text);
    EXPECT_EQ(r.present, c.present) << c.text;
    if (!c.present) continue;
    EXPECT_EQ(r.host, c.host) << c.text;
    EXPECT_EQ(r.port, c.port) << c.text;
  }
}

TEST(CapiRemoteConfig, ProbeTellsAListeningPortFromAClosedOne) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  std::string error;
  EXPECT_TRUE(ProbeTcp("127.0.0.1", port, 3000, &error)) << error;
  close(fd);
  EXPECT_FALSE(ProbeTcp("127.0.0.1", port, 3000, &error));
  EXPECT_FALSE(error.empty());
}

TEST(LibCapi20DriverLoad, RefusesWhatIsNoDriver) {
  test::TempDir dir;
  test::WriteFile(dir.file("notalibrary.so"), "plain text");
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {dir.file("missing.so"), "no such file"},
      {dir.file("notalibrary.so"), "notalibrary.so"},
      {"libc.so.6", "operation capi20_"},
  };
  for (const Case& c : cases) {
    setenv("KALVO_CAPI_LIBRARY", c.path.c_str(), 1);
    std::string error;
    EXPECT_EQ(LibCapi20Driver::Load(&error), nullptr) << c.path;
    EXPECT_THAT(error, HasSubstr(c.error)) << c.path;
  }
  unsetenv("KALVO_CAPI_LIBRARY");
}

}  // namespace
}  // namespace kalvo
