// Layer planning: the scopes of the frame's list, their modes, and the targets and pools
// behind them.
#include <veda/render/layers.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <veda/render/backdrop_blur.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/layer_blur.hpp>
#include <veda/render/renderer.hpp>
#include <veda_staging/staging.hpp>

namespace veda::render::layers {

Target::Target() = default;
Target::~Target() = default;
Target::Target(Target&&) noexcept = default;
Target& Target::operator=(Target&&) noexcept = default;

std::uint32_t Target::width() const { return texture ? texture->width() : 0; }
std::uint32_t Target::height() const { return texture ? texture->height() : 0; }

std::uint64_t Target::bytes() const {
  return std::uint64_t{width()} * height() * 8 * (sampled ? 2 : 1) + (scratch ? scratch->bytes() : 0);
}

Layers::Layers() = default;
Layers::~Layers() = default;

bool composite_scaled(const LayerMode& mode, const Target& target) {
  return mode.kind == ModeKind::Cached && (std::fabs(mode.width - target.rendered[0]) > 0.5f ||
                                           std::fabs(mode.height - target.rendered[1]) > 0.5f);
}

std::optional<CacheId> cache_id(const std::array<float, 4>& radii, const std::array<float, 4>& uv, float param_w) {
  if (param_w != 1.0f) return std::nullopt;
  auto pack = [](const std::array<float, 4>& lanes) {
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto lane = static_cast<std::uint16_t>(static_cast<std::int64_t>(lanes[k]));
      key |= std::uint64_t{lane} << (16 * k);
    }
    return key;
  };
  return CacheId{pack(radii), pack(uv)};
}

Held Pools::held(const Source& source, std::uint32_t scope) const {
  const Target* t = nullptr;
  switch (source.kind) {
    case Source::Kind::None:
      return {};
    case Source::Kind::Fresh:
      return {std::nullopt, source.width, source.height, std::uint64_t{source.width} * source.height * 8, std::nullopt};
    case Source::Kind::Slot:
      t = scope < slots.size() ? slots[scope].get() : nullptr;
      break;
    case Source::Kind::Retained:
      t = source.index < retained.size() ? retained[source.index].get() : nullptr;
      break;
    case Source::Kind::Spare:
      t = source.index < spare.size() ? spare[source.index].get() : nullptr;
      break;
  }
  if (!t) base::panic("the plan places only targets that exist");
  return {t->cache, t->width(), t->height(), t->bytes(), t->stamp};
}

std::uint64_t Pools::bytes(const std::vector<std::unique_ptr<Target>>& pool) const {
  std::uint64_t b = 0;
  for (const auto& t : pool)
    if (t) b += t->bytes();
  return b;
}

void Pools::trim(std::vector<std::unique_ptr<Target>>& pool, std::uint64_t budget) {
  std::uint64_t total = 0;
  for (const auto& t : pool)
    if (t) total += t->bytes();
  while (total > budget) {
    std::size_t oldest = pool.size();
    for (std::size_t i = 0; i < pool.size(); ++i)
      if (pool[i] && (oldest == pool.size() || pool[i]->stamp < pool[oldest]->stamp)) oldest = i;
    if (oldest == pool.size()) break;
    total -= pool[oldest]->bytes();
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(oldest));
  }
}

namespace {

std::uint64_t cost_of(const std::vector<Candidate>& list) {
  std::uint64_t b = 0;
  for (const auto& c : list) b += c.bytes;
  return b;
}

// The least recently used candidate, the first on ties.
std::size_t oldest_candidate(const std::vector<Candidate>& list) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].stamp < list[best].stamp) best = i;
  return best;
}

}  // namespace

// Removal swaps the last candidate into the hole.
void remove_candidate(std::vector<Candidate>& list, std::size_t at) {
  list[at] = list.back();
  list.pop_back();
}

void Planner::park_slot(std::uint32_t scope, const Pools& pools) {
  if (sources[scope].kind == Source::Kind::None) return;
  const auto h = pools.held(sources[scope], scope);
  // A target taken this frame sits in the slot by the time the park runs.
  steps.push_back({PlanStep::Kind::Park, scope, 0, 0, 0, 0});
  sources[scope] = {};
  spare.push_back({spare_next++, std::nullopt, h.width, h.height, h.bytes, h.stamp.value_or(0)});
  while (!spare.empty() && cost_of(spare) > SPARE_BUDGET) {
    const auto at = oldest_candidate(spare);
    steps.push_back({PlanStep::Kind::Drop, 0, spare[at].index, 1, 0, 0});
    remove_candidate(spare, at);
  }
}

void Planner::trim(std::uint64_t claimed, std::uint64_t budget) {
  const std::uint64_t room = claimed > budget ? 0 : budget - claimed;
  while (!retained.empty() && cost_of(retained) > room) {
    const auto at = oldest_candidate(retained);
    steps.push_back({PlanStep::Kind::Drop, 0, retained[at].index, 0, 0, 0});
    remove_candidate(retained, at);
  }
}

}  // namespace veda::render::layers

namespace veda::render {

using instance::Instance;
using instance::Kind;
using layers::Edges;
using layers::LayerScope;
using layers::ModeKind;
using layers::PlanStep;
using layers::Source;
using layers::remove_candidate;

namespace {

constexpr float UNBOUNDED_EDGE = 1'000'000.f;

Edges empty_edges() { return {INFINITY, INFINITY, -INFINITY, -INFINITY}; }
bool is_empty(const Edges& e) { return !(e[0] < e[2] && e[1] < e[3]); }
Edges meet(const Edges& a, const Edges& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}
void widen(Edges& into, const Edges& e) {
  into = {std::min(into[0], e[0]), std::min(into[1], e[1]), std::max(into[2], e[2]), std::max(into[3], e[3])};
}
bool unbounded(const Edges& c) {
  return c[0] <= -UNBOUNDED_EDGE && c[1] <= -UNBOUNDED_EDGE && c[2] >= UNBOUNDED_EDGE && c[3] >= UNBOUNDED_EDGE;
}
Edges grown(const Edges& e, float by) { return {e[0] - by, e[1] - by, e[2] + by, e[3] + by}; }
std::uint32_t align_up(std::uint32_t v) { return (v + layers::ALIGN - 1) / layers::ALIGN * layers::ALIGN; }
bool near_whole(float v) { return std::fabs(v - std::round(v)) <= 0.001f; }

// How far a record reaches, cut by its clip.
Edges record_extent(const Instance& r) {
  const auto kind = static_cast<int>(r.params[1]);
  float pad = 1;
  if (kind == 0) pad = 1 + 2 * r.params[2];
  else if (kind == 1) pad = 1 + 3 * r.params[2];
  else if (kind == 2) pad = 0;
  else if (kind == 4 || kind == 10 || kind == 11) pad = 1 + 2 * r.params[2];
  else if (kind == 12) pad = 1 + r.params[2];
  Edges e;
  if (kind == 2 && r.params[0] != 0) {
    e = instance::turned_glyph_bounds(r.rect, r.params[0]);
  } else {
    e = {r.rect[0] - pad, r.rect[1] - pad, r.rect[0] + r.rect[2] + pad, r.rect[1] + r.rect[3] + pad};
    if (kind <= 1 && r.uv[2] < 0) {
      e[0] = std::max(e[0], r.rect[0] + r.uv[0]);
      e[1] = std::max(e[1], r.rect[1] + r.uv[1]);
      e[2] = std::max(std::min(e[2], r.rect[0] - r.uv[2]), e[0]);
      e[3] = std::max(std::min(e[3], r.rect[1] + r.uv[3]), e[1]);
    }
  }
  return meet(e, r.clip);
}

Edges effective_clip(const LayerScope& s) { return meet(s.clip, s.inherited_clip); }

bool needs_texture(const LayerScope& s, bool parent_additive, bool retain) {
  if (retain || s.opacity != 1 || s.additive || parent_additive || s.blur != 0 || s.fade[3] != 0 || s.turned ||
      s.hole[3] != 0)
    return true;
  if (unbounded(s.clip)) return false;
  if (s.fade[0] != 0 || s.fade[1] != 0 || s.fade[2] != 0) return true;
  return !(near_whole(s.clip[0]) && near_whole(s.clip[1]) && near_whole(s.clip[2]) && near_whole(s.clip[3]));
}

bool scope_is_trivial(const LayerScope& s, bool parent_additive) {
  if (s.visibility == 0) return true;
  return !(s.cache || s.opacity != 1 || s.additive || parent_additive || s.blur > 0 || s.fade[3] != 0 ||
           !unbounded(s.clip) || s.turned || s.hole[3] != 0);
}

}  // namespace

void Renderer::prepare_layers(gpu::Device& device, gpu::Queue& /*queue*/, std::span<const Instance> instances,
                              std::uint32_t count, std::uint32_t width, std::uint32_t height) {
  auto& L = *layers_;
  auto& pools = L.pools;
  auto& P = L.planner;
  L.viewport = {width, height};
  // 1. The belt this call writes through.
  if (!staging_) staging_.emplace(device_, queue_);
  // 2. Caches wait in the retained pool until a scope claims them by key.
  for (auto& slot : pools.slots)
    if (slot && slot->cache) pools.retained.push_back(std::move(slot));

  // 3. The scopes.
  L.scopes.clear();
  L.open.clear();
  const auto vw = static_cast<float>(width), vh = static_cast<float>(height);
  auto retained_has = [&](const layers::CacheId& id) {
    return std::any_of(pools.retained.begin(), pools.retained.end(),
                       [&](const auto& t) { return t && t->cache == id; });
  };
  const auto n = std::min<std::size_t>(count, instances.size());
  if (has_layers_) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& r = instances[i];
      const auto kind = r.kind();
      if (kind == Kind::Layer) {
        LayerScope s;
        const LayerScope* parent = L.open.empty() ? nullptr : &L.scopes[L.open.back()];
        if (parent) s.parent = L.open.back();
        s.cache = layers::cache_id(r.radii, r.uv, r.params[3]);
        s.turned = r.border[1] != 0;
        s.angle = r.border[1];
        s.pivot = {r.border[2], r.border[3]};
        s.layer_rect = {r.rect[0], r.rect[1], r.rect[0] + r.rect[2], r.rect[1] + r.rect[3]};
        s.content = r.rect[2] > 0 && r.rect[3] > 0 ? s.layer_rect : empty_edges();
        // Outside its records' reach a texture holds only transparent texels, whose composite
        // leaves the pixels below as they were: the texture need not cover it. A blur reads
        // past the reach, up to the texture's edge.
        s.tight = !s.cache && !s.turned && !(parent && parent->in_turned) && !(r.params[2] > 0) && !surface_renderer_;
        if (s.tight) s.content = empty_edges();
        s.clip = r.clip;
        s.inherited_clip = instance::UNBOUNDED;
        if (parent && !parent->in_turned)
          s.inherited_clip = grown(effective_clip(*parent), std::ceil(3 * parent->blur));
        s.fade = r.fade;
        if (!s.cache && r.radii[3] != 0) s.hole = r.radii;
        s.start = i;
        s.opacity = std::clamp(r.fill[3], 0.f, 1.f);
        s.blur = std::clamp(r.params[2], 0.f, 64.f);
        s.bleed = std::ceil(3 * s.blur) + (parent ? parent->bleed : 0);
        s.additive = r.params[0] == 1.0f;
        if (!parent) {
          s.visibility = s.opacity == 0 ? 0 : 2;
        } else {
          s.visibility = parent->cache && retained_has(*parent->cache) ? 1 : 2;
          if (s.opacity == 0)
            s.visibility = 0;
          else if (parent->visibility != 2)
            s.visibility = parent->visibility;
        }
        if (s.turned || (parent && parent->in_turned)) {
          Edges region;
          if (parent && parent->in_turned) {
            region = *parent->turned_region;
          } else {
            const float b = parent ? parent->bleed : 0;
            region = {-b, -b, vw + b, vh + b};
          }
          region = meet(region, r.clip);
          if (s.turned && !is_empty(region)) region = instance::turned_bounds(region, s.pivot, -s.angle);
          s.turned_region = region;
          s.in_turned = true;
        }
        L.open.push_back(static_cast<std::uint32_t>(L.scopes.size()));
        L.scopes.push_back(s);
      } else if (kind == Kind::LayerEnd) {
        if (L.open.empty()) base::panic("unbalanced layer end");
        const auto index = L.open.back();
        L.open.pop_back();
        auto& s = L.scopes[index];
        s.end = i;
        if (s.tight && !s.reach_known && !is_empty(s.layer_rect)) widen(s.content, s.layer_rect);
        const float pad = std::ceil(3 * s.blur);
        Edges t;
        if (is_empty(s.content)) {
          t = {0, 0, 0, 0};
        } else if (s.in_turned) {
          const auto& region = *s.turned_region;
          t = {std::floor(std::max(s.content[0] - pad, region[0])), std::floor(std::max(s.content[1] - pad, region[1])),
               std::ceil(std::min(s.content[2] + pad, region[2])), std::ceil(std::min(s.content[3] + pad, region[3]))};
        } else {
          const auto c = effective_clip(s);
          t = {std::floor(std::max({s.content[0] - pad, c[0] - pad, -s.bleed})),
               std::floor(std::max({s.content[1] - pad, c[1] - pad, -s.bleed})),
               std::ceil(std::min({s.content[2] + pad, c[2] + pad, vw + s.bleed})),
               std::ceil(std::min({s.content[3] + pad, c[3] + pad, vh + s.bleed}))};
        }
        if (is_empty(t)) t = {0, 0, 0, 0};
        s.target_rect = t;
        if (s.cache) {
          s.layer_rect = {std::floor(s.layer_rect[0]), std::floor(s.layer_rect[1]), std::ceil(s.layer_rect[2]),
                          std::ceil(s.layer_rect[3])};
          if (is_empty(t)) s.visibility = 0;
        } else {
          s.layer_rect = t;
        }
        if (s.parent) {
          auto& parent = L.scopes[*s.parent];
          Edges extent = s.layer_rect;
          if (s.turned && !is_empty(extent)) extent = instance::turned_bounds(extent, s.pivot, s.angle);
          if (!parent.cache && !is_empty(extent)) widen(parent.content, extent);
        }
      } else if (!L.open.empty() && !L.scopes[L.open.back()].cache) {
        // Effect slots, backdrops and unknown kinds draw past their rectangles.
        if (!kind || *kind >= Kind::Effect)
          for (const auto o : L.open) L.scopes[o].reach_known = false;
        const auto e = record_extent(r);
        if (!is_empty(e)) widen(L.scopes[L.open.back()].content, e);
      }
    }
    if (!L.open.empty()) base::panic("unclosed layer scope");
  }
  const auto scope_count = static_cast<std::uint32_t>(L.scopes.size());
  auto parent_additive = [&](const LayerScope& s) { return s.parent && L.scopes[*s.parent].additive; };

  // 4. What the frame asks of the optional features.
  bool want_layers = false, want_plus = false, want_blur = false;
  for (const auto& s : L.scopes) {
    want_layers = want_layers || !scope_is_trivial(s, parent_additive(s));
    want_plus = want_plus || (s.visibility > 0 && s.additive);
    want_blur = want_blur || (s.visibility > 0 && s.blur > 0);
  }
  wanted_ = {want_layers, want_plus, want_blur};
  bool waiting = false;
  for (std::size_t b = 0; b < breaker::COUNT; ++b) waiting = waiting || breakers_.state(b) == breaker::State::Checking;
  L.usable = false;
  if (want_layers || want_plus || want_blur || waiting) {
    const bool wants[3] = {want_layers, want_plus, want_blur};
    for (std::size_t b = 0; b < 3; ++b) {
      if (auto answer = Health::answered(breakers_.at(b)))
        run_breaker(device, b, breaker::Answered{answer->first, answer->second});
      if (wants[b]) run_breaker(device, b, breaker::Demand{});
    }
    L.usable = breakers_.state(breaker::OFFSCREEN_LAYERS) == breaker::State::Passed;
    const bool plus = breakers_.state(breaker::PLUS_LIGHTER) == breaker::State::Passed;
    const bool blur = breakers_.state(breaker::LAYER_BLUR) == breaker::State::Passed;
    for (auto& s : L.scopes) {
      if (!plus) s.additive = false;
      if (!blur) s.blur = 0;
    }
  }

  // 5. Slots past the scope count hand their targets to the spare pool.
  for (std::size_t k = scope_count; k < pools.slots.size(); ++k)
    if (pools.slots[k]) {
      pools.spare.push_back(std::move(pools.slots[k]));
      layers::Pools::trim(pools.spare, layers::SPARE_BUDGET);
    }
  pools.slots.resize(scope_count);

  P.steps.clear();
  P.modes.assign(scope_count, {});
  P.sources.assign(scope_count, {});
  layer_passes_ = 0;
  if (scope_count == 0) {
    // 6. Nothing to plan: kept caches age and stay within budget.
    if (!pools.retained.empty()) ++L.frame;
    layers::Pools::trim(pools.retained, L.cache_budget);
  } else {
    ++L.frame;
    for (std::uint32_t k = 0; k < scope_count; ++k)
      if (pools.slots[k]) P.sources[k] = {Source::Kind::Slot, k, 0, 0};
    const std::uint32_t max_side = std::min(device.limits().max_texture_dimension_2d, layers::MAX_CACHE_SIDE);
    P.retained.clear();
    P.spare.clear();
    for (std::uint32_t i = 0; i < pools.retained.size(); ++i)
      if (const auto& t = pools.retained[i]) P.retained.push_back({i, t->cache, t->width(), t->height(), t->bytes(), t->stamp});
    for (std::uint32_t i = 0; i < pools.spare.size(); ++i)
      if (const auto& t = pools.spare[i]) P.spare.push_back({i, t->cache, t->width(), t->height(), t->bytes(), t->stamp});
    P.spare_next = static_cast<std::uint32_t>(pools.spare.size());
    std::uint64_t claimed = 0;
    auto take_retained = [&](std::uint32_t k, std::size_t at) {
      P.park_slot(k, pools);
      const auto index = P.retained[at].index;
      P.steps.push_back({PlanStep::Kind::TakeRetained, k, index, 0, 0, 0});
      P.sources[k] = {Source::Kind::Retained, index, 0, 0};
      remove_candidate(P.retained, at);
    };
    auto find_retained = [&](auto&& match) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < P.retained.size(); ++i)
        if (P.retained[i].cache && match(*P.retained[i].cache)) return i;
      return std::nullopt;
    };
    auto rect_size = [](const Edges& e) {
      return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(std::max(e[2] - e[0], 0.f)),
                                          static_cast<std::uint32_t>(std::max(e[3] - e[1], 0.f))};
    };

    // 7. Kept caches whose content is unchanged.
    if (L.usable) {
      for (std::uint32_t k = 0; k < scope_count; ++k) {
        const auto& s = L.scopes[k];
        if (!s.cache || s.visibility != 2 || is_empty(s.layer_rect)) continue;
        const auto at = find_retained([&](const layers::CacheId& id) { return id == *s.cache; });
        if (!at) continue;
        const auto bytes = P.retained[*at].bytes;
        bool retain = true;
        if (claimed + bytes > L.cache_budget) {
          if (s.end > s.start + 1) continue;
          retain = false;
        } else {
          claimed += bytes;
        }
        const auto size = rect_size(s.layer_rect);
        P.modes[k] = {ModeKind::Cached, s.layer_rect[0], s.layer_rect[1], static_cast<float>(size[0]),
                      static_cast<float>(size[1]), retain, *s.cache};
        take_retained(k, *at);
      }
    }

    // 8. Every other scope, in order.
    for (std::uint32_t k = 0; k < scope_count; ++k) {
      if (P.modes[k].kind == ModeKind::Cached) continue;
      auto& s = L.scopes[k];
      const bool visible = s.visibility == 2 && !is_empty(s.layer_rect);
      if (s.parent) {
        const auto pk = P.modes[*s.parent].kind;
        if (pk == ModeKind::Skip || pk == ModeKind::Cached || !visible) {
          P.park_slot(k, pools);
          continue;
        }
      } else if (!visible) {
        P.park_slot(k, pools);
        continue;
      }
      if (!L.usable) {
        P.modes[k].kind = ModeKind::Inline;
        P.park_slot(k, pools);
        continue;
      }
      bool retain = false;
      Edges area = s.layer_rect;
      if (s.cache) {
        const auto size = rect_size(s.layer_rect);
        const auto aw = align_up(size[0]), ah = align_up(size[1]);
        const std::uint64_t bytes = std::uint64_t{aw} * ah * 8;
        const auto same_node = find_retained([&](const layers::CacheId& id) { return id.first == s.cache->first; });
        if (aw <= max_side && ah <= max_side && claimed + bytes <= L.cache_budget) {
          if (same_node)
            take_retained(k, *same_node);
          else
            P.trim(claimed + bytes, L.cache_budget);
          retain = true;
          claimed += bytes;
        } else {
          if (same_node) {
            P.steps.push_back({PlanStep::Kind::Drop, 0, P.retained[*same_node].index, 0, 0, 0});
            remove_candidate(P.retained, *same_node);
          }
          area = s.target_rect;  // only what can be seen, not kept
          if (is_empty(area)) {
            P.park_slot(k, pools);
            continue;
          }
        }
      }
      if (!needs_texture(s, parent_additive(s), retain)) {
        P.modes[k].kind = ModeKind::Inline;
        P.park_slot(k, pools);
        continue;
      }
      const auto size = rect_size(area);
      const std::uint32_t w = size[0], h = size[1];
      if (w == 0 || h == 0) {
        P.park_slot(k, pools);
        continue;
      }
      P.modes[k] = {ModeKind::Render, area[0], area[1], static_cast<float>(w), static_cast<float>(h), retain,
                    retain ? *s.cache : layers::CacheId{}};
      const auto aw = align_up(w), ah = align_up(h);
      bool keep = false;
      if (P.sources[k].kind != Source::Kind::None) {
        const auto held = pools.held(P.sources[k], k);
        keep = held.width >= w && held.height >= h &&
               ((held.width == aw && held.height == ah) ||
                std::uint64_t{held.width} * held.height <= 2 * std::uint64_t{w} * h);
      }
      if (!keep) {
        P.park_slot(k, pools);
        const std::uint64_t most = 2 * std::uint64_t{std::max(w, 64u)} * std::max(h, 64u);
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < P.spare.size() && !found; ++i)
          if (P.spare[i].width >= w && P.spare[i].height >= h &&
              std::uint64_t{P.spare[i].width} * P.spare[i].height <= most)
            found = i;
        if (found) {
          const auto index = P.spare[*found].index;
          P.steps.push_back({PlanStep::Kind::TakeSpare, k, index, 1, 0, 0});
          P.sources[k] = {Source::Kind::Spare, index, 0, 0};
          remove_candidate(P.spare, *found);
        } else {
          P.steps.push_back({PlanStep::Kind::Create, k, 0, 0, aw, ah});
          P.sources[k] = {Source::Kind::Fresh, 0, aw, ah};
        }
      }
      if (s.blur <= 0) P.steps.push_back({PlanStep::Kind::Unblur, k, 0, 0, 0, 0});
    }
    // 9. Kept caches within what is left of the budget.
    P.trim(claimed, L.cache_budget);

    // 10. The plan, step by step.
    for (const auto& step : P.steps) {
      auto& slot = pools.slots[step.scope];
      switch (step.kind) {
        case PlanStep::Kind::TakeRetained:
          slot = std::move(pools.retained[step.index]);
          break;
        case PlanStep::Kind::TakeSpare:
          slot = std::move(pools.spare[step.index]);
          break;
        case PlanStep::Kind::Park:
          if (slot) {
            slot->cache.reset();
            pools.spare.push_back(std::move(slot));
          }
          break;
        case PlanStep::Kind::Create: {
          auto t = std::make_unique<layers::Target>();
          gpu::TextureDescriptor d;
          d.label = "isolated group";
          d.width = step.width;
          d.height = step.height;
          d.format = gpu::TextureFormat::Rgba16Float;
          d.usage = gpu::texture_usage::COPY_SRC | gpu::texture_usage::TEXTURE_BINDING |
                    gpu::texture_usage::RENDER_ATTACHMENT;
          t->texture = device.create_texture(d);
          t->view = t->texture->create_view({});
          if (cpu_adapter_) {
            d.label = "isolated group copy";
            d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
            t->sampled = device.create_texture(d);
          }
          gpu::BufferDescriptor pd;
          pd.label = "layer projection";
          pd.size = 16;
          pd.usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST;
          t->projection = device.create_buffer(pd);
          gpu::BufferDescriptor id;
          id.label = "instances";
          id.size = sizeof(Instance);
          id.usage = gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST;
          t->instance = device.create_buffer(id);
          t->bind_generation = ~std::uint64_t{0};
          slot = std::move(t);
          ++L.created;
          break;
        }
        case PlanStep::Kind::Unblur:
          if (slot) slot->scratch.reset();
          break;
        case PlanStep::Kind::Drop:
          if (step.pool == 0)
            pools.retained[step.index].reset();
          else if (step.index < pools.spare.size())
            pools.spare[step.index].reset();
          break;
      }
    }
    std::erase(pools.retained, nullptr);
    std::erase(pools.spare, nullptr);
    for (auto& slot : pools.slots)
      if (slot && slot->bind_generation != bind_generation_) make_target_groups(device, *slot);

    // 11 and 12. Targets learn what they serve; projections and composite records go up.
    for (std::uint32_t k = 0; k < scope_count; ++k) {
      const auto& mode = P.modes[k];
      if (mode.kind != ModeKind::Render && mode.kind != ModeKind::Cached) continue;
      auto& t = pools.slots[k];
      const auto& s = L.scopes[k];
      if (mode.kind == ModeKind::Render) {
        if (!t) base::panic("a rendering layer has its target");
        t->cache = mode.retain ? std::optional(mode.keys) : std::nullopt;
        t->stamp = L.frame;
        t->rendered = {mode.width, mode.height};
        layer_passes_ += 1;
        if (s.blur > 0) {
          if (!L.blur) base::panic("prepared layer blur");
          if (!t->scratch) {
            t->scratch = layer_blur::Scratch::make(device, *L.blur, t->texture);
            ++L.created;
          }
          const bool had_work = t->scratch->work != nullptr;
          t->scratch->prepare(device, *L.blur, *staging_, s.blur, static_cast<std::uint32_t>(mode.width),
                              static_cast<std::uint32_t>(mode.height), s.additive);
          if (!had_work && t->scratch->work) ++L.created;
          layer_passes_ += t->scratch->passes();
        }
        const std::array<float, 4> projection{mode.x, mode.y, mode.width, mode.height};
        if (t->written_projection != projection) {
          staging_->write_buffer(t->projection, 0, std::as_bytes(std::span(projection)));
          t->written_projection = projection;
        }
      } else {
        if (!t) base::panic("a claimed cache has its target");
        t->cache = mode.keys;
        if (mode.retain) t->stamp = L.frame;
      }
      Instance c;
      c.rect = {mode.x, mode.y, mode.width, mode.height};
      c.fill = {0, 0, 0, s.opacity};
      c.params = {s.additive ? 1.f : 0.f, 8, 0, 0};
      if (s.turned) c.border = {0, s.angle, s.pivot[0], s.pivot[1]};
      c.radii = s.hole;
      c.clip = s.clip;
      c.fade = s.fade;
      if (composite_scaled(mode, *t)) c.uv = {0, 0, t->rendered[0], t->rendered[1]};
      if (!t->written_composite || std::memcmp(&*t->written_composite, &c, sizeof c) != 0) {
        staging_->write_buffer(t->instance, 0, std::as_bytes(std::span(&c, 1)));
        t->written_composite = c;
      }
      // The composite reads the texture through the projection of the pass it lands in.
      std::shared_ptr<gpu::Buffer> into;
      for (auto p = s.parent; p; p = L.scopes[*p].parent)
        if (P.modes[*p].kind == ModeKind::Render) {
          into = pools.slots[*p]->projection;
          break;
        }
      if (!t->composite || t->composite_projection != into.get() || t->composite_generation != bind_generation_) {
        const bool outlines = outline_.state == variant::Uber::State::Built;
        const auto& outline_tex = outlines ? uploads_.outlines : nullptr;
        t->composite = bind_group(device, group_layout_, uniform_, outline_tex, atlas_, t->texture, into);
        if (t->sampled)
          t->composite_sampled = bind_group(device, group_layout_, uniform_, outline_tex, atlas_, t->sampled, into);
        t->composite_projection = into.get();
        t->composite_generation = bind_generation_;
      }
    }
  }

  // 13. Lists shrink only well past what they need.
  if (scope_count < L.last_scope_count) {
    auto shrink = [&](auto& list, std::size_t need) {
      const auto bound = 2 * std::max<std::size_t>(need, 64);
      if (list.capacity() > bound) {
        list.shrink_to_fit();
        list.reserve(bound);
      }
    };
    shrink(P.modes, scope_count);
    shrink(P.sources, scope_count);
    shrink(P.steps, scope_count);
    shrink(L.open, scope_count);
    shrink(L.scopes, scope_count);
  }
  // 14. Pipelines for whatever draws with or into the targets.
  const bool any_target = std::any_of(pools.slots.begin(), pools.slots.end(), [](const auto& t) { return t != nullptr; });
  if (any_target) {
    add_format(device, gpu::TextureFormat::Rgba16Float);
    add_layer_format(device, format_);
    for (const auto& f : added_) add_layer_format(device, f.format);
    const bool additive = std::any_of(L.scopes.begin(), L.scopes.end(), [](const auto& s) { return s.additive; });
    if (additive && surface_renderer_) surface_renderer_->add_plus_lighter(device, format_);
  }
  // 15.
  refresh_layer_bindings(device);
  if (scope_count > 0 || L.last_scope_count > 0) position_layer_surfaces();
  L.last_scope_count = scope_count;
}

void Renderer::make_target_groups(gpu::Device& device, layers::Target& t) {
  const bool outlines = outline_.state == variant::Uber::State::Built;
  const auto& outline_tex = outlines ? uploads_.outlines : nullptr;
  const auto& slots = uploads_.image_slots;
  const auto& image0 = !slots.empty() && slots[0] ? slots[0]->texture : image_placeholder_;
  t.group = bind_group(device, group_layout_, uniform_, outline_tex, atlas_, image0, t.projection);
  t.bind_generation = bind_generation_;
  t.image_generation = ~std::uint64_t{0};
  t.composite.reset();
}

void Renderer::refresh_layer_bindings(gpu::Device& device) {
  if (!layers_) return;
  const bool outlines = outline_.state == variant::Uber::State::Built;
  const auto& outline_tex = outlines ? uploads_.outlines : nullptr;
  const auto generation = uploads_.image_generation + (bind_generation_ << 32);
  for (auto& t : layers_->pools.slots) {
    if (!t || t->image_generation == generation) continue;
    if (t->bind_generation != bind_generation_) make_target_groups(device, *t);
    t->page_groups.clear();
    for (const auto& page : uploads_.pages)
      t->page_groups.push_back(
          bind_group(device, group_layout_, uniform_, outline_tex, page.texture, page.texture, t->projection));
    t->image_groups.clear();
    for (const auto& slot : uploads_.image_slots)
      t->image_groups.push_back(slot ? bind_group(device, group_layout_, uniform_, outline_tex, atlas_, slot->texture,
                                                  t->projection)
                                     : nullptr);
    t->image_generation = generation;
  }
}

void Renderer::add_layer_format(gpu::Device& device, gpu::TextureFormat format) {
  auto& list = layers_->composites;
  if (std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == format; })) return;
  list.emplace_back(format, uber_unless_needed_later(device, format, "vs"));
}

void Renderer::set_cache_budget(std::uint64_t bytes) { layers_->cache_budget = bytes; }

layers::Stats Renderer::layer_stats() const {
  layers::Stats st;
  const auto& pools = layers_->pools;
  for (const auto* pool : {&pools.slots, &pools.retained})
    for (const auto& t : *pool)
      if (t) {
        ++st.live;
        st.bytes += t->bytes();
      }
  st.passes = layer_passes_;
  st.created = layers_->created;
  return st;
}

void Renderer::cache_keys(layers::CacheTable& caches) const {
  const auto& pools = layers_->pools;
  for (const auto* pool : {&pools.slots, &pools.retained})
    for (const auto& t : *pool)
      if (t && t->cache) caches.keys[t->cache->first] = t->cache->second;
}

void Renderer::give_back(bool deep, layers::CacheTable& caches) {
  (void)let_go_unused_features();
  auto& pools = layers_->pools;
  for (const auto& t : pools.retained)
    if (t && t->cache) caches.keys.erase(t->cache->first);
  pools.retained.clear();
  pools.spare.clear();
  if (deep) {
    for (auto& t : pools.slots)
      if (t && !t->cache) t.reset();
  } else if (needs_backdrop_) {
    return;
  }
  backdrops_.clear();
  if (backdrop_blur_) backdrop_blur_->give_back();
}

}  // namespace veda::render
