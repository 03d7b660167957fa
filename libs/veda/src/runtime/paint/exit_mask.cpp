// The exit mask: which nodes lie in a subtree that plays its exit, rebuilt once per frame and
// answered by a walk up the parents while it is stale.
#include <veda/runtime/core.hpp>

#include <base/panic.hpp>

#include <string>

namespace veda::runtime {

namespace {

bool exit_leaving(const dovu_diradi::scene::Scene& scene, NodeId id) {
  const auto phase = scene.phase(id);
  return phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving;
}

}  // namespace

bool RuntimeCore::subtree_exiting(std::size_t index) const {
  const auto& nodes = tree.nodes;
  if (index >= nodes.size())
    base::panic("subtree_exiting: node index " + std::to_string(index) + " outside a tree of " +
                std::to_string(nodes.size()) + " nodes");
  const auto& mask = tree.exit_mask;
  if (mask.generation == commit.store_generation && mask.count == nodes.size() && mask.flags.size() == nodes.size())
    return mask.flags[index] != 0;
  for (std::optional<std::size_t> at = index; at && *at < nodes.size(); at = nodes[*at].parent)
    if (exit_leaving(scene, nodes[*at].id)) return true;
  return false;
}

void RuntimeCore::rebuild_exit_mask() {
  const auto& nodes = tree.nodes;
  auto& mask = tree.exit_mask;
  // Stale while it is rebuilt, so that a parent out of order is answered by the walk.
  mask.count = static_cast<std::uint64_t>(-1);
  mask.flags.assign(nodes.size(), 0);
  const bool some_leaving = scene.any_leaving();
  for (std::size_t i = 0; i < nodes.size() && some_leaving; ++i) {
    const auto parent = nodes[i].parent;
    bool exiting = exit_leaving(scene, nodes[i].id);
    if (!exiting && parent && *parent < nodes.size())
      exiting = *parent < i ? mask.flags[*parent] != 0 : subtree_exiting(*parent);
    mask.flags[i] = exiting ? 1 : 0;
  }
  mask.generation = commit.store_generation;
  mask.count = nodes.size();
}

}  // namespace veda::runtime
