#pragma once
// The interaction-telemetry switch.
#include <atomic>
#include <cstdint>

namespace veda::tooling::interaction::gate {
inline constexpr std::uint8_t OFF = 1, ON = 2;
// 1 off, 2 on, anything else: not decided yet.
extern std::atomic<std::uint8_t> STATE;
// Settles an undecided switch once: on when VEDA_PERF and OTEL_EXPORTER_OTLP_ENDPOINT name a
// loopback collector (gate::rule).
bool decide();
// Whether telemetry calls run now.
bool on();
}  // namespace veda::tooling::interaction::gate
