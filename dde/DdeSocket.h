// Sockets of the DDE transport: the per-user local socket, the network share's TCP port.
// Every socket made here is non-blocking and close-on-exec. Results are values: an fd,
// or -1 with the reason in *error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvo {

// The network share's TCP port when KALVO_DDE_PORT does not name another (0..65535; 0 lets
// the system choose, for tests).
inline constexpr std::uint16_t kNetDdeDefaultPort = 47019;
std::uint16_t NetDdePort();
// Address the share listens on: KALVO_DDE_BIND, else every interface ("::" and 0.0.0.0).
std::string NetDdeBindAddress();

// Path of the local conversation socket: $XDG_RUNTIME_DIR/kalvo32/dde.sock, or
// /tmp/kalvo32-<uid>/dde.sock when XDG_RUNTIME_DIR is unset. The directory is created with
// mode 0700 and must belong to this user, be no symbolic link and grant nobody else
// access; otherwise "" with the reason.
std::string DdeLocalSocketPath(std::string* error);

// Path of the local socket of another DDE server of this user, such as a directory
// program: the file "dde-SERVICE.sock" beside the call-data socket (SERVICE as the client
// asks for it). "" with the reason as DdeLocalSocketPath.
std::string DdeServiceSocketPath(const std::string& service, std::string* error);

// A listening Unix-domain socket at `path`, mode 0600. A stale socket file left by a
// crashed server is replaced; a live one (a server answers on it) is an error.
int ListenLocal(const std::string& path, std::string* error);
// A listening TCP socket on `address` ("" for every interface) and `port`.
int ListenTcp(const std::string& address, std::uint16_t port, std::string* error);
// The port a socket is bound to, 0 when unknown.
std::uint16_t BoundPort(int fd);

// Connects to the local socket at `path`.
int ConnectLocal(const std::string& path, std::string* error);
// Connects to `host` (name or address) and `port`, waiting at most `timeoutMs` for the
// connection to come up. With `timeoutMs` 0 it does not wait: the fd of the first address
// is returned while its connection is still on the way; writes wait in the caller's queue
// until it is up, and a connection that fails shows as a failed read or write. Name
// resolution blocks.
int ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string* error);

// Accepts one pending connection (non-blocking); -1 when none or on error.
int AcceptConnection(int listenFd);
// True when the peer of a local socket runs as this user.
bool PeerIsThisUser(int fd);

// The computers that may use the network share. KALVO_DDE_ALLOW holds a comma-separated
// list of addresses and networks ("192.168.1.0/24,10.1.2.3,fd00::/8") or "any"; without
// it, loopback and the private and link-local networks (10/8, 172.16/12, 192.168/16,
// 169.254/16, fc00::/7, fe80::/10) may connect, and nothing from the internet.
struct NetworkRange {
  unsigned char address[16];  // IPv6 form; IPv4 as ::ffff:a.b.c.d
  int prefixBits;
};
// Parses an allow list; false with the offending entry in *error.
[[nodiscard]] bool ParseNetworkRanges(const std::string& text, std::vector<NetworkRange>* ranges,
                                      bool* any, std::string* error);
// True when `address` (16 bytes, IPv6 form) lies in one of `ranges`.
bool AddressInRanges(const unsigned char* address, const std::vector<NetworkRange>& ranges);
// True when the peer of an accepted TCP socket may use the share: its address is allowed,
// and a peer on this computer belongs to this user (another local user must not read the
// calls through loopback, past the private local socket).
bool PeerMayUseShare(int fd);

// TCP keepalive on a share connection, at both ends: a peer that vanished without a word
// (power loss, a NAT that forgot the flow, suspend) is noticed after kKeepAliveIdleS of
// silence and kKeepAliveCount unanswered probes kKeepAliveIntervalS apart (50 seconds),
// and data that is never acknowledged gives up after kUserTimeoutMs. The read then fails
// and the conversation ends as if the peer had closed it.
inline constexpr int kKeepAliveIdleS = 20;
inline constexpr int kKeepAliveIntervalS = 10;
inline constexpr int kKeepAliveCount = 3;
inline constexpr unsigned kUserTimeoutMs = 60 * 1000;
void SetKeepAlive(int fd);

// True when `address` (16 bytes, IPv6 form) is a loopback address (127/8, ::1).
bool IsLoopbackAddress(const unsigned char* address);
// The remote address of a TCP socket in IPv6 form (IPv4 as ::ffff:a.b.c.d); false when
// it has none.
bool PeerAddress(int fd, unsigned char* address);
// For a connection from this computer: the user owning the peer's socket, from the
// kernel's socket tables (/proc/net/tcp, /proc/net/tcp6). False when it is not found.
bool LoopbackPeerUid(int fd, unsigned* uid);

void CloseFd(int fd);

}  // namespace kalvo
