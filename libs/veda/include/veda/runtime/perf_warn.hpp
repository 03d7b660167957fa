#pragma once
// Small measuring services of the developer tooling: the over-budget commit line, whether the
// machine's run queue is overloaded, and the process's age.
#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::tooling::perf_warn {

namespace budget {
// View, commit, layout, text, paint, apply; text time is also inside layout time.
using Phases = std::array<double, 6>;
inline constexpr std::size_t VIEW = 0, COMMIT = 1, LAYOUT = 2, TEXT = 3, PAINT = 4, APPLY = 5;
// A VEDA_COMMIT_BUDGET_MS value: a number above 0, blanks around it allowed.
std::optional<double> parse(std::string_view text);
// The over-budget line, without its line break: the phases, the largest share, the commit's
// reasons and the lines held back since the last one.
std::string report(const Phases& phases, std::uint16_t why, std::uint64_t suppressed, double total_ms,
                   double budget_ms);
}  // namespace budget

namespace runq {
// The verdict itself: exactly one load sample read, and at least one runnable task per CPU.
bool verdict(int samples, double load, unsigned cpus);
// Whether the machine is overloaded; read at most every five seconds.
bool overloaded();
}  // namespace runq

namespace launch {
// How long ago the process started; none when its start cannot be read.
std::optional<base::Duration> process_age();
}  // namespace launch

}  // namespace veda::tooling::perf_warn
