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
  gone.clear();
}

bool ApplyScratch::empty() const {
  return marks.empty() && drew_nothing.empty() && unseen.empty() && floats.empty() && ids.empty() &&
         old_ids.empty() && growing_exit_parents.empty() && old_index.empty() && gone.empty();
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

}  // namespace veda::runtime::commit::apply_scratch
