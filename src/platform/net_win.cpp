#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <vector>

#include "platform/net.h"

namespace dorvane::platform::net {

const short kIn = POLLRDNORM, kOut = POLLWRNORM, kHangUp = POLLHUP, kError = POLLERR;

namespace {

Status startWinsock() {
  // The static runs WSAStartup once, even under concurrent first calls, and keeps its result, so a
  // failed start gives the same error on every later call.
  static const int rc = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (rc != 0) return Err("WSAStartup failed with " + std::to_string(rc));
  return {};
}

std::string socketError() { return "socket error " + std::to_string(::WSAGetLastError()); }

SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }

// A socket that refuses to share its port: SO_REUSEADDR on Windows would let
// another program take the port over.
Result<SOCKET> loopbackSocket(int type, uint16_t port, sockaddr_in& addr) {
  if (auto st = startWinsock(); !st) return Err(st.error());
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket, as close-on-exec
  // does on Linux.
  const SOCKET s = ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Err(socketError());
  const BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // For port 0 the system assigns a free port, which getsockname writes back into the caller's
  // addr.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string error = socketError();
    ::closesocket(s);
    return Err(error);
  }
  return s;
}

}  // namespace

Result<Listener> listenLoopback(uint16_t port, int backlog) {
  sockaddr_in addr;
  auto s = loopbackSocket(SOCK_STREAM, port, addr);
  if (!s) return Err(s.error());
  if (::listen(*s, backlog) != 0) {
    const std::string error = socketError();
    ::closesocket(*s);
    return Err(error);
  }
  setBlocking(static_cast<Socket>(*s), false);
  return Listener{static_cast<Socket>(*s), ntohs(addr.sin_port)};
}

Socket acceptConnection(Socket listener) {
  const SOCKET s = ::accept(raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  // The accepted socket is switched to non-blocking mode here, so callers never depend on what it
  // takes from the listener.
  setBlocking(static_cast<Socket>(s), false);
  return static_cast<Socket>(s);
}

void closeSocket(Socket s) {
  if (s != kNoSocket) ::closesocket(raw(s));
}

void setBlocking(Socket s, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  ::ioctlsocket(raw(s), FIONBIO, &nonBlocking);
}

void setSendBuffer(Socket s, int bytes) {
  ::setsockopt(raw(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void shutdownSending(Socket s) { ::shutdown(raw(s), SD_SEND); }

long receive(Socket s, void* buffer, size_t size) {
  // Winsock lengths are int, so the size is capped at 1 GiB: a 3 GiB buffer is read at most 1 GiB
  // per call, and callers see a short count.
  const int n = ::recv(raw(s), static_cast<char*>(buffer), static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long send(Socket s, const void* data, size_t size) {
  const int n = ::send(raw(s), static_cast<const char*>(data), static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool wouldBlock() {
  const int e = ::WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

int poll(PollEntry* entries, size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(count);
  for (size_t i = 0; i < count; ++i) fds[i] = {raw(entries[i].socket), entries[i].events, 0};
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  // Unlike Linux, an interrupted wait is not turned into a time-out here.
  if (ready == SOCKET_ERROR) return -1;
  for (size_t i = 0; i < count; ++i) entries[i].revents = fds[i].revents;
  return ready;
}

namespace {

// A UDP socket that sends to itself: Windows has no event descriptor that
// WSAPoll could wait on beside sockets.
class LoopWaker final : public Waker {
 public:
  explicit LoopWaker(SOCKET s) : s_(s) {}
  ~LoopWaker() override { ::closesocket(s_); }
  Socket socket() const override { return static_cast<Socket>(s_); }
  void wake() override {
    const char one = 1;
    ::send(s_, &one, 1, 0);
  }
  void drain() override {
    char buf[256];
    // Each wake queued one 1-byte datagram; reading until the non-blocking recv fails empties them
    // all.
    while (::recv(s_, buf, sizeof buf, 0) > 0) {
    }
  }

 private:
  const SOCKET s_;
};

}  // namespace

Result<std::unique_ptr<Waker>> Waker::create() {
  sockaddr_in addr;
  auto s = loopbackSocket(SOCK_DGRAM, 0, addr);
  if (!s) return Err(s.error());
  // Connecting the datagram socket to its own bound address lets wake and drain use plain send and
  // recv with no address.
  if (::connect(*s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const std::string error = socketError();
    ::closesocket(*s);
    return Err(error);
  }
  setBlocking(static_cast<Socket>(*s), false);
  return std::unique_ptr<Waker>(std::make_unique<LoopWaker>(*s));
}

}  // namespace dorvane::platform::net
