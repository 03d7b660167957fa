// The text fill step: estimated paragraphs of long texts are shaped between frames once
// painting has shown where their visible band lies.
#include <veda/runtime/text_fill.hpp>

#include <veda/runtime/core.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::runtime::text_fill {

float margin(Band band, bool whole, bool full) {
  if (whole && !full) return std::numeric_limits<float>::infinity();
  return std::max(band.second - band.first, 0.0f) + 1;
}

bool unshaped_near(const rivi_rodu::paragraphs::ParagraphLayout& flow, Band band, float m) {
  const float lo = band.first - m, hi = band.second + m;
  for (const auto& p : flow.paragraphs)
    if (!p.shaped && p.top <= hi && p.top + p.height >= lo) return true;
  return false;
}

bool has_unshaped(const rivi_rodu::paragraphs::ParagraphLayout& flow) {
  return std::any_of(flow.paragraphs.begin(), flow.paragraphs.end(), [](const auto& p) { return !p.shaped; });
}

}  // namespace veda::runtime::text_fill

namespace veda::runtime {

namespace {

const rivi_rodu::paragraphs::ParagraphLayout* lazy_flow(const Node& n) {
  if (!n.text_layout || n.input) return nullptr;
  const auto* flow = n.text_layout->paragraphs();
  return flow && text_fill::has_unshaped(*flow) ? flow : nullptr;
}

bool marked_whole(const std::vector<NodeId>& whole, NodeId id) {
  return std::find(whole.begin(), whole.end(), id) != whole.end();
}

}  // namespace

bool types::TreeState::text_fill_due(const std::unordered_map<NodeId, std::pair<float, float>>& bands,
                                     const std::vector<NodeId>& whole) const {
  for (const Node& n : nodes) {
    const auto* flow = lazy_flow(n);
    if (!flow) continue;
    if (marked_whole(whole, n.id)) return true;
    const auto it = bands.find(n.id);
    if (it == bands.end()) continue;
    if (text_fill::unshaped_near(*flow, it->second, text_fill::margin(it->second, false, true))) return true;
  }
  return false;
}

bool RuntimeCore::fill_text_within(double budget, bool full) {
  ++text_fills;
  auto& cs = paint.content;
  bool more = false;
  if (text) {
    std::uint64_t seconds = std::numeric_limits<std::uint64_t>::max();
    std::uint32_t nanos = 999'999'999;
    if (budget >= 0) {
      seconds = static_cast<std::uint64_t>(budget);
      nanos = static_cast<std::uint32_t>(std::clamp((budget - std::floor(budget)) * 1e9, 0.0, 999'999'999.0));
    }
    for (Node& n : tree.nodes) {
      const auto* flow = lazy_flow(n);
      if (!flow) continue;
      const bool whole = marked_whole(cs.fill_whole, n.id);
      const auto it = cs.lazy_bands.find(n.id);
      if (it == cs.lazy_bands.end() && !whole) continue;
      const text_fill::Band band = it != cs.lazy_bands.end() ? it->second : text_fill::Band{0, 0};
      const float m = text_fill::margin(band, whole, full);
      const auto filled = text->fill_paragraphs(*flow, seconds, nanos, band.first, band.second, m);
      if (!filled) continue;
      n.text_layout->v = rivi_rodu::paragraphs::TextLayout::Paragraphs{filled->first};
      n.epoch = types::next_epoch();
      ++tree.generation;
      const auto& now = *filled->first;
      const bool left = it != cs.lazy_bands.end() ? text_fill::unshaped_near(now, band, m)
                                                  : text_fill::has_unshaped(now);
      more = more || left;
    }
  }
  cs.pending_fill = more;
  // Only texts that still wait keep their band.
  std::erase_if(cs.lazy_bands, [&](const auto& e) {
    const auto at = tree.index.get(e.first);
    return !at || *at >= tree.nodes.size() || !lazy_flow(tree.nodes[*at]);
  });
  estimated_text = std::any_of(tree.nodes.begin(), tree.nodes.end(), [](const Node& n) { return lazy_flow(n); });
  return more;
}

}  // namespace veda::runtime
