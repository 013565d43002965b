// kalvo-line: the virtual ISDN exchange. See docs/kalvo-line.md.
#include <cstdio>
#include <cstring>

#include "tools/kalvo-line/Exchange.h"

#ifndef KALVO_VERSION
#define KALVO_VERSION "1.0.0"
#endif

// Exit codes: 0 ended by "quit" or a signal, 1 could not start, 2 usage.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kalvo::line::Usage().c_str(), stdout);
    std::fputs("exit codes: 0 ended, 1 could not start, 2 usage\n", stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kalvo-line %s\n", KALVO_VERSION);
    return 0;
  }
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
