#include <veda/runtime/interaction/gate.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace veda::tooling::interaction::gate {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const auto from = s.find_first_not_of(SPACE);
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(SPACE) - from + 1);
}

std::optional<std::uint16_t> port_of(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::optional<Endpoint> parse(std::string_view s) {
  Endpoint e;
  std::string host;
  std::string_view port;
  if (s.starts_with('[')) {
    const auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return std::nullopt;
    host = std::string(s.substr(1, close - 1));
    port = s.substr(close + 2);
    e.v6 = true;
  } else {
    const auto colon = s.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(s.substr(0, colon));
    port = s.substr(colon + 1);
  }
  const auto p = port_of(port);
  if (!p) return std::nullopt;
  e.port = *p;
  if (::inet_pton(e.v6 ? AF_INET6 : AF_INET, host.c_str(), e.address.data()) != 1) return std::nullopt;
  return e;
}

bool is_loopback(const Endpoint& e) {
  if (!e.v6) return e.address[0] == 127;
  static constexpr std::array<std::uint8_t, 16> ONE = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return e.address == ONE;
}

}  // namespace

std::string Endpoint::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), buffer, sizeof buffer);
  return v6 ? fmt::format("[{}]:{}", buffer, port) : fmt::format("{}:{}", buffer, port);
}

std::optional<Endpoint> loopback(std::string_view text) {
  std::string_view s = trim(text);
  if (s.starts_with("http://")) s.remove_prefix(7);
  s = s.substr(0, s.find('/'));
  std::string host(s);
  for (std::size_t at = host.find("localhost"); at != std::string::npos; at = host.find("localhost", at + 9))
    host.replace(at, 9, "127.0.0.1");
  auto e = parse(host);
  if (!e || !is_loopback(*e)) return std::nullopt;
  return e;
}

std::optional<Endpoint> rule(std::optional<std::string_view> veda_perf, std::optional<std::string_view> otlp) {
  const std::optional<std::string_view> perf = veda_perf ? std::optional(trim(*veda_perf)) : std::nullopt;
  if (perf == "0") return std::nullopt;
  const std::optional<Endpoint> named = otlp ? loopback(*otlp) : std::nullopt;
  if (perf == "1") return named ? named : loopback(DEFAULT_ENDPOINT);
  return named;
}

}  // namespace veda::tooling::interaction::gate
