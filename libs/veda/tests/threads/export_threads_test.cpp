// Telemetry export: the OTLP request body on fixed ids and clock, received by a collector on
// 127.0.0.1, and the sender's bounded queue under a stalled collector.
#include <veda/runtime/interaction/export.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace ex = veda::tooling::interaction::exporter;
namespace in = veda::tooling::interaction;
using base::Instant;

constexpr Instant T0{50'000'000'000};
Instant at_ms(double ms) { return T0 + base::Duration(static_cast<std::int64_t>(ms * 1e6)); }

// Ids 1, 2, 3, ...; Unix time 1.7e18 ns at T0.
struct FixedIds final : ex::Ids {
  std::uint64_t n = 0;
  std::uint64_t next() override { return ++n; }
  std::uint64_t unix_nanos(Instant at) override {
    return 1'700'000'000'000'000'000ull + static_cast<std::uint64_t>(at.saturating_since(T0).count());
  }
};

const nlohmann::json& fixed_resource() {
  static const nlohmann::json r = {
      {"attributes", nlohmann::json::array({ex::kv("service.name", "velloran"), ex::kv("process.pid", 42),
                                            ex::kv("veda.version", "0.0.1")})}};
  return r;
}

ex::Slow slow_fixture() {
  in::Names names;
  ex::Slow s;
  s.cpu_valid = true;
  s.cpu_ms = 12.3456;
  s.rebuilt = {{"main/list", 40}, {"main/side", 3}};
  s.first_input = at_ms(0);
  s.work_start = at_ms(8);
  s.built = at_ms(30);
  s.end = at_ms(33.5);
  s.presented = at_ms(33.5);  // no present_wait child
  s.route = names.route(std::string_view("main"), std::nullopt).first;
  s.control = names.control("main/save").first;
  s.action = "on_press";
  s.handler_ms = 20.25;
  s.phases = {1.5, 0, 4, 1, 0, 2};
  s.nodes = 120;
  s.reused = 43;
  s.commits = 2;
  s.shaped = 5;
  s.why = 0x2 | 0x20;
  s.cause = in::cause::CPU;
  return s;
}

std::string expected_body() {
  FixedIds ids;
  auto spans = ex::slow_spans(ids, slow_fixture());
  in::Names names;
  in::rollup::Roll roll{names.fixed("root").first, 1, names.fixed("window").first, 2, "key", 5.0, {}, 1, 0, 0};
  roll.histogram[in::rollup::bucket(5.0)] = 1;
  spans.push_back(ex::roll_span(ids, roll, at_ms(0), at_ms(60'000)));
  spans.push_back(ex::frame_span(ids, in::SlowFrame{in::Stacks{12, 1, 0.9}, at_ms(100), at_ms(160), 7, 0x1, 0}));
  return ex::body(fixed_resource(), std::move(spans));
}

TEST(TelemetryExportThreads, TheRequestBodyGolden) {
  const std::string path = TEST_DATA_DIR "/tooling/otlp_body.json";
  std::ifstream in(path, std::ios::binary);
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string body = expected_body();
  EXPECT_EQ(body + "\n", golden);
}

// A collector on 127.0.0.1 at a port the kernel picks.
struct Collector {
  int fd = -1;
  std::uint16_t port = 0;
  Collector() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Collector() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  in::gate::Endpoint endpoint() const { return *in::gate::loopback("127.0.0.1:" + std::to_string(port)); }
  // Waits (generously) for a connection to arrive.
  bool pending(int timeout_ms = 20'000) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }
  // One whole request: the header and Content-Length bytes of body.
  std::string request() const {
    if (!pending()) return {};
    const int c = ::accept(fd, nullptr, nullptr);
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20'000) != 1) break;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      const auto head = got.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      const auto at = got.find("Content-Length: ");
      if (at == std::string::npos) break;
      const std::size_t length = std::stoul(got.substr(at + 16));
      if (got.size() >= head + 4 + length) break;
    }
    (void)::send(c, "HTTP/1.1 200 OK\r\n\r\n", 19, MSG_NOSIGNAL);
    ::close(c);
    return got;
  }
};

TEST(TelemetryExportThreads, ABatchIsPostedToTheLoopbackCollector) {
  Collector collector;
  FixedIds ids;
  ex::Sender sender(collector.endpoint(), fixed_resource(), ids);
  ASSERT_TRUE(sender.running());
  ASSERT_TRUE(sender.send(ex::Message{slow_fixture()}));
  const std::string request = collector.request();
  FixedIds expected_ids;
  const std::string body = ex::body(fixed_resource(), ex::slow_spans(expected_ids, slow_fixture()));
  const std::string head = "POST /v1/traces HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(collector.port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(request, head + body);
  sender.flush(std::chrono::seconds(20));
  EXPECT_EQ(sender.dropped(), 0u);
}

TEST(TelemetryExportThreads, AStalledCollectorDropsTheOldestMessages) {
  Collector collector;  // listens but never accepts: the first post waits on its answer
  FixedIds ids;
  ex::Sender sender(collector.endpoint(), fixed_resource(), ids);
  ASSERT_TRUE(sender.send(ex::Message{slow_fixture()}));
  ASSERT_TRUE(collector.pending());  // the first batch is on its way
  for (std::size_t i = 0; i < ex::Sender::CAPACITY + 44; ++i)
    ASSERT_TRUE(sender.send(ex::Message{in::SlowFrame{}}));
  EXPECT_EQ(sender.dropped(), 44u);
  collector.close();  // the stalled post ends; the sender stops with the rest
}

}  // namespace
