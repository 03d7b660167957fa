#pragma once
// Scroll areas placed by hand in a runtime's node store and scene, stepped without a commit.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/rare.hpp>
#include <dovu_diradi/scene.hpp>

#include <array>
#include <optional>
#include <string>

namespace scroll_rig {

using veda::runtime::Node;
using veda::runtime::NodeId;
using veda::runtime::RuntimeCore;
using Rect4 = std::array<float, 4>;  // x, y, width, height

struct ScrollRigApp {};

struct ScrollRig {
  RuntimeCore core{true, nullptr, 400, 300, 1};
  ScrollRigApp app;
  veda::runtime::driver::RuntimeHooks<ScrollRigApp> hooks;
  veda::runtime::driver::AppRefMut<ScrollRigApp> driver{app, hooks};
  NodeId next_id = 1;

  ScrollRig() {
    core.painter = [](RuntimeCore&, veda::runtime::driver::AppDriver&) { return false; };
  }

  std::size_t add(const std::string& path, Rect4 r, std::optional<std::size_t> parent = std::nullopt) {
    Node n;
    n.id = next_id++;
    n.path = path;
    n.parent = parent;
    n.rect = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    core.tree.path_ids[path] = n.id;
    core.tree.nodes.push_back(n);
    core.tree.index.rebuild(core.tree.nodes);
    dovu_diradi::scene::InsertSpec spec;
    if (parent) spec.parent = core.tree.nodes[*parent].id;
    spec.frame = {r[0], r[1], r[2], r[3]};
    core.scene.insert_delayed(n.id, spec, false, 0);
    return core.tree.nodes.size() - 1;
  }
  // A scroll area: mode 0 plain, 1 sticks to its end; axes 0 vertical, 1 horizontal, 2 both.
  std::size_t area(const std::string& path, Rect4 r, std::uint8_t mode = 0, std::uint8_t axes = 0,
                   std::optional<std::size_t> parent = std::nullopt) {
    const std::size_t i = add(path, r, parent);
    auto& rare = core.tree.nodes[i].cold.deref_mut().rare;
    rare.scroll_mode = mode;
    rare.scroll_flags = axes;
    auto& s = core.scroll.states[id(i)];
    if (mode == 1) s.mode.v = veda::runtime::scroll::ScrollMode::PinnedToEnd{};
    return i;
  }
  NodeId id(std::size_t i) const { return core.tree.nodes[i].id; }
  veda::runtime::scroll::ScrollState& state(std::size_t i) { return core.scroll.states[id(i)]; }
  // One motion step of dt.
  bool step(double dt = 1.0 / 60) { return core.step_motion(driver, false, dt); }
  // Draws a node at another place than its layout.
  void draw_at(std::size_t i, Rect4 r) {
    const std::array<float, 4> lanes{r[0], r[1], r[0] + r[2], r[1] + r[3]};
    core.scene.set(id(i), dovu_diradi::scene::prop::FRAME, std::span<const float>(lanes));
  }
};

}  // namespace scroll_rig
