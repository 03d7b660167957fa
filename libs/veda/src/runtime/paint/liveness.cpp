// Before the walk: which cached-layer subtrees change by themselves, which hold pending
// transitions, what their interaction state hashes to, and the window-wide salt of the frame.
#include "walk.hpp"
#include "word_hash.hpp"

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/text_spec.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>

#include <bit>
#include <string_view>

namespace veda::runtime::paint::walk {

namespace {

constexpr std::uint64_t K2 = 0xd6f32ec63603fab9ull;

void add_string(WordHash& h, std::string_view s) {
  for (const char c : s) h.add(std::uint64_t{static_cast<unsigned char>(c)});
  h.add(std::uint64_t{0xff});
}

void add_optional(WordHash& h, const std::optional<std::string>& s) {
  h.add(std::uint64_t{s ? 1u : 0u});
  if (s) add_string(h, *s);
}

// The animated value of a node's property, or 0 without a track.
float live_number(const RuntimeCore& core, types::NodeId id, std::uint16_t prop) {
  const auto& store = core.scene.store();
  return store.get<float>(id, prop).value_or(0.0f);
}

bool animates(const RuntimeCore& core, std::size_t i) {
  const types::Node& n = core.tree.nodes[i];
  const auto& store = core.scene.store();
  if (store.is_node_animating(n.id)) return true;
  const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
  if (rare && rare->sticky && rare->sticky->edge != 255) return true;
  if (rare && rare->anchor) return true;
  if (!core.reduced_motion && !core.motion.loops.empty())
    if (const auto it = core.motion.loops.find(n.id); it != core.motion.loops.end())
      if (it->second.active(store.node_time(n.id))) return true;
  if (core.subtree_exiting(i)) return true;
  for (const auto& fl : core.motion.text_flights)
    if (n.named(fl.name)) return true;
  if (const auto* vc = n.visual.cold.present() ? &*n.visual.cold : nullptr) {
    if ((vc->blur_kind != 2 && vc->blur > 0) || vc->pixels || vc->video) return true;
    if (vc->material != 2 && core.paint.native_materials) return true;
  }
  // A focused text input blinks its caret.
  if (n.input) {
    const auto focused = focused_path(core);
    if (focused && *focused == n.path) return true;
  }
  return false;
}

}  // namespace

void cache_liveness(RuntimeCore& core) {
  auto& p = core.paint;
  auto& L = p.liveness;
  const auto& nodes = core.tree.nodes;
  const std::size_t count = nodes.size();
  L.salt = 0;
  // Without a cached layer the tables stay as the reset left them.
  const bool sized = L.in_cached.size() == count && L.animating.size() == count && L.pending.size() == count &&
                     L.interaction.size() == count;
  if (!(L.zeroed && sized && !p.cache_layers)) {
    L.in_cached.assign(count, 0);
    L.animating.assign(count, 0);
    L.pending.assign(count, 0);
    L.interaction.assign(count, 0);
  }
  L.zeroed = !p.cache_layers;
  if (!p.cache_layers) return;
  const auto cached_layer = [&](std::size_t i) {
    const auto& v = nodes[i].visual;
    return v.cold.present() && v.cold->cache_layer;
  };
  // 1. Cached-layer subtrees.
  for (std::size_t i = 0; i < count; ++i) {
    const auto parent = nodes[i].parent;
    L.in_cached[i] = cached_layer(i) || (parent && *parent < i && L.in_cached[*parent] != 0) ? 1 : 0;
  }
  // 2. From the leaves up.
  for (std::size_t i = count; i-- > 0;) {
    if (L.in_cached[i] == 0) continue;
    const types::Node& n = nodes[i];
    const auto* rare = n.cold.present() ? &n.cold->rare : nullptr;
    if (animates(core, i)) L.animating[i] = 1;
    const bool transition = rare && rare->transition;
    // The layer's own transitions act on its composite, not on its content.
    if (transition && !cached_layer(i) && core.scene.store().is_node_animating(n.id)) L.pending[i] = 1;
    const bool press_scale = n.handlers && n.handlers->press_scale;
    const bool links = n.text && n.text->cold.present() && !n.text->cold->links.empty();
    if (hover_group(n) || press_group(n) || press_scale || links) {
      WordHash h;
      h.add(n.id);
      h.add(live_number(core, n.id, prop::HOVER));
      h.add(live_number(core, n.id, prop::PRESS));
      h.add(live_number(core, n.id, prop::PRESS_SCALE));
      L.interaction[i] += h.h;
    }
    if (const auto parent = n.parent; parent && *parent < i) {
      L.interaction[*parent] += L.interaction[i];
      L.animating[*parent] |= L.animating[i];
      L.pending[*parent] |= static_cast<std::uint8_t>(L.pending[i] | (transition ? 1 : 0));
    }
  }
  // 3. The salt: everything window-wide that changes how a cached subtree paints.
  WordHash chain;
  add_optional(chain, core.pointer.hovered);
  chain.add(std::uint64_t{core.pointer.within.size()});
  for (const auto& path : core.pointer.within) add_string(chain, path);
  const auto& f = core.keyboard.focus;
  chain.add(std::uint64_t{f.focus.focused ? 1u : 0u});
  if (f.focus.focused) add_string(chain, f.focus.path ? std::string_view(*f.focus.path) : std::string_view{});
  chain.add(std::uint64_t{f.keyboard_visible ? 1u : 0u});
  chain.add(std::uint64_t{f.focus.focused && f.within_visible ? 1u : 0u});
  chain.add(std::uint64_t{p.dark ? 1u : 0u});
  chain.add(core.scale);
  const auto& ranges = p.content.selections;
  chain.add(std::uint64_t{ranges.size()});
  for (const auto& r : ranges) {
    chain.add(std::uint64_t{r.node});
    chain.add(std::uint64_t{r.start});
    chain.add(std::uint64_t{r.end});
  }
  std::uint64_t sum = 0;
  for (const auto& [id, s] : core.scroll.states) {
    WordHash h;
    h.add(id);
    h.add(std::bit_cast<std::uint64_t>(s.offset_x));
    h.add(std::bit_cast<std::uint64_t>(s.offset_y));
    h.add(std::bit_cast<std::uint64_t>(s.max_x));
    h.add(std::bit_cast<std::uint64_t>(s.max_y));
    sum += h.h;
  }
  L.salt = std::rotl((sum ^ std::rotl(chain.h, 5)) * K2, 5);
}

}  // namespace veda::runtime::paint::walk
