// The renderer's frame preparation: staging recovery, the instance upload and the damage it
// finds, globals, per-instance tables, effect backdrops, native surfaces and image pages.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <cstring>

#include <base/panic.hpp>
#include <fmt/format.h>
#include <gpu/device.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <veda/render/backdrop_blur.hpp>
#include <veda/render/batch.hpp>
#include <veda/render/layer_blur.hpp>
#include <veda/render/layers.hpp>
#include <zevo_zovi/live.hpp>

#include "render/frame_records.hpp"

namespace veda::render {

class Renderer::ImageBinder : public upload::Binder {
 public:
  explicit ImageBinder(Renderer& r) : r_(r) {}
  std::shared_ptr<gpu::BindGroup> bind_group(const std::shared_ptr<gpu::Texture>& atlas,
                                             const std::shared_ptr<gpu::Texture>& image) override {
    const bool outlines = r_.outline_.state == variant::Uber::State::Built;
    return r_.bind_group(*r_.device_, r_.group_layout_, r_.uniform_, outlines ? r_.uploads_.outlines : nullptr,
                         atlas ? atlas : r_.atlas_, image, nullptr);
  }
  void refresh_layer_bindings() override { r_.refresh_layer_bindings(*r_.device_); }
  void rebind_all() override { r_.rebind_all(*r_.device_); }

 private:
  Renderer& r_;
};

namespace {

constexpr std::uint32_t BLOCK = 64;

// What the per-instance tables are built from: the kind lanes, and which pipeline draws it.
bool structure_differs(const Instance& a, const Instance& b) {
  return std::memcmp(a.params.data(), b.params.data(), 3 * sizeof(float)) != 0 || pin_of(a) != pin_of(b);
}

// What the records' quads cover in a target of the given size, overlaps counted each time;
// what is drawn apart from the quads is left out.
std::uint64_t covered_pixels(std::span<const Instance> records, std::uint32_t width, std::uint32_t height) {
  std::uint64_t sum = 0;
  for (const auto& r : records) {
    const auto box = pixels_of(r);
    if (box == ANYWHERE) continue;
    const auto w = std::min<std::int64_t>(box[2], width) - std::max<std::int64_t>(box[0], 0);
    const auto h = std::min<std::int64_t>(box[3], height) - std::max<std::int64_t>(box[1], 0);
    if (w > 0 && h > 0) sum += static_cast<std::uint64_t>(w * h);
  }
  return sum;
}


// box lies inside the clip by more than a continuous corner's reach, where the rounded clip's
// factor is exactly 1.
bool clip_corners_unreached(const Instance& r) {
  if (r.fade[3] == 0) return false;
  const auto box = pixels_of(r);
  if (box == ANYWHERE) return false;
  const double in = double{instance::largest_clip_radius(r.fade[3])} * instance::CONTINUOUS_REACH + 1;
  return static_cast<double>(box[0]) >= r.clip[0] + in && static_cast<double>(box[1]) >= r.clip[1] + in &&
         static_cast<double>(box[2]) <= r.clip[2] - in && static_cast<double>(box[3]) <= r.clip[3] - in;
}

Instance zero_record() {
  Instance z;
  z.clip = {};
  return z;
}

}  // namespace

void Renderer::set_wake(std::shared_ptr<zevo_zovi::live::Wake> wake) {
  if (wake != wake_) wake_ = std::move(wake);
}

void Renderer::build_surfaces(gpu::Device& device, std::uint32_t count,
                              std::shared_ptr<zevo_zovi::live::Wake> wake) {
  if (count == 0 || surface_renderer_ || surface_build_ || !surface_factory_.build) return;
  surface_build_ = surface_factory_.build(device, format_, std::move(wake));
}

void Renderer::prepare_surfaces(gpu::Device& device, gpu::Queue& queue,
                                std::span<const veda_media::SurfaceDraw> draws, std::uint32_t width,
                                std::uint32_t height) {
  std::unique_ptr<surfaces::SurfaceRenderer> finished;
  if (surface_build_) {
    finished = surface_build_->finish();
    if (finished) surface_build_.reset();
    if (!finished && !surface_renderer_) {
      surface_positions_.clear();  // this frame draws no native surface
      return;
    }
  }
  if (!surface_renderer_) {
    if (finished)
      surface_renderer_ = std::move(finished);
    else if (!draws.empty() && surface_factory_.make)
      surface_renderer_ = surface_factory_.make(device, format_);
    if (surface_renderer_) {
      surface_renderer_->set_srgb_blend(srgb_blend_);
      if (!staging_) staging_.emplace(device_, queue_);
      surface_renderer_->set_staging(&*staging_);
      for (const auto& f : added_) surface_renderer_->add_format(device, f.format);
    }
  }
  if (!surface_renderer_) {
    surface_positions_.clear();
    return;
  }
  surface_renderer_->set_srgb_blend(srgb_blend_);
  if (has_plus_lighter()) surface_renderer_->add_plus_lighter(device, format_);
  surface_renderer_->prepare(device, queue, draws, width, height);
  const auto drawn = surface_renderer_->positions();
  surface_positions_.assign(drawn.begin(), drawn.end());
}

void Renderer::prepare_with_precision(gpu::Device& device, gpu::Queue& /*queue*/,
                                      rivi_rodu::atlas::Atlas& atlas,
                                      std::span<const Instance> instances, std::uint32_t width,
                                      std::uint32_t height, bool precision) {
  if (springs_ && instances.size() != springs_->count())
    base::panic(fmt::format("the frame holds {} instances; its GPU springs were built for {}", instances.size(),
                            springs_->count()));
  // Records the springs move may reach clip corners and covered middles they stay clear of at
  // rest, and any pixel of the kept image.
  if (!springs_) instances = trim_clip_corners(instances);
  if (!pinned_installed_) start_pinned();
  if (frames_prepared_ <= pin_after_ && pixels_prepared_ < PIN_AFTER_PIXELS) {
    ++frames_prepared_;
    pixels_prepared_ += covered_pixels(instances, width, height);
  }
  if (!staging_) staging_.emplace(device_, queue_);
  if (const auto lost = staging_->lost(); lost != lost_seen_) {
    lost_seen_ = lost;
    shadow_.clear();
    shadow_valid_ = false;
    damage_all_ = true;
    structure_unchanged_ = false;
    ordered_.stale = true;
    globals_ = {};
    ++content_generation_;
    // Tap tables may have been in the lost chunk, kept textures' as much as live ones.
    for (auto* pool : {&layers_->pools.slots, &layers_->pools.retained, &layers_->pools.spare})
      for (auto& t : *pool)
        if (t) {
          if (t->scratch) t->scratch->rebuild = true;
          t->written_projection.reset();
          t->written_composite.reset();
        }
    for (std::size_t p = 0; p < atlas.page_count(); ++p) {
      auto& page = atlas.page(p);
      if (!page.empty()) page.dirty = {true, 0, atlas.page_rows(p)};
    }
    auto& outlines = atlas.outlines;
    outlines.dirty = {true, 0, static_cast<std::uint32_t>(outlines.texels.size() / rivi_rodu::outline::store::ROW_TEXELS)};
  }
  if (atlas.outlines.used > 1) {
    const bool was_built = outline_.state == variant::Uber::State::Built;
    auto effects = variant::Uber::step(outline_, variant::Event::need(format_));
    for (auto it = effects.rbegin(); it != effects.rend(); ++it)
      if (it->type == variant::Effect::Type::Build) build_outline_variant(device, it->format);
    if (!was_built && outline_.state == variant::Uber::State::Built) install_outline_variant(device, atlas);
  }
  size_page0(device, atlas);
  atlas.outlines.set_support(outline_.state == variant::Uber::State::Built     ? 1
                             : outline_.state == variant::Uber::State::Refused ? 2
                                                                                : 0);
  step_subpixel(device, atlas);
  {
    upload::AtlasPages pages(atlas);
    ImageBinder binder(*this);
    uploads_.page0 = atlas_;
    uploads_.upload_pages(device, *staging_, pages, binder);
    if (outline_.state == variant::Uber::State::Built) {
      uploads_.upload_outlines(device, *staging_, pages, binder);
      uploads_.stage_fills(device_, queue_, staging_, pages);
    }
  }
  upload_instances(device, instances);
  write_globals(width, height, precision);
  draw_count_ = static_cast<std::uint32_t>(instances.size());
  if (!structure_unchanged_) {
    rebuild_tables(instances);
  } else {
    for (auto& site : sites_) {
      if (site.index >= instances.size()) base::panic("an effect site lies beyond the list");
      site.copy = instances[site.index];
    }
  }
  if (springs_) {
    covered_.clear();
    damage_all_ = true;
  } else {
    find_covered_shadows(instances);
  }
  plan_order(device);
  prepare_layers(device, *queue_, instances, draw_count_, width, height);
  prepare_backdrops(device, width, height);
  damage_scopes();
}

std::span<const Instance> Renderer::trim_clip_corners(std::span<const Instance> instances) {
  const auto first = std::find_if(instances.begin(), instances.end(), clip_corners_unreached);
  if (first == instances.end()) {
    trimmed_.clear();
    return instances;
  }
  // A card inside a panel's rounded clip would otherwise shade the whole text of its kind, the
  // corner maths included, for pixels no corner reaches.
  trimmed_.assign(instances.begin(), instances.end());
  for (auto i = static_cast<std::size_t>(first - instances.begin()); i < trimmed_.size(); ++i)
    if (clip_corners_unreached(trimmed_[i])) trimmed_[i].fade[3] = 0;
  return trimmed_;
}

void Renderer::ensure_backdrop(gpu::Device& device, gpu::TextureFormat format, std::uint32_t width,
                               std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  for (auto& [f, t] : backdrops_)
    if (f == format && t->width() == width && t->height() == height) return;
  gpu::TextureDescriptor d;
  d.label = "effect backdrop";
  d.width = width;
  d.height = height;
  d.format = format;
  d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  auto texture = device.create_texture(d);
  if (backdrop_blur_) backdrop_blur_->bind_backdrop(device, format, texture->create_view({}));
  for (auto& [f, t] : backdrops_)
    if (f == format) {
      t = std::move(texture);
      return;
    }
  backdrops_.emplace_back(format, std::move(texture));
}

void Renderer::prepare_backdrops(gpu::Device& device, std::uint32_t width, std::uint32_t height) {
  needs_backdrop_ = std::any_of(sites_.begin(), sites_.end(), [](const SiteRecord& s) {
    return s.copy.params[0] != 0 || s.copy.kind() == instance::Kind::BackdropBlur;
  });
  if (!needs_backdrop_) {
    if (backdrop_blur_) backdrop_blur_->plan(device, *staging_, {}, width, height);
    return;
  }
  ensure_backdrop(device, format_, width, height);
  for (const auto& f : added_) ensure_backdrop(device, f.format, width, height);
  std::vector<std::pair<std::uint32_t, const Instance*>> records;
  for (const auto& site : sites_)
    if (site.copy.kind() == instance::Kind::BackdropBlur) records.emplace_back(site.index, &site.copy);
  if (records.empty() || width == 0 || height == 0) {
    if (backdrop_blur_) backdrop_blur_->plan(device, *staging_, {}, width, height);
    return;
  }
  // The composite draws with the instance shader's group 0, whose layout the outline
  // variant replaces.
  if (!backdrop_blur_ || backdrop_blur_->uber_layout() != group_layout_.get()) {
    backdrop_blur_ = backdrop_blur::BackdropBlur::make(device, group_layout_);
    for (const auto& [f, t] : backdrops_) backdrop_blur_->bind_backdrop(device, f, t->create_view({}));
  }
  backdrop_blur_->ensure_composite(device, format_);
  for (const auto& f : added_) backdrop_blur_->ensure_composite(device, f.format);
  backdrop_blur_->plan(device, *staging_, records, width, height);
}

void Renderer::flush_span(std::span<const Instance> instances, std::uint32_t start,
                          std::uint32_t end, bool& changed) {
  // What a changed record covered and covers now must be drawn again.
  for (std::uint32_t i = start; i < end && !damage_all_ && !damage_known_; ++i) {
    if (same_record(instances[i], shadow_[i])) continue;
    // A scope's record reaches what its composite or contents cover, known after planning.
    const bool scope = is_scope(instances[i]);
    if (scope || is_scope(shadow_[i])) {
      if (scope && instances[i].kind() == shadow_[i].kind() && !shift_) scope_damage_.push_back({i, true, true});
      else damage_all_ = true;
      continue;
    }
    damage(shadow_[i]);
    damage(instances[i]);
  }
  for (std::uint32_t i = start; i < end && !changed; ++i)
    if (structure_differs(instances[i], shadow_[i])) changed = true;
  // A record that covers other pixels is planned again in its window; one that becomes or
  // stops being a scope or effect moves the windows.
  for (std::uint32_t i = start; i < end && ordered_.valid && !ordered_.stale; ++i) {
    if (same_record(instances[i], shadow_[i])) continue;
    const auto now = batch::quad_of(instances[i]), before = batch::quad_of(shadow_[i]);
    if (now.anywhere != before.anywhere)
      ordered_.stale = true;
    else if (now != before)
      ordered_.moved.push_back(i);
  }
  if (ordered_.valid && !ordered_.stale) ordered_.patches.emplace_back(start, end);
  std::copy(instances.begin() + start, instances.begin() + end, shadow_.begin() + start);
  // In pieces the belt keeps once they come back: one large write would take a fresh chunk
  // of the next power of two, zeroed page by page, and free it again afterwards.
  for (std::uint32_t at = start; at < end; at += UPLOAD_PIECE) {
    const std::uint32_t n = std::min(UPLOAD_PIECE, end - at);
    staging_->write_buffer(instances_->buffer(), std::uint64_t{at} * sizeof(Instance),
                           bytes_of(instances.subspan(at, n)));
  }
}

void Renderer::upload_instances(gpu::Device& device, std::span<const Instance> instances) {
  const auto n = static_cast<std::uint32_t>(instances.size());
  if (instances_->capacity() < n) {
    instances_->grow(device, n);
    shadow_.clear();
    shadow_valid_ = false;
    damage_all_ = true;
    structure_unchanged_ = false;
  }
  auto hint = std::move(hint_);
  hint_.reset();
  bool changed = false;
  const auto m = static_cast<std::uint32_t>(shadow_.size());
  if (hint && hint->indices && shadow_valid_ && shadow_identity_ == hint->identity && n == m) {
    const auto& idx = *hint->indices;
    for (std::size_t i = 0; i < idx.size();) {
      std::size_t j = i + 1;
      while (j < idx.size() && idx[j] == idx[j - 1] + 1) ++j;
      const std::uint32_t first = idx[i], last = idx[j - 1];
      i = j;
      if (last >= n) continue;
      bool differs = false;
      for (std::uint32_t k = first; k <= last; ++k)
        if (!same_record(instances[k], shadow_[k])) differs = true;
      if (differs) flush_span(instances, first, last + 1, changed);
    }
  } else {
    shadow_valid_ = hint.has_value();
    shadow_identity_ = hint ? hint->identity : 0;
    if (n != m) {
      changed = true;
      damage_count_change(instances);
      damage_known_ = true;
      shadow_.resize(n, zero_record());
    }
    const std::uint32_t common = std::min(n, m);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending;
    auto add = [&](std::uint32_t s, std::uint32_t e) {
      if (pending && s <= pending->second + BLOCK) {
        pending->second = e;
        return;
      }
      if (pending) flush_span(instances, pending->first, pending->second, changed);
      pending.emplace(s, e);
    };
    for (std::uint32_t b = 0; b < common; b += BLOCK) {
      const std::uint32_t e = std::min(b + BLOCK, common);
      if (same_record(instances[b], shadow_[b]) &&
          std::memcmp(&instances[b], &shadow_[b], (e - b) * sizeof(Instance)) == 0)
        continue;
      std::uint32_t first = b;
      while (same_record(instances[first], shadow_[first])) ++first;
      std::uint32_t last = e - 1;
      while (same_record(instances[last], shadow_[last])) --last;
      add(first, last + 1);
    }
    if (n > m) add(m, n);
    if (pending) flush_span(instances, pending->first, pending->second, changed);
    damage_known_ = false;
  }
  structure_unchanged_ = structure_unchanged_ && !changed;
}

void Renderer::write_globals(std::uint32_t width, std::uint32_t height, bool precision) {
  if (!globals_.written || globals_.width != width || globals_.height != height || globals_.srgb != srgb_blend_ ||
      globals_.precision != precision || globals_.stops != stops_)
    damage_all_ = true;
  if (!globals_.written || globals_.width != width || globals_.height != height) {
    const std::array<float, 2> viewport{static_cast<float>(width), static_cast<float>(height)};
    staging_->write_buffer(uniform_, 0, std::as_bytes(std::span(viewport)));
  }
  if (springs_ && (!globals_.written || globals_.clock != spring_clock_))
    staging_->write_buffer(uniform_, 8, std::as_bytes(std::span(spring_clock_)));
  if (!globals_.written || globals_.srgb != srgb_blend_ || globals_.precision != precision ||
      globals_.stops != stops_) {
    const std::array<float, 4> flags{srgb_blend_ ? 1.f : 0.f, precision ? 1.f : 0.f, stops_[0], stops_[1]};
    staging_->write_buffer(uniform_, 16, std::as_bytes(std::span(flags)));
  }
  globals_ = {true, width, height, srgb_blend_, precision, stops_, spring_clock_};
}

void Renderer::rebuild_tables(std::span<const Instance> instances) {
  runs_.clear();
  pin_runs_.clear();
  ordered_.tables = true;
  sites_.clear();
  scopes_.clear();
  has_layers_ = false;
  std::vector<std::uint32_t> open;
  BindRun current{0, 0, false, 0};
  const auto n = static_cast<std::uint32_t>(instances.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& r = instances[i];
    const auto kind = r.kind();
    if (const auto pin = pin_of(r); pin_runs_.empty() || pin_runs_.back().pin != pin)
      pin_runs_.push_back({i, i + 1, pin});
    else
      pin_runs_.back().end = i + 1;
    std::optional<std::pair<bool, std::uint32_t>> need;
    if (kind == instance::Kind::Glyph) {
      const auto page = static_cast<std::int64_t>(r.params[2]);
      if (page >= 1)
        need.emplace(true, static_cast<std::uint32_t>(page - 1));
      else if (current.page)
        need.emplace(false, 0u);
    } else if (kind == instance::Kind::Image) {
      need.emplace(false, static_cast<std::uint32_t>(std::max(0.f, r.params[0])));
    }
    if (need && (need->first != current.page || need->second != current.index)) {
      current.end = i;
      if (current.end > current.first) runs_.push_back(current);
      current = {i, i, need->first, need->second};
    }
    if (kind == instance::Kind::Effect || kind == instance::Kind::BackdropBlur) sites_.push_back({i, r});
    if (kind == instance::Kind::Layer) {
      has_layers_ = true;
      open.push_back(i);
    } else if (kind == instance::Kind::LayerEnd) {
      has_layers_ = true;  // a stray end is the planner's to report
      if (open.empty()) continue;
      scopes_.emplace_back(open.back(), i);
      open.pop_back();
    }
  }
  current.end = n;
  if (current.end > current.first) runs_.push_back(current);
  structure_unchanged_ = true;
}

void Renderer::upload_images(std::span<rizo_zozod::pixels::ImagePage> pages) {
  // New pixels under records that did not change: the kept frame cannot tell where.
  if (pages.size() != uploads_.image_slots.size() ||
      std::any_of(pages.begin(), pages.end(), [](const auto& p) { return p.dirty.pending; })) {
    damage_all_ = true;
    ++content_generation_;
  }
  uploads_.page0 = atlas_;
  auto first = [&]() -> std::shared_ptr<gpu::Texture> {
    const auto& slots = uploads_.image_slots;
    return !slots.empty() && slots[0] ? slots[0]->texture : nullptr;
  };
  const auto before = first();
  ImageBinder binder(*this);
  uploads_.upload_images(device_, queue_, staging_, pages, binder);
  // The base group draws image page 0: rebuilt when that page's texture changed.
  if (first() != before) rebind_all(*device_);
}

}  // namespace veda::render
