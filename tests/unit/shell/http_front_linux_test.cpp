// The front reads a call's body itself, under an overall deadline and a bound
// on the bytes pending bodies may announce, and hands only complete requests
// to the call threads: slow bodies cost a socket, never a thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "shell/http_front.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;

class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { ::close(fd_); }
  bool ok() const { return ok_; }
  void send(const std::string& s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Everything until the server closes (or 5 s pass).
  std::string answer() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool ok_ = false;
};

std::string head(size_t length) {
  return "POST /api/X HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class HttpFrontBodyTest : public ::testing::Test {
 protected:
  void start(HttpFrontLimits limits) {
    front_ = std::make_unique<HttpFront>(
        hub_, [](const RequestHead&) { return HeadVerdict{HeadVerdict::Route::Call, 200, {}}; },
        [this](CallConnection c) {
          ++calls_;
          // Answers with the length of the request it was handed.
          const std::string body = std::to_string(c.received.size());
          const std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
          (void)::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
          ::close(c.fd);
        },
        limits);
    auto port = front_->bind(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
    thread_ = std::thread([this] { (void)front_->run(); });
  }
  void TearDown() override {
    if (front_) front_->stop();
    if (thread_.joinable()) thread_.join();
  }

  EventHub hub_;
  std::unique_ptr<HttpFront> front_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> calls_{0};
};

TEST_F(HttpFrontBodyTest, ACompleteRequestReachesTheCallWhole) {
  start({});
  Client c(port_);
  ASSERT_TRUE(c.ok());
  const std::string body(200000, 'x');
  c.send(head(body.size()));
  c.send(body.substr(0, 1000));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls_, 0);  // not handed over before the body is complete
  c.send(body.substr(1000));
  const std::string a = c.answer();
  EXPECT_TRUE(a.ends_with("\r\n\r\n" + std::to_string(head(body.size()).size() + body.size()))) << a;
}

TEST_F(HttpFrontBodyTest, SlowBodiesTakeNoCallThreadAndEndAtTheDeadline) {
  HttpFrontLimits limits;
  limits.callThreads = 1;
  limits.bodyDeadline = 700ms;
  start(limits);
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<Client>(port_));
    slow.back()->send(head(100) + "[");
  }
  // A prompt call is served by the one thread while the slow ones trickle.
  Client prompt(port_);
  prompt.send(head(2) + "[]");
  EXPECT_NE(prompt.answer().find("200 OK"), std::string::npos);
  for (auto& c : slow) c->send(" ");
  // Sending does not extend the overall deadline: each gets a 408.
  for (auto& c : slow) EXPECT_TRUE(c->answer().starts_with("HTTP/1.1 408 ")) << "slow body";
  EXPECT_EQ(calls_, 1);
}

TEST_F(HttpFrontBodyTest, PendingBodiesMayAnnounceOnlySoManyBytes) {
  HttpFrontLimits limits;
  limits.maxPendingBodyBytes = 1000;
  start(limits);
  Client first(port_);
  first.send(head(600) + "[");
  std::this_thread::sleep_for(100ms);
  Client second(port_);
  second.send(head(600) + "[");
  EXPECT_TRUE(second.answer().starts_with("HTTP/1.1 503 "));
  first.send(std::string(599, ' '));
  EXPECT_NE(first.answer().find("200 OK"), std::string::npos);
}

}  // namespace
}  // namespace dorvane
