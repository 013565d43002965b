// kalvo-line: the virtual ISDN exchange. See docs/kalvo-line.md.
#include <cstdio>

#include "tools/kalvo-line/Exchange.h"

int main(int argc, char** argv) {
  kalvo::line::Config config;
  std::string error;
  if (!kalvo::line::ParseOptions(argc, argv, &config, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  kalvo::line::Exchange exchange(config);
  if (!exchange.Start(&error)) {
    std::fprintf(stderr, "kalvo-line: %s\n", error.c_str());
    return 1;
  }
  return exchange.Run();
}
