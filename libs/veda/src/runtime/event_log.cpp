#include <veda/runtime/event_log.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/types.hpp>

#include <base/panic.hpp>
#include <dovu_diradi/trace.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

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
