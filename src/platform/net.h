// Loopback TCP sockets for the browser-mode shell: the few calls it makes,
// the same on Linux (BSD sockets) and Windows (Winsock). Every socket made
// here is closed on exec and never raises SIGPIPE. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result.h"

namespace dorvane::platform::net {

// A socket handle (a descriptor on Linux, a SOCKET on Windows).
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1:port (0: any free port), not blocking.
struct Listener {
  Socket socket = kNoSocket;
  int port = 0;  // the bound port
};
// Refuses a port another program listens on.
Result<Listener> listenLoopback(uint16_t port, int backlog);

// A waiting connection, not blocking; kNoSocket when none waits.
Socket acceptConnection(Socket listener);

void closeSocket(Socket s);
void setBlocking(Socket s, bool blocking);
void setSendBuffer(Socket s, int bytes);
void shutdownSending(Socket s);

// Bytes received or sent; 0 from receive when the peer closed; -1 on failure,
// after which wouldBlock() tells whether it was only "not now".
long receive(Socket s, void* buffer, size_t size);
long send(Socket s, const void* data, size_t size);
bool wouldBlock();

// poll() over sockets; revents as the system reports them.
struct PollEntry {
  Socket socket = kNoSocket;
  short events = 0;   // kIn, kOut
  short revents = 0;  // kIn, kOut, kHangUp, kError
};
extern const short kIn, kOut, kHangUp, kError;
// Waits up to timeoutMs (negative: no limit); the number of ready entries, 0
// on time-out, -1 on failure (an interrupted wait counts as a time-out).
int poll(PollEntry* entries, size_t count, int timeoutMs);

// Wakes a poll from another thread: its socket becomes readable after wake(),
// until drain().
class Waker {
 public:
  static Result<std::unique_ptr<Waker>> create();
  virtual ~Waker() = default;
  virtual Socket socket() const = 0;
  virtual void wake() = 0;
  virtual void drain() = 0;
};

}  // namespace dorvane::platform::net
