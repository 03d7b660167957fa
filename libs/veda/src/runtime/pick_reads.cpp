#include <veda/runtime/core.hpp>

#include <veda/el/tx.hpp>

#include <utility>

namespace veda::runtime {
namespace {

// Whether the node or one of its ancestors is playing its exit.
bool pick_exiting(const TreeState& tree, const dovu_diradi::scene::Scene& scene, std::size_t index,
                  bool mask_current) {
  for (std::optional<std::size_t> at = index; at && *at < tree.nodes.size(); at = tree.nodes[*at].parent) {
    if (mask_current && tree.exit_mask.flags[*at] != 0) return true;
    const auto phase = scene.phase(tree.nodes[*at].id);
    if (phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving) return true;
    if (tree.nodes[*at].parent && *tree.nodes[*at].parent >= *at) break;  // never loop on a bad link
  }
  return false;
}

bool pick_within(const TreeState& tree, std::size_t index, std::size_t scope) {
  for (std::optional<std::size_t> at = index; at && *at < tree.nodes.size(); at = tree.nodes[*at].parent) {
    if (*at == scope) return true;
    if (tree.nodes[*at].parent && *tree.nodes[*at].parent >= *at) break;
  }
  return false;
}

}  // namespace

std::optional<el::tx::Picked> RuntimeCore::element_at_within(std::optional<std::string_view> within,
                                                             bool include_hidden, std::array<float, 2> point) const {
  const auto& nodes = tree.nodes;
  std::optional<std::size_t> scope;
  if (within) {
    for (std::size_t i = 0; i < nodes.size() && !scope; ++i)
      if (nodes[i].named(*within)) scope = i;
    if (!scope) return std::nullopt;
  }
  // Records of another tree than the current one say nothing about it.
  if (paint.records.size() != nodes.size()) return std::nullopt;
  const bool mask_current = tree.exit_mask.generation == commit.store_generation &&
                            tree.exit_mask.count == nodes.size() && tree.exit_mask.flags.size() == nodes.size();
  const bool ordered = paint.order.size() == nodes.size();
  for (std::size_t k = nodes.size(); k-- > 0;) {
    const std::size_t i = ordered ? paint.order[k] : k;
    if (i >= nodes.size()) continue;
    const auto& record = paint.records[i];
    if (!record.drawn) continue;
    if (!include_hidden && !(record.opacity > 0)) continue;
    if (pick_exiting(tree, scene, i, mask_current)) continue;
    if (!node_contains(i, point[0], point[1])) continue;
    if (scope && !pick_within(tree, i, *scope)) continue;
    return el::tx::Picked{nodes[i].path, nodes[i].key};
  }
  return std::nullopt;
}

void RuntimeCore::run_pick_reads(driver::AppDriver& app, States states, el::Tx& tx) {
  (void)app;
  auto reads = std::exchange(tx.pick_reads, {});
  for (auto& read : reads) {
    const auto answer = element_at_within(read.within, read.include_hidden, read.point);
    if (!read.answer) continue;
    // The cell is shared with the handler that asked: taking the callback out empties it
    // for every holder, so each answer runs at most once.
    auto& cell = const_cast<std::optional<std::function<void(States, const std::optional<el::tx::Picked>&, el::Tx&)>>&>(
        *read.answer);
    auto callback = std::exchange(cell, std::nullopt);
    if (!callback || !*callback) continue;
    (*callback)(states, answer, tx);
    commit.rebuild = true;
  }
  // Reads the answers asked for are answered when the frame's pending transaction ends.
  if (&tx == &frame.pending) return;
  auto& pending = frame.pending.pick_reads;
  for (auto& read : tx.pick_reads) pending.push_back(std::move(read));
  tx.pick_reads.clear();
}

}  // namespace veda::runtime
