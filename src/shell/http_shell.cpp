// Loopback HTTP shell: serves the page and the bridge to a browser on this
// machine only. Every request needs the run's secret token (cookie or bearer
// header) and a loopback Host header, so neither another user's page nor a
// DNS-rebound site can call the application object.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/json_codec.h"
#include "platform/platform.h"
#include "base/embedded.h"
#include "shell/page.h"
#include "shell/pickers.h"
#include "shell/shell.h"

namespace dorvane {
namespace {

constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr const char* kCookieName = "dorvane_token";
// Each call runs on a pool thread and may take minutes (a scan), each open
// event stream holds one too; the pool is sized so that calls never queue
// behind them.
constexpr size_t kServerThreads = 64;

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

std::string oneLine(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(encodeJson(body), "application/json");
}

class HttpContext final : public WindowContext {
 public:
  HttpContext(EventHub& hub, bool scripted) : hub_(hub), scripted_(scripted) {}

  void emit(std::string_view name, nlohmann::json args) override {
    hub_.emit(name, encodeJson(args));
  }

  void logError(std::string_view text) override {
    std::lock_guard lock(logMu_);
    std::cerr << oneLine(text) << std::endl;
  }

  std::string pickFolder(std::string_view title) override {
    return scripted_ ? nextAnswer() : nativePickFolder(title);
  }

  std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) override {
    return scripted_ ? nextAnswer() : nativePickFile(title, filters);
  }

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
  std::mutex logMu_;
  std::mutex answersMu_;
  std::deque<std::string> answers_;
};

class Server {
 public:
  Server(App& app, Bridge& bridge, const HttpShellOptions& options, std::string token)
      : app_(app),
        bridge_(bridge),
        options_(options),
        token_(std::move(token)),
        context_(hub_, options.scriptedDialogs) {}

  Status run() {
    app_.startup(&context_, options_.configPath);
    page_ = pageWithRuntime(embedded::page_html(), embedded::runtime_js(), bridge_.methodNames());
    routes();
    const int port = options_.port == 0 ? svr_.bind_to_any_port("127.0.0.1")
                                        : (svr_.bind_to_port("127.0.0.1", options_.port)
                                               ? options_.port
                                               : -1);
    if (port <= 0) return Err("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    port_ = port;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token_;
    std::cout << "Dorvane is running at " << url << std::endl;
    if (options_.openBrowser) {
      if (auto st = platform::spawnDetached({"xdg-open", url}); !st) {
        context_.logError("cannot open the browser: " + st.error());
      }
    }
    if (!svr_.listen_after_bind() && !stopping_) return Err("the HTTP server stopped unexpectedly");
    return {};
  }

  void stop() {
    stopping_ = true;
    app_.shutdown(std::chrono::seconds(3));
    hub_.close();
    svr_.stop();
  }

 private:
  bool hostAllowed(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool authorized(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && sameSecret(std::string_view(auth).substr(7), token_)) {
      return true;
    }
    return sameSecret(cookieValue(req.get_header_value("Cookie"), kCookieName), token_);
  }

  void routes() {
    svr_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    svr_.set_payload_max_length(kMaxBodyBytes);
    // Idle keep-alive connections hold a pool thread; a short time-out lets the
    // program end promptly on SIGTERM.
    svr_.set_keep_alive_timeout(1);
    svr_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
      if (!hostAllowed(req)) {
        sendJson(res, 403, {{"error", "forbidden host"}});
        return httplib::Server::HandlerResponse::Handled;
      }
      const bool pageWithToken = req.method == "GET" && req.path == "/" &&
                                 sameSecret(req.get_param_value("token"), token_);
      if (!pageWithToken && !authorized(req)) {
        sendJson(res, 403, {{"error", "forbidden: open the address Dorvane printed at start"}});
        return httplib::Server::HandlerResponse::Handled;
      }
      // Chunked bodies would bypass the size limit; the page always sends a length.
      if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) {
        sendJson(res, 411, {{"error", "request body must have a Content-Length"}});
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    svr_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      const std::string text = res.status == 413 ? "request body too large"
                                                 : "HTTP status " + std::to_string(res.status);
      sendJson(res, res.status, {{"error", text}});
    });

    svr_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                       "; Path=/; HttpOnly; SameSite=Strict");
      res.set_content(page_, "text/html; charset=utf-8");
    });

    svr_.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      auto sub = hub_.subscribe();
      res.set_chunked_content_provider(
          "text/event-stream",
          [sub](size_t, httplib::DataSink& sink) {
            auto event = sub->next(std::chrono::seconds(15));
            if (sub->closed()) {
              sink.done();
              return false;
            }
            const std::string frame = event ? "event: " + event->name + "\ndata: " + event->data +
                                                  "\n\n"
                                            : std::string(": keep-alive\n\n");
            return sink.write(frame.data(), frame.size());
          },
          [this, sub](bool) { hub_.unsubscribe(sub); });
    });

    if (options_.scriptedDialogs) {
      svr_.Post("/api/test/dialog-answers", [this](const httplib::Request& req,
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
      svr_.Post("/api/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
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

    svr_.Post(R"(/api/([A-Za-z][A-Za-z0-9]*))", [this](const httplib::Request& req,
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
      CallOutcome out = bridge_.call(name, req.body);
      switch (out.kind) {
        case CallOutcome::Kind::Ok:
          res.status = 200;
          res.set_content(std::move(out).takeBody(), "application/json");
          break;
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
  httplib::Server svr_;
  std::string page_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace

Status runHttpShell(App& app, Bridge& bridge, const HttpShellOptions& options) {
  // Block the ending signals in every thread (threads inherit the mask), so one
  // waiter thread receives them and stops the server cleanly. SIGUSR1 wakes it
  // when the server ends for another reason.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed connection must not end the program.
  signal(SIGPIPE, SIG_IGN);

  auto token = newToken();
  if (!token) return Err("creating the access token: " + token.error());
  Server server(app, bridge, options, std::move(*token));
  std::thread waiter([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  const Status status = server.run();
  pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  return status;
}

}  // namespace dorvane
