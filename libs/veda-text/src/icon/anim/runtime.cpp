#include <algorithm>
#include <cmath>
#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/entry.hpp>

namespace rivi_rodu::icon::anim {

using parse::FrameState;
using parse::SampleState;

namespace {

bool on_current_page(const atlas::Atlas& atlas, const PageSlot& s) {
  return s.glyph.page < atlas.page_count() && atlas.page(s.glyph.page).generation == s.page_generation;
}

bool slot_current(const atlas::Atlas& atlas, const std::optional<PageSlot>& s) { return s && on_current_page(atlas, *s); }

atlas::GlyphQuad quad_of(const PageSlot& s, std::uint32_t size, std::array<float, 2> position) {
  atlas::GlyphQuad q;
  q.kind = 0;
  q.rect = {position[0], position[1], static_cast<float>(size), static_cast<float>(size)};
  q.uv = {static_cast<float>(s.glyph.x + 1),
          static_cast<float>(s.glyph.y + 1 + std::uint32_t{s.glyph.page} * atlas::PAGE_SIZE)};
  return q;
}

std::optional<PageSlot> put_frame(atlas::Atlas& atlas, std::uint32_t size, std::span<const std::uint8_t> frame) {
  auto slot = atlas.put_bordered(size, frame);
  if (!slot) return std::nullopt;
  return PageSlot{slot->first, slot->second};
}

void mirror_rows(std::vector<std::uint8_t>& buf, std::uint32_t size) {
  for (std::size_t row = 0; row < size; ++row) {
    auto begin = buf.begin() + static_cast<std::ptrdiff_t>(row * size);
    std::reverse(begin, begin + size);
  }
}

}  // namespace

std::size_t SlotKeyHash::operator()(const SlotKey& k) const {
  std::uint64_t h = k.icon * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t{k.size_word} << 29) ^ (k.start * 0xC2B2AE3D27D4EB4Full);
  h ^= h >> 31;
  return static_cast<std::size_t>(h * 0x165667B19E3779F9ull);
}

void touch_entry_slots(atlas::Atlas& atlas, const SlotEntry& entry) {
  for (const auto& s : entry.slots) {
    if (slot_current(atlas, s)) atlas.touch_page(s->glyph.page, std::uint64_t{s->glyph.w} * s->glyph.h);
  }
}

bool AnimatedIcons::insert_plan(std::uint64_t icon, parse::CompiledAnim plan) {
  if (plans_.size() >= MAX_PLANS && !plans_.contains(icon)) return false;
  plans_.insert_or_assign(icon, std::move(plan));
  has_plans_ = true;
  return true;
}

namespace {

double local_time(const parse::CompiledAnim& plan, double now, double start) {
  return plan.endless ? now : std::max(now - start, 0.0);
}

}  // namespace

bool AnimatedIcons::is_live_at(std::uint64_t icon, double now, double start) const {
  auto it = plans_.find(icon);
  if (it == plans_.end() || it->second.tracks.empty()) return false;
  const double local = local_time(it->second, now, start);
  SampleState state = SampleState::Settled;
  for (const auto& track : it->second.tracks) state = std::min(state, track.sample(local, now).state);
  return state != SampleState::Settled;
}

FrameState AnimatedIcons::draw(const parse::CompiledAnim& plan, std::uint32_t size, std::vector<std::uint8_t>& into,
                               bool facing, float exact, double now, double local) {
  const std::size_t len = std::size_t{size} * size;
  into.resize(len, 0);
  aux_.resize(len, 0);
  const FrameState state = plan.render_into(size, into, aux_, layers_, overrides_, scopes_, exact, 0, 0, local, now);
  if (facing) mirror_rows(into, size);
  return state;
}

std::optional<FrameState> AnimatedIcons::eval_into_scratch(std::uint64_t icon, std::uint32_t size, bool facing,
                                                           float exact, double now, double local) {
  auto it = plans_.find(icon);
  if (it == plans_.end()) return std::nullopt;
  const parse::CompiledAnim& plan = it->second;
  const FrameState state = draw(plan, size, scratch_, facing, exact, now, local);
  if (state.state != SampleState::Changing) return state;
  // A picture that samples as moving but draws the same is held until it really changes.
  for (int k = 1; k <= 12; ++k) {
    const double ahead = k / 30.0;
    const FrameState probe = draw(plan, size, probe_, facing, exact, now + ahead, local + ahead);
    if (probe_ != scratch_) return FrameState{SampleState::Holding, now + ahead};
    if (probe.state != SampleState::Changing) return probe;
  }
  return FrameState{SampleState::Holding, now + 0.4};
}

bool AnimatedIcons::slots_ready(const atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size, bool facing,
                                std::uint64_t start_id, float exact) const {
  if (size < 1 || size > MAX_ICON_SIZE) return false;
  auto plan = plans_.find(icon);
  if (plan == plans_.end()) return false;
  const SlotKey key{icon, icon_key(size, facing, icon_fraction(size, exact)), plan->second.endless ? 0 : start_id};
  auto it = slots_.find(key);
  if (it == slots_.end()) return false;
  return std::all_of(it->second.slots.begin(), it->second.slots.end(), [&](const std::optional<PageSlot>& s) {
    return slot_current(atlas, s) && s->glyph.w == size + 2 && s->glyph.h == size + 2;
  });
}

template <bool InPlace>
std::optional<FrameAnswer> AnimatedIcons::frame(atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size,
                                                std::array<float, 2> position, bool facing, std::uint64_t start_id,
                                                float exact, double now, double start) {
  if (size < 1 || size > MAX_ICON_SIZE) return std::nullopt;
  auto plan = plans_.find(icon);
  if (plan == plans_.end()) return std::nullopt;
  const std::uint32_t fraction = icon_fraction(size, exact);
  const SlotKey key{icon, icon_key(size, facing, fraction), plan->second.endless ? 0 : start_id};
  const double local = local_time(plan->second, now, start);
  const std::uint64_t upload = atlas.upload_generation;

  auto found = slots_.find(key);
  if (found != slots_.end()) {
    SlotEntry& e = found->second;
    const auto& front = e.slots[e.front];
    if (slot_current(atlas, front)) {
      const bool same_time = std::fabs(e.drawn_local - local) <= 1e-9;
      const bool still = local >= e.drawn_local && now >= e.drawn_now &&
                         (e.state == SampleState::Settled || (e.state == SampleState::Holding && now + 1e-6 < e.wake));
      if (same_time || still) {
        e.used = true;
        if (!InPlace) touch_entry_slots(atlas, e);
        return FrameAnswer{{e.state, e.wake}, quad_of(*front, size, position), upload != 0 && upload == e.generation};
      }
    }
  } else if (InPlace) {
    return std::nullopt;
  }

  auto state = eval_into_scratch(icon, size, facing, static_cast<float>(size) - static_cast<float>(fraction) / 64, now, local);
  if (!state) return std::nullopt;

  if (found == slots_.end()) {
    auto first = put_frame(atlas, size, scratch_);
    if (!first) return std::nullopt;
    auto second = put_frame(atlas, size, scratch_);
    SlotEntry e;
    if (second && !on_current_page(atlas, *first)) {
      e.slots[0] = second;
    } else {
      e.slots[0] = first;
      e.slots[1] = second;
    }
    e.state = state->state;
    e.wake = state->wake;
    e.frame = scratch_;
    e.generation = upload;
    e.drawn_now = now;
    e.drawn_local = local;
    e.used = true;
    e.front = 0;
    stored_bytes_ += e.frame.size();
    const FrameAnswer answer{*state, quad_of(*e.slots[0], size, position), true};
    slots_.emplace(key, std::move(e));
    return answer;
  }

  SlotEntry& e = found->second;
  auto settle = [&](std::uint8_t front) {
    e.used = true;
    e.drawn_now = now;
    e.drawn_local = local;
    e.state = state->state;
    e.wake = state->wake;
    e.front = front;
  };
  const bool front_ok = slot_current(atlas, e.slots[e.front]);
  if (front_ok && e.frame == scratch_) {
    settle(e.front);
    if (!InPlace) touch_entry_slots(atlas, e);
    return FrameAnswer{*state, quad_of(*e.slots[e.front], size, position), upload != 0 && upload == e.generation};
  }
  if (InPlace && !front_ok) return std::nullopt;
  // Within one upload generation the shown slot has not reached the GPU, so it can be
  // rewritten; after an upload the other slot takes the change.
  const std::uint8_t target =
      !front_ok ? 0 : (upload != 0 && upload == e.generation ? e.front : static_cast<std::uint8_t>(1 - e.front));
  auto& slot = e.slots[target];
  const std::uint32_t side = size + 2;
  if constexpr (InPlace) {
    if (!slot || !atlas::InPlaceAtlas(atlas).write_bordered(slot->glyph, slot->page_generation, size, scratch_)) {
      return std::nullopt;
    }
  } else {
    if (slot_current(atlas, slot) && slot->glyph.w == side && slot->glyph.h == side) {
      atlas.write_bordered_pixels(slot->glyph, size, scratch_);
      atlas.touch_page(slot->glyph.page, std::uint64_t{side} * side);
    } else {
      auto fresh = put_frame(atlas, size, scratch_);
      if (!fresh) return std::nullopt;
      slot = fresh;
    }
    const auto& other = e.slots[1 - target];
    if (slot_current(atlas, other)) atlas.touch_page(other->glyph.page, std::uint64_t{other->glyph.w} * other->glyph.h);
  }
  settle(target);
  e.generation = atlas.upload_generation;
  stored_bytes_ = (stored_bytes_ >= e.frame.size() ? stored_bytes_ - e.frame.size() : 0) + scratch_.size();
  e.frame = scratch_;
  return FrameAnswer{*state, quad_of(*slot, size, position), true};
}

std::optional<FrameAnswer> AnimatedIcons::frame_quad(atlas::Atlas& atlas, std::uint64_t icon, std::uint32_t size,
                                                     std::array<float, 2> position, bool facing,
                                                     std::uint64_t start_id, float exact, double now, double start) {
  return frame<false>(atlas, icon, size, position, facing, start_id, exact, now, start);
}

std::optional<FrameAnswer> AnimatedIcons::frame_quad_in_place(atlas::Atlas& atlas, std::uint64_t icon,
                                                              std::uint32_t size, std::array<float, 2> position,
                                                              bool facing, std::uint64_t start_id, float exact,
                                                              double now, double start) {
  return frame<true>(atlas, icon, size, position, facing, start_id, exact, now, start);
}

RestCoverage AnimatedIcons::render_rest_coverage(const Icon& icon, std::uint32_t size, float exact, float dx,
                                                 float dy) {
  auto outcome = parse::compile_inner(icon.svg, icon.size);
  if (std::holds_alternative<parse::Failed>(outcome)) return NotCompiled{};
  if (std::holds_alternative<parse::NoAnimation>(outcome)) return NothingToAnimate{};
  const auto& plan = std::get<parse::CompiledAnim>(outcome);
  const std::size_t len = std::size_t{size} * size;
  std::vector<std::uint8_t> out(len, 0), aux(len, 0);
  std::vector<Layer> layers;
  std::vector<NodeOverrides> overrides;
  std::vector<RenderScope> scopes;
  scopes.reserve(16);
  plan.render_into(size, out, aux, layers, overrides, scopes, exact, dx, dy, 0, 0);
  return out;
}

void AnimatedIcons::begin_frame() {
  if (!has_plans_) return;
  if (stored_bytes_ > FRAME_BUDGET) {
    std::erase_if(slots_, [](const auto& kv) { return !kv.second.used; });
    stored_bytes_ = 0;
    for (const auto& [key, entry] : slots_) stored_bytes_ += entry.frame.size();
  }
  for (auto& [key, entry] : slots_) entry.used = false;
}

}  // namespace rivi_rodu::icon::anim
