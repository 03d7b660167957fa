#pragma once
// The interaction-telemetry switch and the export finished spans go to.
#include <atomic>
#include <cstdint>

namespace veda::runtime::event_log {
class SpanExport;
}

namespace veda::tooling::interaction {

namespace gate {
inline constexpr std::uint8_t OFF = 1, ON = 2;
// 1 off, 2 on, anything else: not decided yet.
extern std::atomic<std::uint8_t> STATE;
// Settles an undecided switch once: on when VEDA_PERF and OTEL_EXPORTER_OTLP_ENDPOINT name a
// loopback collector (gate::rule), or when an in-process export is installed.
bool decide();
// Whether telemetry calls run now.
bool on();
}  // namespace gate

// The process's export; none by default. Installing one does not flip a decided switch.
void install_export(runtime::event_log::SpanExport* sink);
runtime::event_log::SpanExport* installed_export();

}  // namespace veda::tooling::interaction
