// A stand-in for libcapi20.so.3, loaded by LibCapi20Driver_test through KALVO_CAPI_LIBRARY.
// Like the real library it reads frames (0x80, 16-bit length, body) from a stream socket
// with blocking reads, so a test can show that the binding never lets it block. The test
// reaches the other end of the socket and what was sent through the fake_* functions.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

int gSockets[2] = {-1, -1};
int gGetCalls = 0;
std::vector<std::vector<unsigned char>> gPut;
unsigned char gMessage[4096];

bool ReadAll(int fd, unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

extern "C" {

unsigned capi20_isinstalled() {
  return 0;
}

unsigned capi20_register(unsigned, unsigned, unsigned, unsigned* applId) {
  // Every registration gets a connection of its own.
  for (int& fd : gSockets) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  gGetCalls = 0;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, gSockets) != 0) return 0x1008;
  *applId = 1;
  return 0;
}

unsigned capi20_release(unsigned) {
  return 0;
}

unsigned capi20_put_message(unsigned, unsigned char* message) {
  // The real library reads 2173 bytes from every message; keep them all.
  gPut.emplace_back(message, message + 2173);
  return 0;
}

unsigned capi20_get_message(unsigned, unsigned char** buffer) {
  ++gGetCalls;
  unsigned char header[3];
  if (!ReadAll(gSockets[0], header, 3)) return 0x1104;
  const std::size_t length = header[1] | (header[2] << 8);
  if (length > sizeof gMessage || !ReadAll(gSockets[0], gMessage, length)) return 0x1108;
  *buffer = gMessage;
  return 0;
}

unsigned capi20_waitformessage(unsigned, struct timeval*) {
  return 0;
}

unsigned char* capi20_get_manufacturer(unsigned, unsigned char* buffer) {
  std::strcpy(reinterpret_cast<char*>(buffer), "Fake Maker");
  return buffer;
}

unsigned char* capi20_get_version(unsigned, unsigned char* buffer) {
  const unsigned v[4] = {2, 0, 48, 103};
  std::memcpy(buffer, v, sizeof v);
  return buffer;
}

unsigned char* capi20_get_serial_number(unsigned, unsigned char* buffer) {
  std::strcpy(reinterpret_cast<char*>(buffer), "0000001");
  return buffer;
}

unsigned capi20_get_profile(unsigned, unsigned char* buffer) {
  std::memset(buffer, 0, 64);
  buffer[0] = 1;
  buffer[2] = 2;
  return 0;
}

int capi20_fileno(unsigned) {
  return gSockets[0];
}

// ---- for the test ----
int fake_peer() {
  return gSockets[1];
}
int fake_get_calls() {
  return gGetCalls;
}
int fake_put_count() {
  return static_cast<int>(gPut.size());
}
const unsigned char* fake_put(int i) {
  return gPut[static_cast<std::size_t>(i)].data();
}
}
