// The connection check against servers that never finish their answer: it
// keeps to its time limit, reads no answer into memory, and a second check
// asked for while one runs joins it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "network/connection_probe.h"
#include "network/one_at_a_time.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One connection on 127.0.0.1, answered by `speak` until it returns false,
// the client hangs up or 30 s pass; counts the bytes it got out.
class LoopbackServer {
 public:
  using Speak = std::function<bool(int fd, std::size_t round)>;

  explicit LoopbackServer(Speak speak) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, speak = std::move(speak)] {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      const auto until = Clock::now() + 30s;
      for (std::size_t round = 0; !stop_ && Clock::now() < until && speak(client, round); ++round) {
      }
      ::close(client);
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

  // Writes all of `text`; false once the client is gone.
  bool send_all(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::atomic<std::size_t> sent{0};

 private:
  int listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const kelvo::network::ProxyCredentialsFor kNoSignIn;

struct Timed {
  nlohmann::json found;
  Clock::duration took;
};

Timed timed_check(const std::string& url, std::chrono::seconds limit) {
  const auto start = Clock::now();
  auto found = kelvo::network::check_connection(url, kNoSignIn, limit);
  return {found, Clock::now() - start};
}

// Loopback sends a few MB before its buffers are full; reading the answer
// would take in what the server sends in 30 s, gigabytes.
constexpr std::size_t kBuffersAtMost = 16u << 20;

TEST(ConnectionProbe, AnAnswerWithoutEndIsNotReadIntoMemory) {
  const std::string chunk(64 * 1024, 'x');
  LoopbackServer server([&](int fd, std::size_t round) {
    if (round == 0) return server.send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n");
    return server.send_all(fd, chunk);
  });
  const auto check = timed_check(server.url(), 15s);
  EXPECT_EQ(check.found["step"], "ok") << check.found.dump();
  EXPECT_LT(check.took, 5s) << "the check waited for the body";
  std::this_thread::sleep_for(200ms);  // the server sees the hang-up
  EXPECT_LT(server.sent.load(), kBuffersAtMost);
}

TEST(ConnectionProbe, HeadersWithoutEndAreCutOff) {
  LoopbackServer server([&](int fd, std::size_t round) {
    if (round == 0) return server.send_all(fd, "HTTP/1.1 200 OK\r\n");
    return server.send_all(fd, "X-Filler: " + std::string(1000, 'y') + "\r\n");
  });
  const auto check = timed_check(server.url(), 3s);
  // 3 s limit; the rest is slack for a loaded machine, far below the 30 s
  // the server would keep sending.
  EXPECT_LT(check.took, 8s);
  EXPECT_NE(check.found["step"], "ok") << check.found.dump();
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(server.sent.load(), kBuffersAtMost);
}

TEST(ConnectionProbe, AServerSendingAByteNowAndThenMeetsTheTimeLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(200, 'z');
  LoopbackServer server([&](int fd, std::size_t round) {
    // A byte every 300 ms: never still long enough for the stall limit.
    std::this_thread::sleep_for(300ms);
    return server.send_all(fd, std::string(1, head[round % head.size()]));
  });
  const auto check = timed_check(server.url(), 2s);
  EXPECT_GE(check.took, 2s);
  EXPECT_LT(check.took, 7s) << "2 s limit, slack for a loaded machine";
  EXPECT_EQ(check.found["step"], "timeout") << check.found.dump();
  EXPECT_NE(std::string(check.found["detail"]).find("no answer within 2 seconds"), std::string::npos);
}

TEST(OneAtATime, ASecondRequestJoinsTheRunningOne) {
  kelvo::network::OneAtATime<int> one;
  std::atomic<int> runs{0};
  std::latch started(1), release(1);
  auto work = [&] {
    const int n = ++runs;
    started.count_down();
    release.wait();
    return n * 10;
  };
  int first = 0, second = 0;
  std::thread a([&] { first = one.run(work); });
  started.wait();
  std::thread b([&] { second = one.run(work); });
  std::this_thread::sleep_for(100ms);  // b is waiting on a's run, not running its own
  EXPECT_EQ(runs.load(), 1);
  release.count_down();
  a.join();
  b.join();
  EXPECT_EQ(first, 10);
  EXPECT_EQ(second, 10);
  EXPECT_EQ(one.run([&] { return ++runs * 10; }), 20) << "a request after the run ends starts a new one";
}

TEST(OneAtATime, AFailedRunFailsThoseWhoJoinedAndEnds) {
  kelvo::network::OneAtATime<int> one;
  EXPECT_THROW(one.run([]() -> int { throw std::runtime_error("broken"); }), std::runtime_error);
  EXPECT_EQ(one.run([] { return 7; }), 7);
}

}  // namespace
