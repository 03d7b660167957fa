#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/el/text_spec.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <memory>

namespace veda::runtime::commit::apply_scratch {

void ApplyScratch::clear() {
  marks.clear();
  drew_nothing.clear();
  unseen.clear();
  floats.clear();
  ids.clear();
  old_ids.clear();
  growing_exit_parents.clear();
  old_index.clear();
  ranges.clear();
  gone.clear();
}

bool ApplyScratch::empty() const {
  return marks.empty() && drew_nothing.empty() && unseen.empty() && floats.empty() && ids.empty() &&
         old_ids.empty() && growing_exit_parents.empty() && old_index.empty() && ranges.empty() && gone.empty();
}

void recycle_old_texts(std::vector<types::Node>& old_nodes) {
  // A moved placeholder holds nothing of its node; the real one lives on in the new tree.
  for (types::Node& n : old_nodes)
    if (n.moved == 0 && n.text) el::text_spec::recycle(std::move(n.text));
}

void release_old_nodes(std::vector<types::Node>& old_nodes) {
  // From the back, so that each node goes while its record is still at hand.
  while (!old_nodes.empty()) {
    types::Node& n = old_nodes.back();
    if (n.moved == 0 && n.text) el::text_spec::recycle(std::move(n.text));
    old_nodes.pop_back();
  }
}

void idle_old_nodes(std::vector<types::Node>& old_nodes, std::span<const memo_reuse::ReuseSpan> spans) {
#ifndef NDEBUG
  for (const memo_reuse::ReuseSpan& span : spans) {
    if (!span.moved) continue;
    for (std::size_t i = span.old_start; i < std::min<std::size_t>(span.old_start + span.length, old_nodes.size()); ++i)
      if (old_nodes[i].moved == 0) base::panic("a moved block of old nodes holds a live node");
  }
#else
  (void)spans;
#endif
  for (types::Node& n : old_nodes) {
    if (n.moved != 0) continue;
    if (n.text) el::text_spec::recycle(std::move(n.text));
    std::destroy_at(&n);
    std::construct_at(&n);
  }
}

std::vector<types::Node> clear_old_nodes(std::vector<types::Node> old_nodes,
                                         std::span<const memo_reuse::ReuseSpan> spans,
                                         std::vector<OldRange>& ranges) {
  if (old_nodes.empty()) return old_nodes;
  ranges.clear();
  bool ordered = true;
  std::size_t previous_end = 0;
  for (const memo_reuse::ReuseSpan& span : spans) {
    if (!span.moved || span.length == 0) continue;
    const auto first = static_cast<std::size_t>(span.old_start);
    const auto count = static_cast<std::size_t>(span.length);
    if (first < previous_end) ordered = false;
    previous_end = std::max(previous_end, first + count);
    ranges.emplace_back(first, count);
  }
  if (ranges.empty()) {
    release_old_nodes(old_nodes);
    return old_nodes;
  }
  if (!ordered) std::sort(ranges.begin(), ranges.end());
#ifndef NDEBUG
  // A moved block holds only the placeholders memo reuse left; the real nodes live on in the
  // new tree and must not be released a second time through these copies.
  for (const auto& [first, count] : ranges)
    for (std::size_t i = first; i < std::min(first + count, old_nodes.size()); ++i)
      if (old_nodes[i].moved == 0) base::panic("a moved block of old nodes holds a live node");
#endif
  // Placeholders share nothing, so releasing the whole vector releases every old node once.
  release_old_nodes(old_nodes);
  ranges.clear();
  return old_nodes;
}

}  // namespace veda::runtime::commit::apply_scratch
