// The renderer's kept frame: the damage a changed list leaves, and the repaint of only those
// rectangles when the kept image is drawn again.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <cmath>

#include <gpu/device.hpp>
#include <veda/render/layers.hpp>

#include "render/frame_records.hpp"

namespace veda::render {

namespace {

PixelBox joined(const PixelBox& a, const PixelBox& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// Apart rectangles are repainted each on its own up to this many; more are joined.
constexpr std::size_t DAMAGE_RECTS = 4;

}  // namespace

// A scope whose records changed, came or went damages what it drew in the kept frame and what
// it draws now: a group's composite covers its texture's area, a scope drawn in place what its
// records reach within its clip, a skipped one nothing.
void Renderer::damage_scopes() {
  const auto& L = *layers_;
  for (const auto& d : scope_damage_) {
    if (damage_all_) break;
    const auto at = [&](std::uint32_t start, std::uint32_t end) { return start == d.index || end == d.index; };
    if (d.before) {
      const auto kept = std::find_if(kept_modes_.begin(), kept_modes_.end(),
                                     [&](const KeptMode& m) { return at(m.start, m.end); });
      if (kept == kept_modes_.end() || !kept->reached) {
        damage_all_ = true;
        break;
      }
      if (kept->reach[2] > kept->reach[0] && kept->reach[3] > kept->reach[1]) damage_box(kept->reach);
    }
    if (d.now) {
      std::size_t k = 0;
      while (k < L.scopes.size() && !at(L.scopes[k].start, L.scopes[k].end)) ++k;
      const auto reach = scope_reach(k);
      if (!reach) {
        damage_all_ = true;
        break;
      }
      if ((*reach)[2] > (*reach)[0] && (*reach)[3] > (*reach)[1]) damage_box(*reach);
    }
  }
  scope_damage_.clear();
  // A texture composited over another area than in the kept frame: both areas, whole. Its
  // records repaint it, so where it lands is all the move changes.
  const auto scopes = std::min(L.scopes.size(), L.planner.modes.size());
  for (std::size_t k = 0; k < scopes && !damage_all_; ++k) {
    const auto& m = L.planner.modes[k];
    if (m.kind != layers::ModeKind::Render) continue;
    const KeptMode* kept = kept_mode_of(k);
    if (!kept || kept->kind != static_cast<std::uint8_t>(m.kind) ||
        kept->area == std::array<float, 4>{m.x, m.y, m.width, m.height})
      continue;
    const auto reach = scope_reach(k);
    if (!kept->reached || !reach) {
      damage_all_ = true;
      break;
    }
    for (const auto& box : {kept->reach, *reach})
      if (box[2] > box[0] && box[3] > box[1]) damage_box(box);
  }
}

const Renderer::KeptMode* Renderer::kept_mode_of(std::size_t k, bool* missing) const {
  if (missing != nullptr) *missing = false;
  std::optional<std::uint32_t> before = layers_->scopes[k].start;
  if (shift_ && *before >= shift_->head) {
    const std::int64_t moved_from = std::int64_t{shift_->end} + shift_->delta;
    if (*before >= moved_from) before = static_cast<std::uint32_t>(std::int64_t{*before} - shift_->delta);
    else before.reset();
  }
  if (!before) return nullptr;
  const auto it = std::find_if(kept_modes_.begin(), kept_modes_.end(),
                               [&](const KeptMode& km) { return km.start == *before; });
  if (it != kept_modes_.end()) return &*it;
  if (missing != nullptr) *missing = true;
  return nullptr;
}

std::optional<PixelBox> Renderer::scope_reach(std::size_t k) const {
  const auto& L = *layers_;
  if (k >= L.scopes.size() || k >= L.planner.modes.size()) return std::nullopt;
  const auto& s = L.scopes[k];
  const auto& m = L.planner.modes[k];
  const auto box = [](float x0, float y0, float x1, float y1) -> std::optional<PixelBox> {
    if (!(x1 > x0 && y1 > y0)) return PixelBox{};
    for (const float v : {x0, y0, x1, y1})
      if (!(std::abs(v) < static_cast<float>(FAR / 2))) return std::nullopt;
    return PixelBox{static_cast<std::int64_t>(std::floor(x0)) - 1, static_cast<std::int64_t>(std::floor(y0)) - 1,
                    static_cast<std::int64_t>(std::ceil(x1)) + 1, static_cast<std::int64_t>(std::ceil(y1)) + 1};
  };
  if (m.kind == layers::ModeKind::Skip) return PixelBox{};
  if (s.turned || s.in_turned) return std::nullopt;
  if (m.kind == layers::ModeKind::Render) return box(m.x, m.y, m.x + m.width, m.y + m.height);
  // In place, its records reach no further than the rectangle a texture of its would cover.
  if (m.kind == layers::ModeKind::Inline && !s.cache && s.reach_known)
    return box(s.layer_rect[0], s.layer_rect[1], s.layer_rect[2], s.layer_rect[3]);
  return std::nullopt;
}

// Records came or went: the lists agree on a head and a tail, and the changed middle, before
// and after, is the damage; everything after it only moved in the list. A second such change
// before the kept frame is drawn again leaves no way to tell the kept list's scopes apart.
void Renderer::damage_count_change(std::span<const Instance> instances) {
  if (damage_all_) return;
  if (shift_) {
    damage_all_ = true;
    return;
  }
  const std::size_t n = instances.size(), m = shadow_.size();
  std::size_t head = 0;
  while (head < n && head < m && same_record(instances[head], shadow_[head])) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && same_record(instances[n - 1 - tail], shadow_[m - 1 - tail])) ++tail;
  shift_ = Shift{static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(m - tail),
                 static_cast<std::int64_t>(n) - static_cast<std::int64_t>(m)};
  for (std::size_t i = head; i < m - tail && !damage_all_; ++i)
    if (is_scope(shadow_[i])) scope_damage_.push_back({static_cast<std::uint32_t>(i), true, false});
    else damage(shadow_[i]);
  for (std::size_t i = head; i < n - tail && !damage_all_; ++i)
    if (is_scope(instances[i])) scope_damage_.push_back({static_cast<std::uint32_t>(i), false, true});
    else damage(instances[i]);
}

void Renderer::damage(const Instance& record) {
  if (damage_all_) return;
  const auto box = pixels_of(record);
  if (box == ANYWHERE) {
    damage_all_ = true;
    return;
  }
  damage_box(box);
}

void Renderer::damage_box(std::array<std::int64_t, 4> box) {
  // Joined with every rectangle it meets, and those with each other.
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = damage_.begin(); it != damage_.end(); ++it)
      if (overlaps(*it, box)) {
        box = joined(*it, box);
        damage_.erase(it);
        merged = true;
        break;
      }
  }
  damage_.push_back(box);
  if (damage_.size() > DAMAGE_RECTS) {
    PixelBox all = damage_.front();
    for (const auto& d : damage_) all = joined(all, d);
    damage_.assign(1, all);
  }
}

void Renderer::draw_kept(const std::shared_ptr<gpu::CommandEncoder>& encoder,
                         const std::shared_ptr<gpu::Texture>& target, gpu::Color clear) {
  const auto w = target->width(), h = target->height();
  draw_kept_image(encoder, w, h, target->format(), clear);
  encoder->copy_texture_to_texture({kept_.texture, 0, {}}, {target, 0, {}}, {w, h, 1});
}

void Renderer::draw_kept_image(const std::shared_ptr<gpu::CommandEncoder>& encoder, std::uint32_t w, std::uint32_t h,
                               gpu::TextureFormat format, gpu::Color clear) {
  if (!kept_.texture || kept_.texture->width() != w || kept_.texture->height() != h ||
      kept_.texture->format() != format) {
    gpu::TextureDescriptor d;
    d.label = "kept frame";
    d.width = w;
    d.height = h;
    d.format = format;
    d.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST;
    kept_ = {};
    kept_.texture = device_->create_texture(d);
    kept_.view = kept_.texture->create_view({});
  }
  const bool partial = repaints_kept(w, h, format, clear);
  repaint_ = {};
  if (!partial || !draw_damage(encoder, clear)) {
    const auto passes_before = layer_passes_drawn_;
    draw_load(encoder, kept_.view, gpu::LoadOp::Clear, clear, std::nullopt);
    repaint_ = {true, {}, draw_count_, static_cast<std::uint32_t>(layer_passes_drawn_ - passes_before)};
  }
  kept_.valid = true;
  kept_.clear = clear;
  kept_modes_.clear();
  for (std::size_t k = 0; k < layers_->planner.modes.size(); ++k) {
    const auto& m = layers_->planner.modes[k];
    const bool listed = k < layers_->scopes.size();
    const auto reach = scope_reach(k);
    kept_modes_.push_back({static_cast<std::uint8_t>(m.kind), {m.x, m.y, m.width, m.height},
                           listed ? layers_->scopes[k].start : ~0u, listed ? layers_->scopes[k].end : ~0u,
                           reach.has_value(), reach.value_or(PixelBox{})});
  }
  shift_.reset();
  scope_damage_.clear();
  damage_generation_ = bind_generation_;
  damage_subpixel_ = subpixel_frame_;
  damage_.clear();
  damage_all_ = false;
}

// Whatever is drawn apart from the instance quads (layers, effects, backdrops, native
// surfaces) is drawn whole.
bool Renderer::repaints_kept(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                             gpu::Color clear) const {
  return kept_.texture && kept_.texture->width() == width && kept_.texture->height() == height &&
         kept_.texture->format() == format && kept_.valid && kept_.clear == clear && !damage_all_ &&
         damage_generation_ == bind_generation_ && damage_subpixel_ == subpixel_frame_ &&
         (!has_layers_ || repaints_layers()) && sites_.empty() && !surface_renderer_ && !needs_backdrop_ &&
         globals_.width == width && globals_.height == height;
}

std::vector<pass::Scissor> Renderer::damage_in_frame() const {
  const std::int64_t w = globals_.width, h = globals_.height;
  std::vector<pass::Scissor> rects;
  for (const auto& d : damage_) {
    const auto x0 = std::clamp<std::int64_t>(d[0], 0, w), y0 = std::clamp<std::int64_t>(d[1], 0, h);
    const auto x1 = std::clamp<std::int64_t>(d[2], 0, w), y1 = std::clamp<std::int64_t>(d[3], 0, h);
    if (x1 <= x0 || y1 <= y0) continue;
    rects.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                     static_cast<std::uint32_t>(y1 - y0)});
  }
  return rects;
}

bool Renderer::kept_unchanged(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                              gpu::Color clear) const {
  return repaints_kept(width, height, format, clear) && damage_in_frame().empty();
}

bool Renderer::draw_damage(const std::shared_ptr<gpu::CommandEncoder>& encoder, gpu::Color clear) {
  const std::int64_t w = globals_.width, h = globals_.height;
  std::vector<pass::Scissor> rects = damage_in_frame();
  std::int64_t area = 0;
  for (const auto& r : rects) area += std::int64_t{r.width} * r.height;
  // The rectangles share no pixel, so they shade no more than a whole draw; only one that
  // covers nearly all the window is cheaper whole, with a single clear and no culling.
  if (8 * area > 7 * w * h) return false;
  repaint_ = {false, rects, 0, 0};
  if (!rects.empty()) {
    // Scopes with textures of their own are drawn whole again, unless the texture holds their
    // records as they are; their composites repaint under the rectangles like any record.
    const EffectCallback none = [](auto&&...) {};
    const auto passes_before = layer_passes_drawn_;
    if (encode_layers_timed(encoder, std::nullopt, none, true)) {
      repaint_.layers = static_cast<std::uint32_t>(layer_passes_drawn_ - passes_before);
    } else {
      uploads_.flush_uploads(*encoder, staging_);
    }
    const bool zeroed = clear.r == 0 && clear.g == 0 && clear.b == 0 && clear.a == 0 && zero_damage(encoder, rects);
    auto pass = pass::ActivePass::owned(encoder, kept_.view, "repaint", std::nullopt, gpu::LoadOp::Load, {});
    pass.set_size(globals_.width, globals_.height);
    for (const auto& rect : rects) {
      pass.set_scissor(rect);
      if (!zeroed && !pass.get().clear_rect(rect.x, rect.y, rect.width, rect.height, clear)) {
        pass.end();
        return false;
      }
      cull_ = PixelBox{rect.x, rect.y, std::int64_t{rect.x} + rect.width - 1, std::int64_t{rect.y} + rect.height - 1};
      draw_layer_range(pass, format_, 0, draw_count_, false, NO_LAYER, [](auto&&...) {});
      cull_.reset();
    }
    pass.end();
  }
  return true;
}

// A software rasterizer (lavapipe) clears a rectangle inside a pass by mapping the image it
// draws into, which first rasterizes and waits for what the pass queued; zeros copied over the
// rectangles before the pass cost one copy each on the device's own thread. Zero bytes are a
// transparent clear in every colour format.
bool Renderer::zero_damage(const std::shared_ptr<gpu::CommandEncoder>& encoder, const std::vector<pass::Scissor>& rects) {
  const auto format = kept_.texture->format();
  const auto texel = gpu::block_copy_size(format);
  if (!cpu_adapter_ || !texel || gpu::block_dimension(format) != 1) return false;
  constexpr std::uint32_t ROW_ALIGN = 256;
  auto row = [&](const pass::Scissor& r) { return (r.width * *texel + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN; };
  std::uint64_t need = 0;
  for (const auto& r : rects) need = std::max<std::uint64_t>(need, std::uint64_t{row(r)} * r.height);
  if (!kept_.zeros || kept_.zeros->size() < need) {
    gpu::BufferDescriptor d;
    d.label = "repaint zeros";
    d.size = std::max(need, kept_.zeros ? 2 * kept_.zeros->size() : 0);  // a growing capsule grows it seldom
    d.usage = gpu::buffer_usage::COPY_SRC | gpu::buffer_usage::COPY_DST;
    kept_.zeros = device_->create_buffer(d);
    if (!kept_.zeros) return false;
    encoder->clear_buffer(kept_.zeros);
  }
  for (const auto& r : rects)
    encoder->copy_buffer_to_texture({kept_.zeros, 0, row(r), r.height}, {kept_.texture, 0, {r.x, r.y, 0}},
                                    {r.width, r.height, 1});
  return true;
}

// Scopes drawn in the window's own pass, as the kept frame's were, repaint like any records.
// So does one drawn into a texture of its own when each texel lands on the window pixel under
// it: a changed record inside it changes only the pixels it covers. A scope that came since,
// its records in the damage, is drawn as it is now. A turned, blurred or kept-from-earlier
// texture is drawn whole.
bool Renderer::repaints_layers() const {
  const auto& L = *layers_;
  const auto& modes = L.planner.modes;
  if (modes.size() != L.scopes.size()) return false;
  for (std::size_t k = 0; k < modes.size(); ++k) {
    const auto& m = modes[k];
    const auto& s = L.scopes[k];
    if (m.kind == layers::ModeKind::Cached) return false;
    bool missing = false;
    const KeptMode* kept = kept_mode_of(k, &missing);
    if (missing || (kept && kept->kind != static_cast<std::uint8_t>(m.kind))) return false;
    if (m.kind == layers::ModeKind::Inline || m.kind == layers::ModeKind::Skip) continue;
    // A texture that moved or changed size damaged both its areas (`damage_scopes`).
    if (s.turned || s.in_turned || s.blur > 0 || k >= L.pools.slots.size() || !L.pools.slots[k] ||
        L.pools.slots[k]->scratch)
      return false;
  }
  return true;
}

}  // namespace veda::render
