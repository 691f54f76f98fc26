/*
 * Serves HTTP/1.x on a loopback socket from one thread that polls every connection, plus a pool of
 * call threads. A connection starts in Head; once its head is complete it is parsed and passed to
 * the screen, which refuses it, turns it into an event stream fed from the hub, or lets it read a
 * body of the declared length. A complete call request is handed, socket and bytes, to the pool,
 * and the poll thread forgets the socket. Refusals are sent, then further input is read and
 * dropped until the peer closes or a one-second deadline passes. bind must succeed before run;
 * stop may come from another thread and ends run.
 */
#include "shell/http_front.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net.h"

namespace dorvane {

namespace net = platform::net;

// parseHead stores header names lower-cased, so lowerName must be lower-case too; a missing header
// and an empty one both give an empty string.
std::string RequestHead::header(std::string_view lowerName) const {
  const auto it = headers.find(std::string(lowerName));
  return it == headers.end() ? std::string() : it->second;
}

// Returns the raw value of the first parameter with this name, without percent-decoding. For
// "/x?a=1&b=2", query("b") gives "2"; a bare "b" with no '=' gives "".
std::string RequestHead::query(std::string_view name) const {
  const size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string_view rest(target);
  rest.remove_prefix(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    const size_t eq = part.find('=');
    // With no '=' the whole part is the name.
    if (part.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return "";
}

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII letters change, so UTF-8 bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parses "METHOD target HTTP/1.x" and the header lines; false when malformed.
bool parseHead(std::string_view text, RequestHead& head) {
  size_t eol = text.find("\r\n");
  const std::string_view line = text.substr(0, eol);
  const size_t sp1 = line.find(' ');
  // A request target containing a space fails here. For "GET /a b HTTP/1.1", sp2 falls after "/a",
  // and "b HTTP/1.1" does not start with "HTTP/1.".
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) return false;
  head.method = std::string(line.substr(0, sp1));
  head.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (head.method.empty() || head.target.empty()) return false;
  head.path = head.target.substr(0, head.target.find('?'));
  // decide passes text that ends with the empty line, so the loop ends at that line.
  size_t pos = eol + 2;
  while (pos < text.size()) {
    eol = text.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view field = text.substr(pos, eol - pos);
    pos = eol + 2;
    if (field.empty()) break;
    const size_t colon = field.find(':');
    // A line with no colon, or with an empty name, makes the whole head malformed.
    if (colon == std::string_view::npos || colon == 0) return false;
    // A repeated header keeps its first value; the ones that matter here
    // (Host, Content-Length) must not be given twice anyway.
    head.headers.emplace(lower(field.substr(0, colon)), std::string(trim(field.substr(colon + 1))));
  }
  return true;
}

const char* reasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Statuses not listed here, such as ones a screen picks, still get a reason phrase.
    default: return "Error";
  }
}

// Every refusal closes the connection and carries a JSON body whose exact length is declared.
std::string refusal(int status, std::string_view jsonBody) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
  out += HttpFront::kCommonHeaders;
  out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(jsonBody.size()) +
         "\r\nConnection: close\r\n\r\n";
  out += jsonBody;
  return out;
}

// A fixed set of threads running connection tasks in arrival order.
class CallPool {
 public:
  CallPool(size_t threads, HttpFront::CallHandler handler) : handler_(std::move(handler)) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // shutdown may already have run; joinable makes the second call a no-op.
  ~CallPool() { shutdown(); }

  void add(CallConnection c) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(c));
    }
    cv_.notify_one();
  }

  // Lets the queued connections finish, then joins.
  void shutdown() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void work() {
    for (;;) {
      CallConnection c;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Once stopping, a thread still takes queued connections and leaves only when the queue is
        // empty.
        if (queue_.empty()) return;
        c = std::move(queue_.front());
        queue_.pop_front();
      }
      // The handler runs outside the lock, so other threads keep taking connections meanwhile.
      handler_(std::move(c));
    }
  }

  HttpFront::CallHandler handler_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<CallConnection> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct HttpFront::Impl {
  // Head and Body read the request, Refusing sends an error and drops input, Streaming sends hub
  // events.
  enum class State { Head, Body, Refusing, Streaming };

  struct Conn {
    // kNoSocket marks a connection closed or handed to a call thread; the loop then erases it.
    net::Socket fd = net::kNoSocket;
    State state = State::Head;
    // Head: the head's end; Body: the body's end; Refusing: the drain's end
    Clock::time_point deadline;
    Clock::time_point accepted;
    std::string in;              // Head, Body: bytes received so far
    // The head's length plus Content-Length. For example, a 200-byte head and Content-Length 1000
    // give 1200.
    size_t requestBytes = 0;     // Body: head and body
    std::string out;             // bytes still to send
    size_t outSent = 0;
    std::shared_ptr<EventHub::Subscription> sub;  // Streaming
    // The time of the last bytes sent; a stream gets a keep-alive comment when it is too old.
    Clock::time_point lastWrite;
  };

  Impl(EventHub& h, Screen s, CallHandler c, HttpFrontLimits l)
      : hub(h), screen(std::move(s)), onCall(std::move(c)), limits(l) {}

  EventHub& hub;
  Screen screen;
  CallHandler onCall;
  HttpFrontLimits limits;
  net::Socket listenFd = net::kNoSocket;
  std::unique_ptr<net::Waker> waker;
  // Atomic because stop() sets it from another thread.
  std::atomic<bool> stopping{false};
  std::vector<Conn> conns;

  void wake() const {
    if (waker) waker->wake();
  }

  // Safe to call again on a closed connection; a stream's subscription is dropped first.
  void close(Conn& c) {
    if (c.sub) hub.unsubscribe(c.sub);
    c.sub.reset();
    if (c.fd != net::kNoSocket) net::closeSocket(c.fd);
    c.fd = net::kNoSocket;
  }

  void refuse(Conn& c, int status, std::string_view body) {
    c.state = State::Refusing;
    c.out = refusal(status, body);
    c.outSent = 0;
    // The buffered request is released right away; from here on input is only drained.
    c.in.clear();
    c.in.shrink_to_fit();
    // Whatever body follows is read and dropped for a moment, so the client
    // sees the answer rather than a reset connection.
    c.deadline = Clock::now() + std::chrono::seconds(1);
  }

  void accept() {
    for (;;) {
      const net::Socket fd = net::acceptConnection(listenFd);
      // Everything ready is accepted in one call.
      if (fd == net::kNoSocket) return;  // EAGAIN, or out of descriptors: try on the next round
      const auto pendingState = [](const Conn& c) {
        return c.fd != net::kNoSocket && (c.state == State::Head || c.state == State::Body);
      };
      size_t pending = 0;
      for (const Conn& c : conns) pending += pendingState(c);
      // Heads and bodies both count. With a limit of 64 and 64 pending, the next connection closes
      // the one accepted earliest.
      if (pending >= limits.maxPendingHeads) {
        // Slow heads and bodies must not lock out a prompt client: the oldest
        // one goes.
        auto oldest = conns.end();
        for (auto it = conns.begin(); it != conns.end(); ++it) {
          if (pendingState(*it) && (oldest == conns.end() || it->accepted < oldest->accepted)) {
            oldest = it;
          }
        }
        // The closed entry stays in conns until the next round erases it.
        if (oldest != conns.end()) close(*oldest);
      }
      Conn c;
      c.fd = fd;
      c.accepted = Clock::now();
      c.deadline = c.accepted + limits.headDeadline;
      conns.push_back(std::move(c));
    }
  }

  void readHead(Conn& c) {
    char buf[4096];
    for (;;) {
      const long n = net::receive(c.fd, buf, sizeof buf);
      if (n == 0) return close(c);
      if (n < 0) {
        if (!net::wouldBlock()) close(c);
        return;
      }
      c.in.append(buf, static_cast<size_t>(n));
      const size_t end = c.in.find("\r\n\r\n");
      // end + 4 includes the blank line, so the head handed on ends with it.
      if (end != std::string::npos) return decide(c, end + 4);
      // The limit is checked only when no terminator has arrived yet, so decide checks the size
      // again.
      if (c.in.size() > limits.maxHeadBytes) {
        return refuse(c, 431, R"({"error":"request head too large"})");
      }
    }
  }

  void decide(Conn& c, size_t headEnd) {
    RequestHead head;
    // The 4 bytes of the terminator are not counted against the limit.
    if (headEnd > limits.maxHeadBytes + 4) {
      return refuse(c, 431, R"({"error":"request head too large"})");
    }
    if (!parseHead(std::string_view(c.in).substr(0, headEnd), head)) {
      return refuse(c, 400, R"({"error":"malformed request"})");
    }
    HeadVerdict v = screen(head);
    switch (v.route) {
      case HeadVerdict::Route::Refuse:
        return refuse(c, v.status, v.body);
      case HeadVerdict::Route::Events: {
        size_t streams = 0;
        // This connection is still in Head, so only other live streams are counted.
        for (const Conn& o : conns) streams += o.fd != net::kNoSocket && o.state == State::Streaming;
        if (streams >= limits.maxStreams) {
          return refuse(c, 503, R"({"error":"too many event streams"})");
        }
        c.state = State::Streaming;
        c.in.clear();
        c.in.shrink_to_fit();
        c.out = std::string("HTTP/1.1 200 OK\r\n") + kCommonHeaders +
                "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n";
        c.outSent = 0;
        c.sub = hub.subscribe();
        // A small kernel buffer too, so a stalled client is noticed after
        // about the backlog, not after megabytes of automatic buffer growth.
        net::setSendBuffer(c.fd, 256 * 1024);
        c.lastWrite = Clock::now();
        return;
      }
      case HeadVerdict::Route::Call: {
        // The screen has checked the length against the largest body allowed.
        uint64_t length = 0;
        // With no Content-Length the body is empty. from_chars takes only unsigned digits, so
        // "12abc" or "-1" is refused.
        if (const std::string declared = head.header("content-length"); !declared.empty()) {
          const auto [end, ec] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
          if (ec != std::errc() || end != declared.data() + declared.size()) {
            return refuse(c, 400, R"({"error":"invalid Content-Length"})");
          }
        }
        size_t pendingBodies = 0;
        for (const Conn& o : conns) {
          // Other bodies count with their heads, as requestBytes does.
          if (o.fd != net::kNoSocket && o.state == State::Body) pendingBodies += o.requestBytes;
        }
        // For example, with a 64 MiB budget and 60 MiB pending, an 8 MiB body is refused; a call
        // with no body is never refused here.
        if (length > 0 && pendingBodies + length > limits.maxPendingBodyBytes) {
          return refuse(c, 503, R"({"error":"busy: too many large requests at once; try again"})");
        }
        c.state = State::Body;
        c.requestBytes = headEnd + static_cast<size_t>(length);
        c.deadline = Clock::now() + limits.bodyDeadline;
        // Bytes after the body (a pipelined request) are not this call's.
        if (c.in.size() > c.requestBytes) c.in.resize(c.requestBytes);
        c.in.reserve(c.requestBytes);
        // A body that came in with the head is handed on at once; otherwise readBody finishes it.
        return bodyDone(c);
      }
    }
  }

  void readBody(Conn& c) {
    char buf[65536];
    while (c.in.size() < c.requestBytes) {
      // The read never goes past the declared end, so no pipelined bytes are taken from the
      // socket.
      const long n = net::receive(c.fd, buf, std::min(sizeof buf, c.requestBytes - c.in.size()));
      if (n == 0) return close(c);
      if (n < 0) {
        if (!net::wouldBlock()) close(c);
        return;
      }
      c.in.append(buf, static_cast<size_t>(n));
    }
    bodyDone(c);
  }

  // Hands a complete request to a call thread.
  void bodyDone(Conn& c) {
    if (c.in.size() < c.requestBytes) return;
    // The call thread gets a blocking socket.
    net::setBlocking(c.fd, true);
    // While run is active, onCall only queues the connection on the pool.
    onCall(CallConnection{c.fd, std::move(c.in)});
    c.in = std::string();
    c.fd = net::kNoSocket;  // owned by the call thread now
  }

  // Moves queued events into the stream's send buffer; false when the stream
  // is to end (hub closed, or the client fell too far behind).
  bool pullEvents(Conn& c) {
    // next with a zero wait only takes events already queued.
    if (c.sub->closed()) return false;
    while (auto e = c.sub->next(std::chrono::milliseconds(0))) {
      c.out += "event: " + e->name + "\ndata: " + e->data + "\n\n";
      // The backlog counts unsent bytes only, so a client that keeps up never hits it.
      if (c.out.size() - c.outSent > limits.maxStreamBacklog) return false;
    }
    return true;
  }

  void flush(Conn& c) {
    while (c.outSent < c.out.size()) {
      const long n = net::send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent);
      if (n < 0) {
        if (net::wouldBlock()) break;
        return close(c);
      }
      c.outSent += static_cast<size_t>(n);
      c.lastWrite = Clock::now();
    }
    if (c.outSent == c.out.size()) {
      c.out.clear();
      c.outSent = 0;
      // The refusal is complete, so the write side is shut; drain keeps reading until the peer
      // closes or the deadline passes.
      if (c.state == State::Refusing) net::shutdownSending(c.fd);
    } else if (c.outSent > (1 << 16)) {
      c.out.erase(0, c.outSent);
      c.outSent = 0;
    }
  }

  // Reads until nothing is left, dropping the bytes; a peer that closed gets its connection
  // closed.
  void drain(Conn& c) {
    char buf[16384];
    for (;;) {
      const long n = net::receive(c.fd, buf, sizeof buf);
      if (n == 0) return close(c);
      if (n < 0) {
        if (!net::wouldBlock()) close(c);
        return;
      }
    }
  }

  // A streaming client sends nothing more; readable means it closed (or sent
  // something it should not have).
  void watchStream(Conn& c) {
    char buf[512];
    const long n = net::receive(c.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && !net::wouldBlock())) close(c);
  }

  void loop() {
    std::vector<net::PollEntry> fds;
    while (!stopping) {
      const auto now = Clock::now();
      // Time-outs, keep-alive comments and events first, then one poll.
      for (Conn& c : conns) {
        if (c.fd < 0) continue;
        // This becomes a refusal with its own one-second drain deadline.
        if (c.state == State::Body && now >= c.deadline) {
          // The client is still sending, so it may still read the answer.
          refuse(c, 408, R"({"error":"request body not received in time"})");
        } else if ((c.state == State::Head || c.state == State::Refusing) && now >= c.deadline) {
          close(c);
        } else if (c.state == State::Streaming) {
          if (!pullEvents(c)) {
            close(c);
            continue;
          }
          // The keep-alive comment is sent only when nothing else is waiting, so it never splits
          // an event.
          if (c.out.empty() && now - c.lastWrite >= limits.keepAliveEvery) c.out = ": keep-alive\n\n";
        }
      }
      // Erasing here, before the poll list is built, keeps conns[i] matching fds[i + 2].
      std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });

      // The poll waits at most a second, and less when the nearest deadline or keep-alive is due
      // sooner.
      auto next = now + std::chrono::seconds(1);
      fds.clear();
      fds.push_back({listenFd, net::kIn, 0});
      fds.push_back({waker->socket(), net::kIn, 0});
      for (const Conn& c : conns) {
        short events = net::kIn;
        if (c.outSent < c.out.size()) events |= net::kOut;
        fds.push_back({c.fd, events, 0});
        if (c.state != State::Streaming) next = std::min(next, c.deadline);
        else next = std::min(next, c.lastWrite + limits.keepAliveEvery);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      // duration_cast truncates, so the extra millisecond keeps the poll from waking just before a
      // deadline. For example, 0.9 ms becomes 0, and the wait is 1 ms.
      const int ready = net::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait, 0) + 1));
      // A poll error ends the loop; run then closes every connection.
      if (ready < 0) return;
      if (ready == 0) continue;
      // A hub notification wakes the poll; the next round's pullEvents picks up the events.
      if (fds[1].revents) waker->drain();
      // conns may grow in accept(); the poll results cover the first entries.
      const size_t polled = fds.size() - 2;
      for (size_t i = 0; i < polled; ++i) {
        Conn& c = conns[i];
        const short rev = fds[i + 2].revents;
        if (!rev || c.fd < 0) continue;
        switch (c.state) {
          case State::Head:
            readHead(c);
            break;
          case State::Body:
            readBody(c);
            break;
          case State::Refusing:
            if (rev & net::kOut) flush(c);
            // The flush may have closed the connection, hence the check before draining.
            if (c.fd != net::kNoSocket && (rev & (net::kIn | net::kHangUp | net::kError))) drain(c);
            break;
          case State::Streaming:
            if (rev & (net::kIn | net::kHangUp | net::kError)) watchStream(c);
            if (c.fd != net::kNoSocket && (rev & net::kOut)) flush(c);
            break;
        }
      }
      // A refusal decided just now is usually sent at once.
      for (Conn& c : conns) {
        if (c.fd != net::kNoSocket && c.outSent < c.out.size() && c.state != State::Head &&
            c.state != State::Body) {
          flush(c);
        }
      }
      // Accepting last keeps new connections after the polled entries.
      if (fds[0].revents) accept();
    }
  }
};

HttpFront::HttpFront(EventHub& hub, Screen screen, CallHandler onCall, HttpFrontLimits limits)
    : impl_(std::make_unique<Impl>(hub, std::move(screen), std::move(onCall), limits)) {}

HttpFront::~HttpFront() {
  // Only needed when run never ran, since run closes the listener itself.
  if (impl_->listenFd != net::kNoSocket) net::closeSocket(impl_->listenFd);
}

// Listens on loopback only, with a backlog of 1024, and returns the port actually bound. The waker
// is created first and is dropped if listening fails.
Result<int> HttpFront::bind(uint16_t port) {
  auto waker = net::Waker::create();
  if (!waker) return Err(waker.error());
  auto listener = net::listenLoopback(port, 1024);
  if (!listener) return Err(listener.error());
  impl_->waker = std::move(*waker);
  impl_->listenFd = listener->socket;
  return listener->port;
}

Status HttpFront::run() {
  if (impl_->listenFd == net::kNoSocket) return Err("not bound");
  Impl& m = *impl_;
  {
    // The pool wraps the original handler; the loop then only queues connections, so a slow call
    // never stalls polling.
    CallPool pool(m.limits.callThreads, m.onCall);
    m.onCall = [&pool](CallConnection c) { pool.add(std::move(c)); };
    m.hub.setNotifier([&m] { m.wake(); });
    m.loop();
    // The notifier is cleared before the pool and the waker's user go away.
    m.hub.setNotifier(nullptr);
    for (Impl::Conn& c : m.conns) m.close(c);
    m.conns.clear();
    net::closeSocket(m.listenFd);
    m.listenFd = net::kNoSocket;
    // Queued calls still run before run returns.
    pool.shutdown();
  }
  return {};
}

// The flag is checked at the top of each round; the wake cuts the current poll short.
void HttpFront::stop() {
  impl_->stopping = true;
  impl_->wake();
}

}  // namespace dorvane
