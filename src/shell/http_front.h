// The connection front of the loopback shell. One thread accepts every
// connection and reads its request head without blocking, under a deadline and
// a size limit, so slow or silent clients cost a socket and never a thread. The
// head alone decides what happens next, before any byte of a body is read:
// refused (answered from the front, the connection then closed), a call, or an
// event stream (served by the front itself from an EventHub subscription, with
// a bounded backlog: a client that stops reading is disconnected). A call's
// body is read by the front too, under an overall deadline and a bound on the
// bytes all pending bodies may hold; only a complete request goes to a pool
// thread, so slow bodies cannot take the threads other calls need.
//
// Thread safety: run() on one thread; stop() from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/events.h"
#include "platform/net.h"

namespace dorvane {

struct RequestHead {
  std::string method;  // "GET"
  std::string target;  // "/api/x?y=z"
  std::string path;    // target up to "?"
  std::map<std::string, std::string> headers;  // names in lower case

  // The header's value, or the empty text.
  std::string header(std::string_view lowerName) const;
  // The value of name in the query, or the empty text.
  std::string query(std::string_view name) const;
};

struct HeadVerdict {
  enum class Route { Refuse, Call, Events };
  Route route = Route::Refuse;
  int status = 403;  // Refuse: the status and JSON body sent
  std::string body;
};

// A connection handed to a call thread: its socket and the whole request, head
// and body (the head is replayed).
struct CallConnection {
  platform::net::Socket fd = platform::net::kNoSocket;
  std::string received;  // head and any bytes read after it
};

struct HttpFrontLimits {
  std::chrono::milliseconds headDeadline{5000};  // from accept to the head's end
  size_t maxHeadBytes = 16 * 1024;
  size_t maxPendingHeads = 512;  // beyond, the oldest pending connection is closed
  size_t maxStreams = 256;
  size_t maxStreamBacklog = 1024 * 1024;  // unsent bytes per event stream
  std::chrono::milliseconds keepAliveEvery{15000};
  size_t callThreads = 64;
  // From the head's end to the body's; a body that takes longer is answered 408.
  std::chrono::milliseconds bodyDeadline{30000};
  // The bodies being read at one time may announce this many bytes in all;
  // beyond, a call is answered 503 (busy) before its body is read.
  size_t maxPendingBodyBytes = size_t{256} << 20;
};

class HttpFront {
 public:
  using Screen = std::function<HeadVerdict(const RequestHead&)>;
  // Runs on a call thread; owns the connection and closes it.
  using CallHandler = std::function<void(CallConnection)>;

  HttpFront(EventHub& hub, Screen screen, CallHandler onCall, HttpFrontLimits limits = {});
  ~HttpFront();

  // Binds 127.0.0.1:port (0: any free port); the bound port.
  Result<int> bind(uint16_t port);
  // Serves until stop(); calls in progress are finished before it returns.
  Status run();
  void stop();

  // Extra headers of every response the front writes itself.
  static constexpr const char* kCommonHeaders =
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvane
