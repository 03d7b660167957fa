#include <veda/runtime/event_log.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/types.hpp>
#include <veda/tooling/interaction.hpp>
#include <veda/tooling/interaction/gate.hpp>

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

void RuntimeCore::interaction_finished(event_log::Interaction record) {
  event_log::interaction_finished(tree, commit.tracker, std::move(record), tooling::interaction::installed_export());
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

namespace tooling_interaction_state {
std::atomic<runtime::event_log::SpanExport*> installed{nullptr};
}

std::optional<event_log::Interaction> event_log::Tracker::frame_begins(bool actions_queued, double now_ms) {
  std::optional<Interaction> closed;
  if (open && presented) closed = std::exchange(open, std::nullopt);
  if (!open && actions_queued) {
    Interaction next;
    next.report = true;
    next.started_ms = now_ms;
    next.outcome = 255;  // input routing names no outcome yet
    open = std::move(next);
    presented = false;
  }
  return closed;
}

void event_log::Tracker::built(std::size_t layouts, std::size_t node_count, double now_ms) {
  if (!open) return;
  text_layouts += layouts;
  nodes = node_count;
  open->presented_ms = now_ms;
  presented = true;
}

void event_log::interaction_finished(const types::TreeState& tree, Tracker& tracker, Interaction record,
                                     SpanExport* out) {
  if (record.report && out != nullptr) {
    Span span;
    span.subtrees = tree.rebuilt_subtrees(tracker.rebuilt, tracker.names);
    for (const auto& range : tracker.rebuilt) span.rebuilt += range.second;
    span.route = std::move(record.route);
    span.control = std::move(record.control);
    span.action = std::move(record.action);
    span.started_ms = record.started_ms;
    span.presented_ms = record.presented_ms;
    span.nodes = tree.nodes.size();
    span.outcome = record.outcome == 255 ? 3 : record.outcome;
    out->send(std::move(span));
  }
  tracker.rebuilt.clear();
  tracker.roll();
}

}  // namespace veda::runtime

namespace veda::tooling::interaction {

std::atomic<std::uint8_t> gate::STATE{0};

bool gate::decide() {
  std::uint8_t undecided = STATE.load(std::memory_order_relaxed);
  if (undecided == OFF || undecided == ON) return undecided == ON;
  // On when the environment names a loopback collector, or an in-process export listens.
  const char* perf = std::getenv("VEDA_PERF");
  const char* otlp = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
  const bool named = gate::rule(perf ? std::optional<std::string_view>(perf) : std::nullopt,
                                otlp ? std::optional<std::string_view>(otlp) : std::nullopt)
                         .has_value();
  const std::uint8_t chosen = named || installed_export() != nullptr ? ON : OFF;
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

void install_export(runtime::event_log::SpanExport* sink) {
  runtime::tooling_interaction_state::installed.store(sink);
}

runtime::event_log::SpanExport* installed_export() { return runtime::tooling_interaction_state::installed.load(); }

}  // namespace veda::tooling::interaction
