#pragma once
// Whether interaction telemetry is on and the loopback collector it posts to, decided from
// VEDA_PERF and OTEL_EXPORTER_OTLP_ENDPOINT.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::tooling::interaction::gate {

// An IPv4 or IPv6 socket address.
struct Endpoint {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};  // the first four bytes for IPv4
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
  // "127.0.0.1:4318" or "[::1]:4318".
  std::string text() const;
};

// The collector the built-in default names.
inline constexpr std::string_view DEFAULT_ENDPOINT = "127.0.0.1:27686";

// A loopback socket address from an endpoint text: blanks trimmed, a leading "http://" and
// any path dropped, "localhost" read as 127.0.0.1; none for anything not on this machine.
std::optional<Endpoint> loopback(std::string_view text);
// The rule on the two variables' texts: the endpoint to post to, or none for off.
std::optional<Endpoint> rule(std::optional<std::string_view> veda_perf, std::optional<std::string_view> otlp_endpoint);

}  // namespace veda::tooling::interaction::gate
