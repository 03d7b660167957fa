#include <veda/runtime/event_log.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/types.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/export.hpp>
#include <veda/runtime/interaction/gate.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/runtime/perf_warn.hpp>

#include <base/panic.hpp>
#include <dovu_diradi/trace.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace veda::runtime {

void RuntimeCore::trace_event_dyn(const event_log::Displayable& event) {
  dovu_diradi::trace::MotionTrace* motion_trace = scene.trace();
  const bool tracing = frame.trace_channels.has_value();
  if (!tracing && motion_trace == nullptr) return;
  std::string text;
  try {
    event.display(text);
  } catch (const std::exception& e) {
    base::panic(std::string("a trace event failed to format: ") + e.what());
  }
  if (motion_trace != nullptr) motion_trace->event(text);
  if (tracing) event_log::push(event_log, std::move(text));
}

tooling::interaction::Tracker& RuntimeCore::telemetry() {
  if (!commit.tracker) {
    commit.tracker.reset(new tooling::interaction::Tracker());
    commit.tracker->overloaded = &tooling::perf_warn::runq::overloaded;
  }
  return *commit.tracker;
}

base::Instant RuntimeCore::telemetry_now() const {
  static const base::RealClock REAL;
  return (wall != nullptr ? *wall : static_cast<const base::Clock&>(REAL)).now();
}

void RuntimeCore::interaction_finished(tooling::interaction::Finished f) {
  namespace ex = tooling::interaction::exporter;
  auto& tracker = telemetry();
  if (f.report) {
    ex::Slow slow;
    slow.cpu_valid = f.cpu_valid;
    slow.cpu_ms = f.cpu_ms;
    slow.stacks = std::move(f.stacks);
    slow.rebuilt = tree.rebuilt_subtrees(tracker.rebuilt, [](std::string_view path) {
      std::string out;
      tooling::interaction::names::normalize(path, 4, out);
      return out;
    });
    for (const auto& range : tracker.rebuilt) slow.reused += range.second;
    slow.first_input = f.timed.first_input;
    slow.work_start = f.timed.work_start;
    slow.built = f.built;
    slow.end = f.end;
    slow.presented = f.presented;
    slow.route = f.timed.note.route;
    slow.control = f.timed.note.control;
    slow.action = f.timed.note.action;
    slow.handler_ms = f.timed.handler_ms;
    slow.phases = f.phases;
    slow.nodes = tree.nodes.size();
    slow.commits = f.timed.commits;
    slow.shaped = f.shaped;
    slow.why = f.timed.reasons;
    slow.cause = f.cause == tooling::interaction::cause::NOT_SLOW ? tooling::interaction::cause::QUEUED : f.cause;
    (void)ex::send(ex::Message{std::move(slow)});
  }
  tracker.rebuilt.clear();
  if (auto rolled = tracker.roll(false, telemetry_now()))
    (void)ex::send(ex::Message{ex::Rolls{std::move(rolled->rolls), rolled->start, rolled->end}});
}

void event_log::TrackerDrop::operator()(tooling::interaction::Tracker* tracker) const {
  namespace ex = tooling::interaction::exporter;
  if (auto rolled = tracker->roll(true, base::RealClock().now()))
    (void)ex::send(ex::Message{ex::Rolls{std::move(rolled->rolls), rolled->start, rolled->end}});
  delete tracker;
}

namespace types {

std::vector<std::pair<std::string, std::uint32_t>> TreeState::rebuilt_subtrees(
    const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
    const std::function<std::string(std::string_view)>& names) const {
  const std::size_t n = nodes.size();
  std::vector<std::uint8_t> marked(n, 0);
  bool any = false;
  for (const auto& [first, count] : ranges) {
    if (first >= n) continue;
    const std::size_t end = first + std::min(count, n - first);
    std::fill(marked.begin() + static_cast<std::ptrdiff_t>(first), marked.begin() + static_cast<std::ptrdiff_t>(end), 1);
    any = any || end > first;
  }
  if (!any) return {};
  // A parent link that leads out of the tree ends the walk; the step bound guards a cycle.
  const auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    const auto p = nodes[i].parent;
    return p && *p < n ? p : std::nullopt;
  };
  std::vector<std::uint32_t> c(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!marked[i]) continue;
    std::optional<std::size_t> at = i;
    for (std::size_t steps = 0; at && steps <= n; ++steps, at = parent_of(*at))
      if (nodes[*at].key) ++c[*at];
  }
  std::vector<std::uint32_t> m(n, 0);
  for (std::size_t d = 0; d < n; ++d) {
    if (!nodes[d].key || c[d] == 0) continue;
    std::optional<std::size_t> at = parent_of(d);
    for (std::size_t steps = 0; at && !nodes[*at].key && steps <= n; ++steps) at = parent_of(*at);
    if (at && nodes[*at].key) m[*at] = std::max(m[*at], c[d]);
  }
  std::vector<std::size_t> picked;
  for (std::size_t k = 0; k < n; ++k)
    if (nodes[k].key && c[k] > 0 && 0.9 * c[k] > m[k]) picked.push_back(k);
  std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) { return c[a] > c[b]; });
  if (picked.size() > 3) picked.resize(3);
  std::vector<std::pair<std::string, std::uint32_t>> out;
  out.reserve(picked.size());
  for (std::size_t k : picked) out.emplace_back(names ? names(nodes[k].path) : nodes[k].path, c[k]);
  return out;
}

}  // namespace types

}  // namespace veda::runtime

namespace veda::tooling::interaction {

std::atomic<std::uint8_t> gate::STATE{0};

bool gate::decide() {
  std::uint8_t undecided = STATE.load(std::memory_order_relaxed);
  if (undecided == OFF || undecided == ON) return undecided == ON;
  // On when the environment names a loopback collector.
  const char* perf = std::getenv("VEDA_PERF");
  const char* otlp = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
  const bool named = gate::rule(perf ? std::optional<std::string_view>(perf) : std::nullopt,
                                otlp ? std::optional<std::string_view>(otlp) : std::nullopt)
                         .has_value();
  const std::uint8_t chosen = named ? ON : OFF;
  // Another thread may have decided first; its answer holds.
  if (!STATE.compare_exchange_strong(undecided, chosen)) return undecided == ON;
  return chosen == ON;
}

bool gate::on() {
  const std::uint8_t state = STATE.load(std::memory_order_relaxed);
  if (state == ON) return true;
  if (state == OFF) return false;
  return decide();
}

}  // namespace veda::tooling::interaction
