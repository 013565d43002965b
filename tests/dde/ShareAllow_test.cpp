/*
 * Tests the share allow list: ParseNetworkRanges turns a comma-separated list of addresses,
 * prefixes or "any" into ranges, and AddressInRanges checks a 16-byte peer address against them.
 * Each case parses a list, converts the peer to that form and compares the verdict; mistyped
 * entries must fail and report themselves.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "dde/DdeSocket.h"

namespace kalvo {
namespace {

bool Allowed(const char* list, const char* peer) {
  std::vector<NetworkRange> ranges;
  bool any = false;
  std::string bad;
  EXPECT_TRUE(ParseNetworkRanges(list, &ranges, &any, &bad)) << bad;
  unsigned char address[16] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, peer, &v4) == 1) {
    // IPv4 peers become IPv4-mapped IPv6 (::ffff:a.b.c.d), bytes 10 and 11 set to 0xFF and the
    // address at 12, so one set of ranges serves both families.
    address[10] = address[11] = 0xFF;
    std::memcpy(address + 12, &v4, 4);
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, peer, address), 1) << peer;
  }
  // "any" admits every peer without consulting the ranges.
  return any || AddressInRanges(address, ranges);
}

TEST(ShareAllowList, AddressesAndNetworks) {
  const char* lan = "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,::1,fc00::/7,fe80::/10";
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  } cases[] = {
      {lan, "127.0.0.1", true},
      {lan, "192.168.17.4", true},
      {lan, "172.31.255.255", true},
      {lan, "172.32.0.1", false},
      {lan, "8.8.8.8", false},
      {lan, "::1", true},
      {lan, "fd12::5", true},
      {lan, "2001:db8::1", false},
      {lan, "::ffff:10.1.2.3", true},
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.8", false},
      {"any", "203.0.113.9", true},
      {"", "127.0.0.1", false},
      {"10.0.0.0/31", "10.0.0.1", true},
      {"10.0.0.0/31", "10.0.0.2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Allowed(c.list, c.peer), c.allowed) << c.list << " " << c.peer;
}

TEST(ShareAllowList, MistypedEntriesAreRefused) {
  for (const char* list : {"10.0.0.0/33", "host.example", "10.0.0.1/", "::1/129", "1.2.3.4/x"}) {
    std::vector<NetworkRange> ranges;
    bool any = false;
    std::string bad;
    EXPECT_FALSE(ParseNetworkRanges(list, &ranges, &any, &bad)) << list;
    EXPECT_FALSE(bad.empty());
  }
}

}  // namespace
}  // namespace kalvo
