// Loopback HTTP shell: serves the page and the bridge to a browser on this
// machine only. Every request needs the run's secret token (cookie or bearer
// header) and a loopback Host header, so neither another user's page nor a
// DNS-rebound site can call the application object. The front (http_front.h)
// owns the connections and decides on each request's head; httplib handles the
// calls it lets through, one request per connection.
#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/json_codec.h"
#include "platform/desktop.h"
#include "platform/net.h"
#include "platform/platform.h"
#include "base/embedded.h"
#include "shell/http_front.h"
#include "shell/page.h"
#include "shell/pickers.h"
#include "shell/shell.h"

namespace dorvane {
namespace {

// The largest call body: the largest a page sends is a selection of paths, and
// a million of them at 40-odd bytes each fits. A call's body, its copy and
// its decoded form are held at once, so the cap bounds what one call holds.
constexpr size_t kMaxBodyBytes = size_t{48} << 20;
constexpr const char* kTooLarge =
    "request body too large: at most 48 MB (about a million selected paths); select fewer files";
// After a call whose request took this much, the memory it freed is given
// back to the system, as after an operation.
constexpr size_t kLargeRequestBytes = size_t{1} << 20;
constexpr const char* kCookieName = "dorvane_token";
// The longest a call thread waits for the client to send or take the next
// piece of a request or answer.
constexpr std::chrono::milliseconds kIoTimeout{5000};
// A page that is the program's window beats every few seconds; a browser
// slows the timers of a hidden window to one a minute, so only a much longer
// silence means it is gone. A page that said it closes has a few seconds to
// come back (a reload).
constexpr std::chrono::seconds kHeartbeatTimeout{150};
constexpr std::chrono::seconds kReloadGrace{4};
constexpr const char* kHeartbeatScript = R"(
(() => {
  const beat = () => fetch('/api/session/alive', { method: 'POST', credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' }, body: '[]' }).catch(() => {});
  beat();
  setInterval(beat, 5000);
  addEventListener('pagehide', () => navigator.sendBeacon('/api/session/closed', ''));
})();
)";

Result<std::string> newToken() {
  unsigned char bytes[32];
  if (auto st = platform::randomBytes(bytes, sizeof bytes); !st) return Err(st.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xF]);
  }
  return token;
}

// Compares without an early exit, so the time taken says nothing about the token.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookieValue(const std::string& header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name &&
        part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return "";
}

// The system's HTTP library compresses "application/json" with Brotli at its
// highest quality when the browser offers it, which takes seconds for a large
// answer (20,000 search hits: over ten). Compression gains nothing on the
// loopback; with the charset named the type is not on the library's list.
constexpr const char* kJsonType = "application/json; charset=utf-8";

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(encodeJson(body), kJsonType);
}

class HttpContext final : public WindowContext {
 public:
  HttpContext(EventHub& hub, bool scripted, DesktopPickers* pickers)
      : hub_(hub), scripted_(scripted), pickers_(pickers) {}

  void emit(std::string_view name, nlohmann::json args) override {
    hub_.emit(name, encodeJson(args));
  }

  void logError(std::string_view text) override {
    std::lock_guard lock(logMu_);
    std::cerr << escapeControls(text) << std::endl;
  }

  std::string pickFolder(std::string_view title) override {
    if (scripted_) return nextAnswer();
    return pickers_ ? pickers_->pickFolder(title) : std::string();
  }

  std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) override {
    if (scripted_) return nextAnswer();
    return pickers_ ? pickers_->pickFile(title, filters) : std::string();
  }

  std::string pickSaveFile(std::string_view title, std::string_view name,
                           const std::vector<FileFilter>& filters) override {
    if (scripted_) return nextAnswer();
    return pickers_ ? pickers_->pickSaveFile(title, name, filters) : std::string();
  }

  bool hasDesktopPickers() override { return scripted_ || (pickers_ && pickers_->available()); }

  void queueAnswers(std::vector<std::string> answers) {
    std::lock_guard lock(answersMu_);
    for (auto& a : answers) answers_.push_back(std::move(a));
  }

 private:
  std::string nextAnswer() {
    std::lock_guard lock(answersMu_);
    if (answers_.empty()) return "";
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }

  EventHub& hub_;
  const bool scripted_;
  DesktopPickers* const pickers_;
  std::mutex logMu_;
  std::mutex answersMu_;
  std::deque<std::string> answers_;
};

// httplib's request handling on a connection the front has already screened:
// the head is replayed from what the front read, then the socket follows.
// Every wait is bounded, so a client that stalls mid-body frees the thread.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(platform::net::Socket fd, std::string received) : fd_(fd), buffered_(std::move(received)) {}

  bool is_readable() const override { return pos_ < buffered_.size() || waitFor(platform::net::kIn); }
  bool is_writable() const override { return waitFor(platform::net::kOut); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < buffered_.size()) {
      const size_t n = std::min(size, buffered_.size() - pos_);
      std::memcpy(ptr, buffered_.data() + pos_, n);
      pos_ += n;
      if (pos_ == buffered_.size()) std::string().swap(buffered_), pos_ = 0;
      return static_cast<ssize_t>(n);
    }
    if (!waitFor(platform::net::kIn)) return -1;
    return platform::net::receive(fd_, ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!waitFor(platform::net::kOut)) return -1;
    return platform::net::send(fd_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return static_cast<socket_t>(fd_); }

 private:
  bool waitFor(short events) const {
    platform::net::PollEntry p{fd_, events, 0};
    const int r = platform::net::poll(&p, 1, static_cast<int>(kIoTimeout.count()));
    return r > 0 && (p.revents & (events | platform::net::kHangUp));
  }

  const platform::net::Socket fd_;
  std::string buffered_;
  size_t pos_ = 0;
};

// The routes, run by httplib for one request per connection.
class Router final : public httplib::Server {
 public:
  void serve(CallConnection c) {
    const bool large = c.received.size() >= kLargeRequestBytes;
    {
      ConnectionStream stream(c.fd, std::move(c.received));
      bool closed = true;
      process_request(stream, /*close_connection=*/true, closed, nullptr);
    }
    platform::net::shutdownSending(c.fd);
    platform::net::closeSocket(c.fd);
    // The body, its decoded form and the answer are freed by now; left with
    // the allocator, repeated large calls would keep gigabytes while idle.
    if (large) platform::releaseFreeMemory();
  }
};

class Server {
 public:
  Server(App& app, Bridge& bridge, const HttpShellOptions& options, std::string token)
      : app_(app),
        bridge_(bridge),
        options_(options),
        token_(std::move(token)),
        context_(hub_, options.scriptedDialogs, options.pickers),
        front_(
            hub_, [this](const RequestHead& head) { return screen(head); },
            [this](CallConnection c) { router_.serve(std::move(c)); }) {}

  Status run() {
    app_.startup(&context_, options_.configPath);
    std::string runtime(embedded::runtime_js());
    if (options_.endWithPage) runtime += kHeartbeatScript;
    page_ = pageWithRuntime(embedded::page_html(), runtime, bridge_.methodNames());
    routes();
    auto port = front_.bind(options_.port);
    if (!port) {
      return Err("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + port.error());
    }
    port_ = *port;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
    std::cout << "Dorvane is running at " << url << std::endl;
    if (options_.showPage) {
      if (auto st = options_.showPage(url); !st) context_.logError("cannot show the page: " + st.error());
    } else if (options_.openBrowser) {
      if (auto st = platform::openUrl(url); !st) context_.logError("cannot open the browser: " + st.error());
    }
    std::thread watch;
    if (options_.endWithPage) watch = std::thread([this] { watchPage(); });
    Status st = front_.run();
    {
      std::lock_guard lock(pageMu_);
      ending_ = true;
    }
    pageCv_.notify_all();
    if (watch.joinable()) watch.join();
    return st;
  }

  void stop() {
    {
      std::lock_guard lock(pageMu_);
      if (stopped_) return;
      stopped_ = true;
    }
    if (options_.pickers) options_.pickers->close();
    app_.shutdown(std::chrono::seconds(3));
    hub_.close();
    front_.stop();
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Ends the program when the page that is its window is gone.
  void watchPage() {
    std::unique_lock lock(pageMu_);
    lastBeat_ = Clock::now();
    while (!ending_) {
      pageCv_.wait_for(lock, std::chrono::seconds(1));
      const auto now = Clock::now();
      const bool closed = closedAt_ && *closedAt_ >= lastBeat_ && now - *closedAt_ >= kReloadGrace;
      if (closed || now - lastBeat_ >= kHeartbeatTimeout) {
        lock.unlock();
        stop();
        return;
      }
    }
  }

  void pageSignal(bool alive) {
    std::lock_guard lock(pageMu_);
    if (alive) lastBeat_ = Clock::now();
    else closedAt_ = Clock::now();
  }

  bool hostAllowed(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool authorized(const RequestHead& head) const {
    const std::string auth = head.header("authorization");
    if (auth.starts_with("Bearer ") && sameSecret(std::string_view(auth).substr(7), token_)) {
      return true;
    }
    return sameSecret(cookieValue(head.header("cookie"), kCookieName), token_);
  }

  // Decides on the head alone, before any of a body is read: a request
  // without the token costs the sender its bytes, never the program memory.
  HeadVerdict screen(const RequestHead& head) const {
    const auto refuse = [](int status, std::string_view text) {
      return HeadVerdict{HeadVerdict::Route::Refuse, status, encodeJson({{"error", text}})};
    };
    if (!hostAllowed(head.header("host"))) return refuse(403, "forbidden host");
    const bool pageWithToken =
        head.method == "GET" && head.path == "/" && sameSecret(head.query("token"), token_);
    if (!pageWithToken && !authorized(head)) {
      return refuse(403, "forbidden: open the address Dorvane printed at start");
    }
    // Chunked bodies would bypass the size limit; the page always sends a length.
    if (!head.header("transfer-encoding").empty()) {
      return refuse(411, "request body must have a Content-Length");
    }
    if (const std::string length = head.header("content-length"); !length.empty()) {
      uint64_t declared = 0;
      const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
      if (ec == std::errc::result_out_of_range) return refuse(413, kTooLarge);
      if (ec != std::errc() || end != length.data() + length.size()) {
        return refuse(400, "invalid Content-Length");
      }
      if (declared > kMaxBodyBytes) return refuse(413, kTooLarge);
    }
    if (head.method == "GET" && head.path == "/api/events") {
      return {HeadVerdict::Route::Events, 200, {}};
    }
    return {HeadVerdict::Route::Call, 200, {}};
  }

  void routes() {
    router_.set_payload_max_length(kMaxBodyBytes);
    router_.set_read_timeout(kIoTimeout.count() / 1000, 0);
    router_.set_write_timeout(kIoTimeout.count() / 1000, 0);
    router_.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    router_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      const std::string text = res.status == 413 ? std::string(kTooLarge)
                                                 : "HTTP status " + std::to_string(res.status);
      sendJson(res, res.status, {{"error", text}});
    });
    // Without this, httplib puts the exception's text into a response header.
    router_.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                     std::exception_ptr) {
      res.headers.clear();
      sendJson(res, 500, {{"error", "internal error"}});
    });

    router_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                       "; Path=/; HttpOnly; SameSite=Strict");
      res.set_content(page_, "text/html; charset=utf-8");
    });

    if (options_.endWithPage) {
      router_.Post("/api/session/alive", [this](const httplib::Request&, httplib::Response& res) {
        pageSignal(true);
        sendJson(res, 200, {{"result", nullptr}});
      });
      router_.Post("/api/session/closed", [this](const httplib::Request&, httplib::Response& res) {
        pageSignal(false);
        sendJson(res, 200, {{"result", nullptr}});
      });
    }

    if (options_.scriptedDialogs) {
      router_.Post("/api/test/dialog-answers", [this](const httplib::Request& req,
                                                   httplib::Response& res) {
        auto answers = decodeJson(req.body);
        std::vector<std::string> texts;
        if (answers && answers->is_array()) {
          for (const auto& a : *answers) {
            if (!a.is_string()) break;
            texts.push_back(a.get<std::string>());
          }
        }
        if (!answers || !answers->is_array() || texts.size() != answers->size()) {
          sendJson(res, 400, {{"error", "the body must be a JSON array of texts"}});
          return;
        }
        context_.queueAnswers(std::move(texts));
        sendJson(res, 200, {{"result", nullptr}});
      });
      // Lets the bridge tests observe event delivery without a long operation.
      router_.Post("/api/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = decodeJson(req.body);
        if (!body || !body->is_array() || body->empty() || !(*body)[0].is_string()) {
          sendJson(res, 400, {{"error", "the body must be [name, args...]"}});
          return;
        }
        const std::string name = (*body)[0];
        body->erase(body->begin());
        context_.emit(name, *body);
        sendJson(res, 200, {{"result", nullptr}});
      });
    }

    router_.Post(R"(/api/([A-Za-z][A-Za-z0-9]*))", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
      const std::string name = req.matches[1];
      if (!bridge_.has(name)) {
        sendJson(res, 404, {{"error", "unknown method " + name}});
        return;
      }
      const std::string type = req.get_header_value("Content-Type");
      if (!type.starts_with("application/json")) {
        sendJson(res, 400, {{"error", "Content-Type must be application/json"}});
        return;
      }
      const auto callStart = std::chrono::steady_clock::now();
      CallOutcome out = bridge_.call(name, req.body);
      switch (out.kind) {
        case CallOutcome::Kind::Ok: {
          std::string body = std::move(out).takeBody();
          logStages("call", {{"seconds", std::chrono::duration<double>(
                                             std::chrono::steady_clock::now() - callStart)
                                             .count()},
                             {"bytes", static_cast<double>(body.size())}});
          res.status = 200;
          res.set_content(std::move(body), kJsonType);
          break;
        }
        case CallOutcome::Kind::MethodError:
          sendJson(res, 200, {{"error", out.error}});
          break;
        case CallOutcome::Kind::BadRequest:
          sendJson(res, 400, {{"error", out.error}});
          break;
        case CallOutcome::Kind::UnknownMethod:
          sendJson(res, 404, {{"error", out.error}});
          break;
      }
    });
  }

  App& app_;
  Bridge& bridge_;
  const HttpShellOptions options_;
  const std::string token_;
  EventHub hub_;
  HttpContext context_;
  Router router_;
  HttpFront front_;
  std::string page_;
  int port_ = 0;
  std::mutex pageMu_;
  std::condition_variable pageCv_;
  Clock::time_point lastBeat_ = Clock::now();
  std::optional<Clock::time_point> closedAt_;
  bool ending_ = false;
  bool stopped_ = false;
};

}  // namespace

Status runHttpShell(App& app, Bridge& bridge, const HttpShellOptions& options) {
  auto token = newToken();
  if (!token) return Err("creating the access token: " + token.error());
  Server server(app, bridge, options, std::move(*token));
  // Before the server's threads start, so that they leave the ending signals
  // to the watcher.
  platform::EndRequestWatcher watcher([&server] { server.stop(); });
  return server.run();
}

}  // namespace dorvane
