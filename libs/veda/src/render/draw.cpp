// The renderer's draw: the frame's passes recorded (isolated groups, composites, effects,
// backdrops, native surfaces, runs of pinned pipelines, covered middles) and submitted.
#include <veda/render/renderer.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <veda/render/backdrop_blur.hpp>
#include <veda/render/layer_blur.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/shaders.hpp>

#include "render/frame_records.hpp"

namespace veda::render {

namespace {

// The least middle, in pixels, for which a group's composite draws it apart.
constexpr double SPLIT_AREA = 1024;

}  // namespace

void Renderer::draw_load(const std::shared_ptr<gpu::CommandEncoder>& encoder,
                         const std::shared_ptr<gpu::TextureView>& target, gpu::LoadOp load,
                         gpu::Color clear, std::optional<gpu::PassTimestampWrites> timestamps) {
  if (!timestamps && surface_renderer_) timestamps = surface_renderer_->timestamp_writes();
  // A whole frame: the pinned pipelines it draws with are those its content needs now.
  for (auto& set : pinned_) set.drawn = {};
  const EffectCallback none = [](auto&&...) {};
  // The pending uploads ride this encoder ahead of the first pass, one submission with the
  // frame. Layer passes take them and the first timestamp; the frame keeps its end. A
  // texture that holds its scope's records as they are is composited as it is: a group that
  // only fades changes its composite record alone.
  if (encode_layers_timed(encoder, timestamps, none, true)) {
    if (timestamps) timestamps->beginning_index.reset();
    if (timestamps && !timestamps->end_index) timestamps.reset();
  } else {
    uploads_.flush_uploads(*encoder, staging_);
  }
  auto pass = pass::ActivePass::owned(encoder, target, "frame", timestamps, load, clear);
  pass.set_size(globals_.width, globals_.height);
  draw_layer_range(pass, format_, 0, draw_count_, false, NO_LAYER, none);
  pass.end();
  // The kept image, if any, missed this frame.
  kept_.valid = false;
  damage_.clear();
  damage_all_ = false;
  shift_.reset();
  scope_damage_.clear();
}

void Renderer::draw_range(gpu::RenderPass& pass, gpu::TextureFormat format, std::uint32_t start,
                          std::uint32_t end) {
  if (start >= end && end != draw_count_) return;
  submit_uploads();
  for (const auto& [s, e] : scopes_)
    for (const auto boundary : {start, end})
      if (s < boundary && boundary <= e) base::panic("draw_range must not split a layer scope");
  auto active = pass::ActivePass::borrowed(pass);
  active.set_size(globals_.width, globals_.height);
  draw_layer_range(active, format, start, end, false, NO_LAYER, [](auto&&...) {});
}

bool Renderer::encode_layers_timed(const std::shared_ptr<gpu::CommandEncoder>& encoder,
                                   std::optional<gpu::PassTimestampWrites> timestamps,
                                   const EffectCallback& callback, bool keep_held) {
  auto& L = *layers_;
  const auto& modes = L.planner.modes;
  // What a layer's pixels depend on besides its records, area and inner scopes.
  const std::array<std::uint64_t, 4> key{
      bind_generation_, (std::uint64_t{subpixel_frame_} << 2) | (std::uint64_t{globals_.srgb} << 1) | globals_.precision,
      (std::uint64_t{std::bit_cast<std::uint32_t>(globals_.stops[0])} << 32) | std::bit_cast<std::uint32_t>(globals_.stops[1]),
      content_generation_};
  bool first = true;
  // A texture read as it is gets its copy, if it has one, before any pass reads it.
  const auto copy_kept = [&](layers::Target& t) {
    if (!t.sampled || t.sampled_current) return;
    encoder->copy_texture_to_texture({t.texture, 0, {}}, {t.sampled, 0, {}}, {t.width(), t.height(), 1});
    t.sampled_current = true;
  };
  for (std::size_t k = std::min(L.scopes.size(), modes.size()); k-- > 0;) {
    const auto& mode = modes[k];
    if (k >= L.pools.slots.size() || !L.pools.slots[k]) continue;
    if (mode.kind == layers::ModeKind::Cached) copy_kept(*L.pools.slots[k]);
    if (mode.kind != layers::ModeKind::Render) continue;
    auto& t = *L.pools.slots[k];
    const auto& scope = L.scopes[k];
    const std::array<float, 4> area{mode.x, mode.y, mode.width, mode.height};
    const bool listed = scope.end <= shadow_.size() && scope.start < scope.end;
    const auto records = listed ? std::span(shadow_).subspan(scope.start + 1, scope.end - scope.start - 1)
                                : std::span<const Instance>{};
    // The scopes inside reach the texture as their modes say: composited, in place or not.
    std::size_t inner_end = k + 1;
    while (inner_end < L.scopes.size() && inner_end < modes.size() && L.scopes[inner_end].start < scope.end)
      ++inner_end;
    const auto inner = std::span(modes).subspan(k + 1, inner_end - (k + 1));
    // Effects and native surfaces draw what their records do not say.
    const bool drawn_apart = surface_renderer_ || std::any_of(sites_.begin(), sites_.end(), [&](const SiteRecord& s) {
                               return scope.start < s.index && s.index < scope.end;
                             });
    const bool holds = listed && !t.scratch && !drawn_apart && t.held_key == key && t.held_area == area &&
                       t.held_records.size() == records.size() &&
                       std::memcmp(t.held_records.data(), records.data(), records.size_bytes()) == 0 &&
                       std::equal(inner.begin(), inner.end(), t.held_modes.begin(), t.held_modes.end());
    if (keep_held && holds) {
      keep_pins_of(gpu::TextureFormat::Rgba16Float, scope.start + 1, scope.end, inner.size());
      copy_kept(t);
      continue;
    }
    t.held_key.reset();
    t.sampled_current = false;
    if (listed && !t.scratch) {
      t.held_records.resize(records.size());
      std::memcpy(t.held_records.data(), records.data(), records.size_bytes());
      t.held_area = area;
      t.held_modes.assign(inner.begin(), inner.end());
      t.held_key = key;
    }
    if (first) uploads_.flush_uploads(*encoder, staging_);
    auto pass = pass::ActivePass::owned(encoder, t.view, "isolated group", first ? timestamps : std::nullopt,
                                        gpu::LoadOp::Clear, {0, 0, 0, 0});
    first = false;
    ++layer_passes_drawn_;
    pass.set_size(static_cast<std::uint32_t>(mode.width), static_cast<std::uint32_t>(mode.height));
    pass.set_viewport_whole();
    const auto& s = L.scopes[k];
    draw_layer_range(pass, gpu::TextureFormat::Rgba16Float, s.start + 1, s.end, true, static_cast<std::uint32_t>(k),
                     callback);
    pass.end();
    if (t.scratch) {
      if (!L.blur) base::panic("a layer's blur scratch without the layer-blur pipeline");
      t.scratch->encode(*encoder, *L.blur);
    }
  }
  return !first;
}

// A texture composited as it holds draws nothing this frame, but the pinned pipelines its
// records drew with stay in use: a rest must not let them go.
void Renderer::keep_pins_of(gpu::TextureFormat format, std::uint32_t start, std::uint32_t end, std::size_t scopes) {
  auto set = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.format == format; });
  if (set == pinned_.end()) return;
  for (const auto& run : pin_runs_)
    if (run.pin >= 0 && run.first < end && start < run.end) set->drawn[static_cast<std::size_t>(run.pin)] = true;
  if (scopes > 0) set->drawn[shaders::LAYER_PIN] = set->drawn[shaders::LAYER_PIN + 1] = true;
}

void Renderer::draw_layer_range(pass::ActivePass& pass, gpu::TextureFormat format,
                                std::uint32_t start, std::uint32_t end, bool in_layer,
                                std::uint32_t enclosing, const EffectCallback& callback) {
  const auto& L = *layers_;
  const auto& scopes = L.scopes;
  const bool planned = L.planner.modes.size() == scopes.size();
  auto k = static_cast<std::size_t>(
      std::lower_bound(scopes.begin(), scopes.end(), start,
                       [](const layers::LayerScope& s, std::uint32_t i) { return s.start < i; }) -
      scopes.begin());
  std::uint32_t current = start;
  while (k < scopes.size() && scopes[k].start < end) {
    const auto& s = scopes[k];
    if (s.end >= end) base::panic("draw_range must not split a layer scope");
    draw_plain(pass, format, current, s.start, in_layer, enclosing, true, callback);
    const auto kind = planned ? L.planner.modes[k].kind : layers::ModeKind::Inline;
    const bool has_target = k < L.pools.slots.size() && L.pools.slots[k];
    if ((kind == layers::ModeKind::Render || kind == layers::ModeKind::Cached) && has_target) {
      draw_composite(pass, format, static_cast<std::uint32_t>(k), in_layer, enclosing);
    } else if (kind == layers::ModeKind::Inline) {
      if (instance::UNBOUNDED == s.clip) {
        draw_layer_range(pass, format, s.start + 1, s.end, in_layer, enclosing, callback);
      } else {
        float ox = 0, oy = 0, tw = static_cast<float>(L.viewport[0]), th = static_cast<float>(L.viewport[1]);
        if (in_layer && enclosing < L.planner.modes.size()) {
          const auto& m = L.planner.modes[enclosing];
          ox = m.x;
          oy = m.y;
          tw = std::max(m.width, 0.f);
          th = std::max(m.height, 0.f);
        }
        float x0 = std::clamp(std::floor(s.clip[0]) - ox, 0.f, tw);
        float y0 = std::clamp(std::floor(s.clip[1]) - oy, 0.f, th);
        float x1 = std::clamp(std::ceil(s.clip[2]) - ox, 0.f, tw);
        float y1 = std::clamp(std::ceil(s.clip[3]) - oy, 0.f, th);
        const auto previous = pass.scissor();
        if (previous) {
          x0 = std::max(x0, static_cast<float>(previous->x));
          y0 = std::max(y0, static_cast<float>(previous->y));
          x1 = std::min(x1, static_cast<float>(previous->x + previous->width));
          y1 = std::min(y1, static_cast<float>(previous->y + previous->height));
        }
        if (x1 > x0 && y1 > y0) {
          pass.set_scissor({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                            static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
          draw_layer_range(pass, format, s.start + 1, s.end, in_layer, enclosing, callback);
          pass.set_scissor(previous.value_or(pass::Scissor{0, 0, pass.width(), pass.height()}));
        }
      }
    }
    current = s.end + 1;
    const auto close = s.end;
    while (k < scopes.size() && scopes[k].start < close) ++k;
  }
  const bool at_close = std::any_of(scopes.begin(), scopes.end(), [&](const auto& s) { return s.end == end; });
  draw_plain(pass, format, current, end, in_layer, enclosing, end == draw_count_ || at_close, callback);
}

void Renderer::draw_composite(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t scope,
                              bool in_layer, std::uint32_t enclosing) {
  auto& L = *layers_;
  const auto& t = *L.pools.slots[scope];
  const auto& s = L.scopes[scope];
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::RenderPipeline> plain_pipeline;
  if (in_layer && enclosing < L.scopes.size() && L.scopes[enclosing].additive) {
    pipeline = plus_lighter_[1];
    if (!pipeline) base::panic("prepared dissolve");
  } else {
    auto entry = std::find_if(L.composites.begin(), L.composites.end(), [&](const auto& e) { return e.first == format; });
    if (entry == L.composites.end()) base::panic("Renderer::add_format first");
    // A software rasterizer runs every kind's code of the uber text for each texel of the
    // texture; the text pinned to the composite does the same arithmetic alone, and its plain
    // form leaves out the clip's offsets, stops and rounding, the turn, the scale and the hole
    // when the record has none.
    const bool simple = !s.turned && s.hole[3] == 0 && !layers::composite_scaled(L.planner.modes[scope], t);
    const bool plain = simple && clip_is_plain(s.fade);  // the composite record's clip
    if (const auto& pinned = pinned_for(format, shaders::LAYER_PIN + (plain ? 0 : 1))) {
      pipeline = pinned;
      note_format(pinned_drawn_, format);
    } else {
      if (!entry->second)  // a rest let it go
        entry->second = springs_ ? make_uber(*device_, format, variant::Blend::Premultiplied, "vs") : uber_for(format);
      pipeline = entry->second;
      note_format(uber_drawn_, format);
    }
    // Only the clip's corners need the rounding: a clip without offsets or stops leaves the
    // pixels clear of them to the plain form, whose arithmetic is the same there.
    if (split_ && !plain && simple && !in_layer && s.fade[2] == 0)
      plain_pipeline = pinned_for(format, shaders::LAYER_PIN);
  }
  auto& p = pass.get();
  p.set_bind_group(0, t.sampled_current ? t.composite_sampled : t.composite);
  // The composite's pipeline shares the springs' layout, though its entry moves nothing.
  if (springs_) p.set_bind_group(1, springs_->group());
  p.set_vertex_buffer(0, t.instance);
  const auto previous = pass.scissor();
  const pass::Scissor outer = previous.value_or(pass::Scissor{0, 0, pass.width(), pass.height()});
  std::optional<pass::Scissor> inner;
  if (plain_pipeline) {
    // Pixel centres this far inside every edge of the clip lie beyond its corners' reach.
    const double in = double{instance::largest_clip_radius(s.fade[3])} * instance::CONTINUOUS_REACH + 1;
    const double ox = outer.x, oy = outer.y;
    const auto clamp_x = [&](double v) { return std::clamp(v, ox, ox + outer.width); };
    const auto clamp_y = [&](double v) { return std::clamp(v, oy, oy + outer.height); };
    const double x0 = clamp_x(std::ceil(s.clip[0] + in)), y0 = clamp_y(std::ceil(s.clip[1] + in));
    const double x1 = clamp_x(std::floor(s.clip[2] - in)), y1 = clamp_y(std::floor(s.clip[3] - in));
    // A small middle does not repay the four draws more.
    if (x1 > x0 && y1 > y0 && (x1 - x0) * (y1 - y0) >= SPLIT_AREA)
      inner = pass::Scissor{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                            static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
  }
  if (!inner) {
    p.set_pipeline(pipeline);
    p.draw(4, 1, 0, 0);
    return;
  }
  ++split_composites_;
  const auto draw_under = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    pass.set_scissor({x0, y0, x1 - x0, y1 - y0});
    p.draw(4, 1, 0, 0);
  };
  const std::uint32_t ox1 = outer.x + outer.width, oy1 = outer.y + outer.height;
  const std::uint32_t ix1 = inner->x + inner->width, iy1 = inner->y + inner->height;
  p.set_pipeline(plain_pipeline);
  draw_under(inner->x, inner->y, ix1, iy1);
  // The bands round it, each pixel drawn once.
  p.set_pipeline(pipeline);
  draw_under(outer.x, outer.y, ox1, inner->y);
  draw_under(outer.x, iy1, ox1, oy1);
  draw_under(outer.x, inner->y, inner->x, iy1);
  draw_under(ix1, inner->y, ox1, iy1);
  pass.set_scissor(outer);
}

void Renderer::position_layer_surfaces() {
  if (!surface_renderer_) return;
  const auto& L = *layers_;
  const auto& modes = L.planner.modes;
  for (std::uint32_t i = 0; i < surface_positions_.size(); ++i) {
    const auto at = surface_positions_[i];
    std::array<float, 4> area{0, 0, static_cast<float>(L.viewport[0]), static_cast<float>(L.viewport[1])};
    std::optional<std::uint32_t> k;
    for (std::size_t j = L.scopes.size(); j-- > 0;)
      if (L.scopes[j].start < at && L.scopes[j].end >= at) {
        k = static_cast<std::uint32_t>(j);
        break;
      }
    for (; k; k = L.scopes[*k].parent)
      if (*k < L.pools.slots.size() && L.pools.slots[*k]) {
        const auto& m = modes[*k];
        area = m.kind > layers::ModeKind::Inline ? std::array<float, 4>{m.x, m.y, m.width, m.height}
                                                 : std::array<float, 4>{0, 0, 0, 0};
        break;
      }
    if (area[2] > 0 && area[3] > 0) surface_renderer_->place(i, area);
  }
}

void Renderer::draw_plain(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t start,
                          std::uint32_t end, bool in_layer, std::uint32_t layer,
                          bool end_inclusive, const EffectCallback& callback) {
  std::uint32_t current = start;
  if (surface_renderer_) {
    for (std::uint32_t s = 0; s < surface_positions_.size(); ++s) {
      const auto t = surface_positions_[s];
      if (!((start <= t && t < end) || (end_inclusive && t == end))) continue;
      draw_with_effects(pass, format, current, t, in_layer, layer, callback);
      if (in_layer)
        surface_renderer_->draw_isolated(pass.get(), s, format, false);
      else
        surface_renderer_->draw_main(pass.get(), s, format);
      current = t;
    }
  }
  draw_with_effects(pass, format, current, end, in_layer, layer, callback);
}

void Renderer::draw_with_effects(pass::ActivePass& pass, gpu::TextureFormat format,
                                 std::uint32_t start, std::uint32_t end, bool in_layer,
                                 std::uint32_t layer, const EffectCallback& callback) {
  auto it = std::lower_bound(sites_.begin(), sites_.end(), start,
                             [](const SiteRecord& s, std::uint32_t i) { return s.index < i; });
  std::uint32_t current = start;
  for (; it != sites_.end() && it->index < end; ++it) {
    draw_instances(pass, format, current, it->index + 1, in_layer, layer);
    current = it->index + 1;
    const auto& slot = it->copy;
    if (slot.kind() == instance::Kind::BackdropBlur) {
      draw_backdrop(pass, format, it->index, in_layer, layer);
      continue;
    }
    if (slot.kind() != instance::Kind::Effect) continue;
    const auto w = static_cast<float>(pass.width()), h = static_cast<float>(pass.height());
    const float x0 = std::clamp(std::floor(slot.clip[0]), 0.f, w);
    const float y0 = std::clamp(std::floor(slot.clip[1]), 0.f, h);
    const float x1 = std::clamp(std::ceil(slot.clip[2]), 0.f, w);
    const float y1 = std::clamp(std::ceil(slot.clip[3]), 0.f, h);
    if (x1 <= x0 || y1 <= y0) continue;
    pass::EffectSite site;
    site.instance = &slot;
    site.index = it->index;
    site.uv = slot.uv;
    site.border_word = (static_cast<std::uint32_t>(slot.border[0]) & 0xffff) |
                       (static_cast<std::uint32_t>(slot.border[1]) << 16);
    site.param_w = slot.params[3];
    site.width = pass.width();
    site.height = pass.height();
    site.stops = stops_;
    site.format = format;
    site.in_layer = in_layer;
    site.srgb_blend = srgb_blend_;
    if (slot.params[0] != 0) split_for_backdrop(pass, site, callback);
    const auto previous = pass.scissor();
    pass.set_scissor({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                      static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
    callback(pass::EffectPhase::Draw, site, nullptr, &pass.get());
    pass.set_viewport_whole();
    pass.set_scissor(previous.value_or(pass::Scissor{0, 0, pass.width(), pass.height()}));
  }
  draw_instances(pass, format, current, end, in_layer, layer);
}

void Renderer::draw_backdrop(pass::ActivePass& pass, gpu::TextureFormat format, std::uint32_t index,
                             bool in_layer, std::uint32_t layer) {
  if (!backdrop_blur_ || !pass.is_owned()) return;
  const auto* region = backdrop_blur_->region_for(index);
  if (!region) return;
  auto texture = pass.target()->texture();
  if (!texture || !(texture->descriptor().usage & gpu::texture_usage::COPY_SRC)) return;
  const auto target_format = pass.target()->format();
  std::shared_ptr<gpu::Texture> copy;
  for (const auto& [f, t] : backdrops_)
    if (f == target_format) copy = t;
  if (!copy) return;
  float ox = 0, oy = 0;
  std::shared_ptr<gpu::BindGroup> group0 = base_group_;
  const auto& slots = layers_->pools.slots;
  if (in_layer && layer < slots.size() && slots[layer]) {
    const auto& m = layers_->planner.modes[layer];
    ox = m.x;
    oy = m.y;
    group0 = slots[layer]->group;
  }
  pass.end();
  auto& encoder = *pass.encoder();
  if (in_layer) {
    gpu::RenderPassDescriptor d;
    d.label = "backdrop clear";
    d.color_attachments.push_back({copy->create_view({}), gpu::LoadOp::Clear, {0, 0, 0, 0}, gpu::StoreOp::Store});
    encoder.begin_render_pass(d)->end();
  }
  // The part of the target under the region, at its place in the window.
  const auto& r = region->region;
  const float sx0 = std::clamp(std::floor(r[0] - ox), 0.f, static_cast<float>(texture->width()));
  const float sy0 = std::clamp(std::floor(r[1] - oy), 0.f, static_cast<float>(texture->height()));
  const float sx1 = std::clamp(std::ceil(r[2] - ox), 0.f, static_cast<float>(texture->width()));
  const float sy1 = std::clamp(std::ceil(r[3] - oy), 0.f, static_cast<float>(texture->height()));
  const float dx = std::clamp(sx0 + ox, 0.f, static_cast<float>(copy->width()));
  const float dy = std::clamp(sy0 + oy, 0.f, static_cast<float>(copy->height()));
  const auto w = static_cast<std::uint32_t>(std::min(sx1 - sx0, static_cast<float>(copy->width()) - dx));
  const auto h = static_cast<std::uint32_t>(std::min(sy1 - sy0, static_cast<float>(copy->height()) - dy));
  if (sx1 > sx0 && sy1 > sy0 && w > 0 && h > 0)
    encoder.copy_texture_to_texture(
        {texture, 0, {static_cast<std::uint32_t>(dx - ox), static_cast<std::uint32_t>(dy - oy), 0}},
        {copy, 0, {static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy), 0}}, {w, h, 1});
  backdrop_blur_->encode(encoder, *region, target_format);
  pass.begin_again();
  // The composite, under the region and the pass's own scissor.
  float x0 = std::clamp(std::floor(r[0] - ox), 0.f, static_cast<float>(pass.width()));
  float y0 = std::clamp(std::floor(r[1] - oy), 0.f, static_cast<float>(pass.height()));
  float x1 = std::clamp(std::ceil(r[2] - ox), 0.f, static_cast<float>(pass.width()));
  float y1 = std::clamp(std::ceil(r[3] - oy), 0.f, static_cast<float>(pass.height()));
  const auto previous = pass.scissor();
  if (previous) {
    x0 = std::max(x0, static_cast<float>(previous->x));
    y0 = std::max(y0, static_cast<float>(previous->y));
    x1 = std::min(x1, static_cast<float>(previous->x + previous->width));
    y1 = std::min(y1, static_cast<float>(previous->y + previous->height));
  }
  if (x1 <= x0 || y1 <= y0) return;
  pass.set_scissor({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                    static_cast<std::uint32_t>(y1 - y0)});
  backdrop_blur_->composite(pass.get(), *region, format, group0, instances_->buffer());
  pass.set_scissor(previous.value_or(pass::Scissor{0, 0, pass.width(), pass.height()}));
}

void Renderer::split_for_backdrop(pass::ActivePass& pass, const pass::EffectSite& site,
                                  const EffectCallback& callback) {
  if (!pass.is_owned()) return;
  auto texture = pass.target()->texture();
  if (!texture || !(texture->descriptor().usage & gpu::texture_usage::COPY_SRC)) return;
  std::shared_ptr<gpu::Texture> copy;
  for (const auto& [f, t] : backdrops_)
    if (f == pass.target()->format()) copy = t;
  if (!copy) return;
  pass.end();
  auto& encoder = *pass.encoder();
  const std::uint32_t w = std::min(texture->width(), copy->width());
  const std::uint32_t h = std::min(texture->height(), copy->height());
  if (w > 0 && h > 0)
    encoder.copy_texture_to_texture({texture, 0, {}}, {copy, 0, {}}, {w, h, 1});
  auto with_copy = site;
  with_copy.backdrop = copy->create_view({});
  callback(pass::EffectPhase::Encode, with_copy, &encoder, nullptr);
  pass.begin_again();
}

void Renderer::draw_instances(pass::ActivePass& pass, gpu::TextureFormat format,
                              std::uint32_t start, std::uint32_t end, bool in_layer,
                              std::uint32_t layer) {
  if (!cull_) {
    draw_run(pass, format, start, end, in_layer, layer);
    return;
  }
  // A repaint draws the runs of records that reach its rectangle.
  std::optional<std::uint32_t> run;
  for (std::uint32_t i = start; i <= end; ++i) {
    const bool in = i < end && i < shadow_.size() && overlaps(pixels_of(shadow_[i]), *cull_);
    if (in && !run) run = i;
    if (!in && run) {
      draw_run(pass, format, *run, i, in_layer, layer);
      repaint_.instances += i - *run;
      run.reset();
    }
  }
}

void Renderer::draw_run(pass::ActivePass& active, gpu::TextureFormat format, std::uint32_t start, std::uint32_t end,
                        bool in_layer, std::uint32_t layer) {
  if (start >= end) return;
  auto& pass = active.get();
  // The uber pipeline is asked for only when a record needs it: a rest may have let it go.
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  if (format == format_ && subpixel_frame_ && lcd_ == Lcd::Ready && !in_layer)
    pipeline = lcd_pipeline_;
  else if (falls_back(format, start, end))
    pipeline = uber_for(format);
  else
    note_format(pinned_drawn_, format);
  const auto pin_at = [&](std::uint32_t i) {
    return std::upper_bound(pin_runs_.begin(), pin_runs_.end(), i,
                            [](std::uint32_t at, const PinRun& r) { return at < r.end; });
  };
  if (draw_ordered(active, format, start, end, in_layer, layer, pipeline)) return;
  const auto first = pin_at(start);
  const auto& opening =
      first != pin_runs_.end() && first->first < end ? pinned_or(format, first->pin, pipeline) : pipeline;
  pass.set_pipeline(opening);
  ++draw_stats_.pipelines;
  if (springs_) pass.set_bind_group(1, springs_->group());
  pass.set_vertex_buffer(0, instances_->buffer());
  const gpu::RenderPipeline* current = opening.get();
  auto it = std::upper_bound(runs_.begin(), runs_.end(), start,
                             [](std::uint32_t i, const BindRun& r) { return i < r.end; });
  for (; it != runs_.end() && it->first < end; ++it) {
    pass.set_bind_group(0, in_layer ? group_for(*it, layer) : group_for(*it));
    ++draw_stats_.groups;
    const auto a = std::max(start, it->first), b = std::min(end, it->end);
    std::uint32_t from = a;
    auto pr = pin_at(a);
    for (; pr != pin_runs_.end() && pr->first < b; ++pr) {
      const auto& want = pinned_or(format, pr->pin, pipeline);
      if (want.get() == current) continue;
      const auto at = std::max(a, pr->first);
      draw_span(active, format, current, from, at, in_layer, layer);
      from = at;
      pass.set_pipeline(want);
      ++draw_stats_.pipelines;
      current = want.get();
    }
    draw_span(active, format, current, from, b, in_layer, layer);
  }
}

// Runs of one kind draw with the pipeline pinned to it where there is one: a software
// rasterizer runs every kind's code for each fragment of the uber pipeline. Glyphs keep the
// subpixel pipeline.
const std::shared_ptr<gpu::RenderPipeline>& Renderer::pinned_or(gpu::TextureFormat format, std::int8_t pin,
                                                               const std::shared_ptr<gpu::RenderPipeline>& fallback) {
  const bool glyph = pin == 2 || pin == 6;
  if (pin < 0 || (glyph && fallback && fallback == lcd_pipeline_)) return fallback;
  const auto& made = pinned_for(format, static_cast<std::size_t>(pin));
  return made ? made : fallback;
}

bool Renderer::falls_back(gpu::TextureFormat format, std::uint32_t start, std::uint32_t end) {
  auto r = std::upper_bound(pin_runs_.begin(), pin_runs_.end(), start,
                            [](std::uint32_t at, const PinRun& run) { return at < run.end; });
  std::uint32_t covered = start;
  for (; r != pin_runs_.end() && r->first < end && covered < end; ++r) {
    if (r->first > covered || r->pin < 0 || !pinned_for(format, static_cast<std::size_t>(r->pin))) return true;
    covered = r->end;
  }
  return covered < end;
}

// The draw of an aligned range walks its spans; spans whose pipeline and group are those
// bound already join the draw before them.
bool Renderer::draw_ordered(pass::ActivePass& active, gpu::TextureFormat format, std::uint32_t start,
                            std::uint32_t end, bool in_layer, std::uint32_t layer,
                            const std::shared_ptr<gpu::RenderPipeline>& pipeline) {
  auto& o = ordered_;
  if (!o.valid || end >= o.breaks.size() || !o.breaks[start] || !o.breaks[end]) return false;
  auto sp = std::upper_bound(o.spans.begin(), o.spans.end(), start,
                             [](std::uint32_t i, const Ordered::Span& s) { return i < s.end; });
  // One span: the list's own order is the same.
  if (sp == o.spans.end() || sp->end >= end) return false;
  auto& pass = active.get();
  pass.set_vertex_buffer(0, o.buffer->buffer());
  const gpu::RenderPipeline* bound_pipeline = nullptr;
  const gpu::BindGroup* bound_group = nullptr;
  std::uint32_t from = start;
  for (; sp != o.spans.end() && sp->first < end; ++sp) {
    const auto at = std::max(start, sp->first);
    const auto* want = &pinned_or(format, sp->key.pin, pipeline);
    const BindRun run{0, 0, sp->key.page, sp->key.index};
    auto group = in_layer ? group_for(run, layer) : group_for(run);
    if (want->get() == bound_pipeline && group.get() == bound_group) continue;
    draw_span(active, format, bound_pipeline, from, at, in_layer, layer);
    from = at;
    if (want->get() != bound_pipeline) {
      pass.set_pipeline(*want);
      ++draw_stats_.pipelines;
      bound_pipeline = want->get();
    }
    if (group.get() != bound_group) {
      pass.set_bind_group(0, group);
      ++draw_stats_.groups;
      bound_group = group.get();
    }
  }
  draw_span(active, format, bound_pipeline, from, end, in_layer, layer);
  return true;
}

namespace {

// Whether every pixel centre of `r` (pass pixels, the pass at `ox`, `oy` of the window) lies
// where the rounded fill covers whole: the shape is convex, so its four corners tell.
bool round_covers(const RoundCover& f, const pass::Scissor& r, float ox, float oy) {
  if (r.width == 0 || r.height == 0) return true;
  const float x0 = static_cast<float>(r.x) + 0.5f + ox, y0 = static_cast<float>(r.y) + 0.5f + oy;
  const float x1 = x0 + static_cast<float>(r.width - 1), y1 = y0 + static_cast<float>(r.height - 1);
  if (x0 < f.clip[0] || y0 < f.clip[1] || x1 > f.clip[2] || y1 > f.clip[3]) return false;
  const float ix0 = f.box[0] + f.radius, iy0 = f.box[1] + f.radius;
  const float ix1 = f.box[2] - f.radius, iy1 = f.box[3] - f.radius;
  for (const float x : {x0, x1})
    for (const float y : {y0, y1}) {
      const float dx = std::max({ix0 - x, x - ix1, 0.f}), dy = std::max({iy0 - y, y - iy1, 0.f});
      if (dx * dx + dy * dy > f.radius * f.radius) return false;
    }
  return true;
}

}  // namespace

// Draws the instances in [start, end), `bound` the pipeline they draw with; a covered shadow's
// quad is drawn as the bands around its covered middle, each under a scissor within the pass's
// own, and a box with a plain middle draws that middle too, with the plain box text.
void Renderer::draw_span(pass::ActivePass& active, gpu::TextureFormat format, const gpu::RenderPipeline* bound,
                         std::uint32_t start, std::uint32_t end, bool in_layer, std::uint32_t layer) {
  if (start >= end) return;
  auto& pass = active.get();
  auto it = std::lower_bound(covered_.begin(), covered_.end(), start,
                             [](const CoveredShadow& c, std::uint32_t i) { return c.index < i; });
  // A borrowed pass's scissor is its owner's, unknown here.
  if (!active.is_owned() || it == covered_.end() || it->index >= end) {
    pass.draw(4, end - start, 0, start);
    ++draw_stats_.draws;
    return;
  }
  float ox = 0, oy = 0;
  if (in_layer && layer < layers_->planner.modes.size()) {
    ox = layers_->planner.modes[layer].x;
    oy = layers_->planner.modes[layer].y;
  }
  const auto previous = active.scissor();
  const pass::Scissor whole = previous.value_or(pass::Scissor{0, 0, active.width(), active.height()});
  const std::int64_t cx0 = whole.x, cy0 = whole.y, cx1 = cx0 + whole.width, cy1 = cy0 + whole.height;
  std::uint32_t from = start;
  for (; it != covered_.end() && it->index < end; ++it) {
    const auto i = it->index;
    if (i > from) {
      pass.draw(4, i - from, 0, from);
      ++draw_stats_.draws;
    }
    from = i + 1;
    // The plain text gives the middle's bytes only in place of the box's own whole pinned text.
    const auto& whole_text = it->plain ? pinned_for(format, it->whole_pin) : nullptr;
    const auto& plain_text = whole_text && whole_text.get() == bound ? pinned_for(format, BOX_PIN) : nullptr;
    if (it->plain && !plain_text) {
      pass.draw(4, 1, 0, i);
      ++draw_stats_.draws;
      continue;
    }
    if (!it->plain && it->round && round_covers(*it->round, whole, ox, oy)) continue;
    // The target's pixels whose centres lie in the covered area.
    const auto& a = it->area;
    const auto x0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(a[0] - ox - 0.5f)), cx0, cx1);
    const auto y0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(a[1] - oy - 0.5f)), cy0, cy1);
    const auto x1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(a[2] - ox - 0.5f)) + 1, x0, cx1);
    const auto y1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(a[3] - oy - 0.5f)) + 1, y0, cy1);
    const std::array<std::array<std::int64_t, 4>, 4> bands{{{cx0, cy0, cx1, y0},
                                                            {cx0, y1, cx1, cy1},
                                                            {cx0, y0, x0, y1},
                                                            {x1, y0, cx1, y1}}};
    for (const auto& band : bands) {
      if (band[2] <= band[0] || band[3] <= band[1]) continue;
      active.set_scissor({static_cast<std::uint32_t>(band[0]), static_cast<std::uint32_t>(band[1]),
                          static_cast<std::uint32_t>(band[2] - band[0]), static_cast<std::uint32_t>(band[3] - band[1])});
      pass.draw(4, 1, 0, i);
      ++draw_stats_.draws;
    }
    if (plain_text && x1 > x0 && y1 > y0) {
      active.set_scissor({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                          static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
      pass.set_pipeline(plain_text);
      pass.draw(4, 1, 0, i);
      pass.set_pipeline(whole_text);
      draw_stats_.pipelines += 2;
      ++draw_stats_.draws;
      ++plain_middles_drawn_;
    }
    active.set_scissor(whole);
  }
  if (end > from) {
    pass.draw(4, end - from, 0, from);
    ++draw_stats_.draws;
  }
}

std::shared_ptr<gpu::BindGroup> Renderer::group_for(const BindRun& run) const {
  if (run.page) return run.index < uploads_.pages.size() ? uploads_.pages[run.index].group : base_group_;
  const auto& slots = uploads_.image_slots;
  if (run.index < slots.size() && slots[run.index]) return slots[run.index]->group;
  return base_group_;
}


std::shared_ptr<gpu::BindGroup> Renderer::group_for(const BindRun& run, std::uint32_t layer) const {
  const auto& slots = layers_->pools.slots;
  if (layer >= slots.size() || !slots[layer]) return group_for(run);
  const auto& t = *slots[layer];
  if (run.page) return run.index < t.page_groups.size() ? t.page_groups[run.index] : t.group;
  if (run.index < t.image_groups.size() && t.image_groups[run.index]) return t.image_groups[run.index];
  return t.group;
}

void Renderer::submit_uploads() { uploads_.submit_uploads(staging_); }

void Renderer::submit(gpu::Queue& queue, std::shared_ptr<gpu::CommandEncoder> encoder) {
  submit_uploads();
  if (surface_renderer_)
    surface_renderer_->submit(queue, std::move(encoder));
  else
    queue.submit({encoder->finish()});
}

}  // namespace veda::render
