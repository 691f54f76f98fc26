/*
 * Implements the loopback socket calls with BSD sockets and Linux extensions, creating each
 * descriptor with its non-blocking and close-on-exec flags in the same call. Callers listen,
 * accept, move bytes with receive and send, and wait in poll, where an EventFdWaker's descriptor
 * can sit beside the sockets so another thread can end the wait.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/net.h"
#include "platform/platform.h"

namespace dorvane::platform::net {

const short kIn = POLLIN, kOut = POLLOUT, kHangUp = POLLHUP, kError = POLLERR;

Result<Listener> listenLoopback(uint16_t port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Err("socket: " + errnoText(errno));
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // With port 0 the kernel picks a free port, and getsockname reads the chosen one back into addr,
  // so Listener.port is the real bound port.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string error = errnoText(errno);
    ::close(fd);
    return Err(error);
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

Socket acceptConnection(Socket listener) {
  // accept4 sets both flags on the new descriptor atomically; any failure, including an empty
  // queue, gives kNoSocket.
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

void closeSocket(Socket s) {
  if (s >= 0) ::close(static_cast<int>(s));
}

void setBlocking(Socket s, bool blocking) {
  const int fd = static_cast<int>(s);
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void setSendBuffer(Socket s, int bytes) {
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void shutdownSending(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

long receive(Socket s, void* buffer, size_t size) { return ::recv(static_cast<int>(s), buffer, size, 0); }

long send(Socket s, const void* data, size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
}

// EINTR also counts as "not now", so an interrupted call is retried.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int poll(PollEntry* entries, size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) fds[i] = {static_cast<int>(entries[i].socket), entries[i].events, 0};
  const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
  // An interrupted wait reads as a time-out; the entries' revents are then left untouched.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  for (size_t i = 0; i < count; ++i) entries[i].revents = fds[i].revents;
  return ready;
}

namespace {

class EventFdWaker final : public Waker {
 public:
  explicit EventFdWaker(int fd) : fd_(fd) {}
  ~EventFdWaker() override { ::close(fd_); }
  Socket socket() const override { return fd_; }
  void wake() override {
    const uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  // Reading an eventfd returns its counter and resets it to zero, so one read clears any number of
  // wakes; on a zero counter the non-blocking read fails instead of waiting.
  void drain() override {
    uint64_t count;
    (void)!::read(fd_, &count, sizeof count);
  }

 private:
  const int fd_;
};

}  // namespace

Result<std::unique_ptr<Waker>> Waker::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Err("eventfd: " + errnoText(errno));
  return std::unique_ptr<Waker>(std::make_unique<EventFdWaker>(fd));
}

}  // namespace dorvane::platform::net
