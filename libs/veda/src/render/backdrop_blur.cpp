// The backdrop blur: region plans, the pyramid, its level uniforms and its passes.
#include <veda/render/backdrop_blur.hpp>

#include <algorithm>
#include <cmath>
#include <span>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda/render/instance.hpp>
#include <veda/render/shaders.hpp>
#include <veda_staging/staging.hpp>

namespace veda::render::backdrop_blur {

namespace {

std::uint32_t round_up_64(std::uint32_t v) { return (v + 63) / 64 * 64; }

std::shared_ptr<gpu::BindGroup> level_group(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                            const std::shared_ptr<gpu::TextureView>& source,
                                            const std::shared_ptr<gpu::TextureView>& fine,
                                            const std::shared_ptr<gpu::Sampler>& sampler,
                                            const std::shared_ptr<gpu::Buffer>& levels) {
  gpu::BindGroupDescriptor d;
  d.label = "backdrop blur level";
  d.layout = layout;
  d.entries.push_back({0, nullptr, 0, 0, source, nullptr});
  d.entries.push_back({1, nullptr, 0, 0, fine, nullptr});
  d.entries.push_back({2, nullptr, 0, 0, nullptr, sampler});
  d.entries.push_back({3, levels, 0, sizeof(Level), nullptr, nullptr});
  return device.create_bind_group(d);
}

std::shared_ptr<gpu::RenderPipeline> chain_pipeline(gpu::Device& device, const std::shared_ptr<gpu::PipelineLayout>& layout,
                                                    const std::shared_ptr<gpu::ShaderModule>& module, const char* entry) {
  gpu::RenderPipelineDescriptor d;
  d.label = "backdrop blur";
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
  gpu::FragmentState fs;
  fs.module = module;
  fs.entry_point = entry;
  fs.targets.push_back({gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::color_write::ALL});
  d.fragment = std::move(fs);
  return device.create_render_pipeline(d);
}

}  // namespace

RegionPlan plan_region(const instance::Instance& record, std::uint32_t width, std::uint32_t height) {
  RegionPlan p;
  const float raw = record.params[0];
  const float r = std::clamp(raw, LEVEL_WIDTHS[0], LEVEL_WIDTHS[6]);
  std::uint32_t level = 6;
  for (std::uint32_t l = 1; l <= 6; ++l)
    if (LEVEL_WIDTHS[l] >= r) {
      level = l;
      break;
    }
  const float reach = std::min(raw, LEVEL_WIDTHS[level]) * 3 + 2;
  const std::array<float, 4> region{
      std::max(record.rect[0] - reach, 0.f), std::max(record.rect[1] - reach, 0.f),
      std::min(record.rect[0] + record.rect[2] + reach, static_cast<float>(width)),
      std::min(record.rect[1] + record.rect[3] + reach, static_cast<float>(height))};
  if (!(region[0] < region[2] && region[1] < region[3])) return p;
  p.present = true;
  p.region = region;
  p.levels = level;
  const float step = static_cast<float>(1u << (level + 1));
  p.origin = {std::floor(region[0] / step) * step, std::floor(region[1] / step) * step};
  for (int k = 0; k < 2; ++k) {
    const auto half = static_cast<std::uint32_t>(std::ceil((region[2 + k] - p.origin[k]) / 2));
    p.size[k] = std::max(round_up_64(half), 64u);
  }
  const float lo = LEVEL_WIDTHS[level - 1], hi = LEVEL_WIDTHS[level];
  p.weight = std::clamp((r * r - lo * lo) / (hi * hi - lo * lo), 0.f, 1.f);
  return p;
}

BackdropBlur::~BackdropBlur() = default;

std::unique_ptr<BackdropBlur> BackdropBlur::make(gpu::Device& device, std::shared_ptr<gpu::BindGroupLayout> uber_layout) {
  std::unique_ptr<BackdropBlur> b(new BackdropBlur());
  b->uber_layout_ = std::move(uber_layout);
  const auto fragment = gpu::shader_stage::FRAGMENT;
  {
    gpu::BindGroupLayoutDescriptor d;
    d.label = "backdrop blur level";
    d.entries.push_back({0, fragment, gpu::BindingType::Texture});
    d.entries.push_back({1, fragment, gpu::BindingType::Texture});
    d.entries.push_back({2, fragment, gpu::BindingType::Sampler});
    gpu::BindGroupLayoutEntry level{3, fragment, gpu::BindingType::UniformBuffer};
    level.has_dynamic_offset = true;
    level.min_binding_size = sizeof(Level);
    d.entries.push_back(level);
    b->level_layout_ = device.create_bind_group_layout(d);
  }
  {
    gpu::BindGroupLayoutDescriptor d;
    d.label = "backdrop blur result";
    d.entries.push_back({0, fragment, gpu::BindingType::Texture});
    d.entries.push_back({1, fragment, gpu::BindingType::Sampler});
    gpu::BindGroupLayoutEntry level{2, fragment, gpu::BindingType::UniformBuffer};
    level.has_dynamic_offset = true;
    level.min_binding_size = sizeof(Level);
    d.entries.push_back(level);
    b->result_layout_ = device.create_bind_group_layout(d);
  }
  gpu::PipelineLayoutDescriptor chain;
  chain.label = "backdrop blur";
  chain.bind_group_layouts = {b->level_layout_};
  b->chain_layout_ = device.create_pipeline_layout(chain);
  b->chain_module_ = device.create_shader_module(shaders::backdrop_blur_module());
  b->down_ = chain_pipeline(device, b->chain_layout_, b->chain_module_, "fs_down");
  b->up_ = chain_pipeline(device, b->chain_layout_, b->chain_module_, "fs_up");
  gpu::PipelineLayoutDescriptor comp;
  comp.label = "backdrop blur composite";
  comp.bind_group_layouts = {b->uber_layout_, b->result_layout_};
  b->composite_layout_ = device.create_pipeline_layout(comp);
  b->composite_module_ = device.create_shader_module(shaders::backdrop_composite_module());
  gpu::SamplerDescriptor sd;
  sd.label = "backdrop blur";
  sd.mag_filter = gpu::FilterMode::Linear;
  sd.min_filter = gpu::FilterMode::Linear;
  b->sampler_ = device.create_sampler(sd);
  gpu::TextureDescriptor td;
  td.label = "backdrop blur stand-in";
  td.format = gpu::TextureFormat::Rgba16Float;
  td.usage = gpu::texture_usage::TEXTURE_BINDING;
  b->placeholder_ = device.create_texture(td);
  b->placeholder_view_ = b->placeholder_->create_view({});
  gpu::BufferDescriptor bd;
  bd.label = "backdrop blur levels";
  bd.size = MAX_REGIONS * BLOCK_BYTES;  // four blocks of eight entries
  bd.usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST;
  b->levels_ = device.create_buffer(bd);
  return b;
}

void BackdropBlur::bind_backdrop(gpu::Device& device, gpu::TextureFormat format,
                                 std::shared_ptr<gpu::TextureView> backdrop) {
  auto group = level_group(device, level_layout_, backdrop, placeholder_view_, sampler_, levels_);
  for (auto& [f, g] : first_)
    if (f == format) {
      g = std::move(group);
      return;
    }
  first_.emplace_back(format, std::move(group));
}

void BackdropBlur::ensure_composite(gpu::Device& device, gpu::TextureFormat format) {
  for (const auto& [f, p] : composites_)
    if (f == format) return;
  gpu::RenderPipelineDescriptor d;
  d.label = "backdrop blur composite";
  d.layout = composite_layout_;
  d.vertex.module = composite_module_;
  d.vertex.entry_point = "vs";
  gpu::VertexBufferLayout instances;
  instances.array_stride = sizeof(instance::Instance);
  instances.step_mode = gpu::VertexStepMode::Instance;
  for (std::uint32_t i = 0; i < 8; ++i)
    instances.attributes.push_back({i == 7 ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4, i * 16u, i});
  d.vertex.buffers.push_back(std::move(instances));
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  gpu::FragmentState fs;
  fs.module = composite_module_;
  fs.entry_point = "fs";
  using F = gpu::BlendFactor;
  const gpu::BlendComponent over{F::One, F::OneMinusSrcAlpha, gpu::BlendOperation::Add};
  fs.targets.push_back({format, gpu::BlendState{over, over}, gpu::color_write::ALL});
  d.fragment = std::move(fs);
  composites_.emplace_back(format, device.create_render_pipeline(d));
}

void BackdropBlur::make_pyramid(gpu::Device& device, std::array<std::uint32_t, 2> size) {
  size_ = size;
  auto texture = [&](const char* label) {
    gpu::TextureDescriptor d;
    d.label = label;
    d.width = size[0];
    d.height = size[1];
    d.mip_level_count = MIPS;
    d.format = gpu::TextureFormat::Rgba16Float;
    d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
    return device.create_texture(d);
  };
  down_tex_ = texture("backdrop blur down");
  up_tex_ = texture("backdrop blur up");
  for (std::uint32_t k = 0; k < MIPS; ++k) {
    down_views_[k] = down_tex_->create_view({"backdrop blur down", std::nullopt, k, 1u});
    up_views_[k] = up_tex_->create_view({"backdrop blur up", std::nullopt, k, 1u});
  }
  for (std::uint32_t k = 0; k < MIPS; ++k) {
    down_groups_[k] = k == 0 ? nullptr
                             : level_group(device, level_layout_, down_views_[k - 1], placeholder_view_, sampler_, levels_);
    up_from_down_[k] = k + 1 < MIPS ? level_group(device, level_layout_, down_views_[k + 1], down_views_[k], sampler_, levels_)
                                    : nullptr;
    up_from_up_[k] = k + 1 < MIPS ? level_group(device, level_layout_, up_views_[k + 1], down_views_[k], sampler_, levels_)
                                  : nullptr;
  }
  gpu::BindGroupDescriptor d;
  d.label = "backdrop blur result";
  d.layout = result_layout_;
  d.entries.push_back({0, nullptr, 0, 0, up_views_[0], nullptr});
  d.entries.push_back({1, nullptr, 0, 0, nullptr, sampler_});
  d.entries.push_back({2, levels_, 0, sizeof(Level), nullptr, nullptr});
  result_ = device.create_bind_group(d);
}

void BackdropBlur::plan(gpu::Device& device, veda_staging::Staging& staging,
                        const std::vector<std::pair<std::uint32_t, const instance::Instance*>>& records,
                        std::uint32_t width, std::uint32_t height) {
  regions_.clear();
  std::array<RegionPlan, MAX_REGIONS> plans{};
  std::array<std::uint32_t, MAX_REGIONS> slots{};
  std::uint32_t n = 0;
  // The level buffer holds four blocks: later records stay unblurred.
  for (const auto& [slot, record] : records) {
    if (n == MAX_REGIONS) break;
    auto p = plan_region(*record, width, height);
    if (!p.present) continue;
    plans[n] = p;
    slots[n] = slot;
    ++n;
  }
  if (n == 0) return;
  std::array<std::uint32_t, 2> need{64, 64};
  for (std::uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 2; ++k) need[k] = std::max(need[k], plans[i].size[k]);
  std::array<std::uint32_t, 2> size{};
  const std::array<std::uint32_t, 2> view{width, height};
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t bound = round_up_64((view[k] + 1) / 2) + 64;
    size[k] = std::max(need[k], std::min(down_tex_ ? size_[k] : 0u, bound));
  }
  if (!down_tex_ || size != size_) make_pyramid(device, size);
  std::vector<Level> levels(static_cast<std::size_t>(n) * BLOCK_BYTES / sizeof(Level));
  const auto stride = ENTRY_BYTES / sizeof(Level);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto& p = plans[i];
    const float sx = 2 * static_cast<float>(size[0]), sy = 2 * static_cast<float>(size[1]);
    const std::array<float, 4> place{p.origin[0], p.origin[1], sx, sy};
    const std::array<float, 4> in_pyramid{(p.region[0] - p.origin[0]) / sx, (p.region[1] - p.origin[1]) / sy,
                                          (p.region[2] - p.origin[0]) / sx, (p.region[3] - p.origin[1]) / sy};
    const auto fw = static_cast<float>(width), fh = static_cast<float>(height);
    for (std::uint32_t e = 0; e < 8; ++e) {
      Level& l = levels[(i * BLOCK_BYTES) / sizeof(Level) + e * stride];
      l.place = place;
      if (e < 7) {
        l.map = {1, 1, 0, 0};
        l.region = in_pyramid;
        l.w = {e + 1 == p.levels ? p.weight : 1.f, 0, 0, 0};
      } else {
        l.region = {p.region[0] / fw, p.region[1] / fh, p.region[2] / fw, p.region[3] / fh};
        l.map = {sx / fw, sy / fh, p.origin[0] / fw, p.origin[1] / fh};
        l.w = {1, 0, 0, 0};
      }
    }
    regions_.push_back({p.region, i, p.levels, p.origin, slots[i]});
  }
  staging.write_buffer(levels_, 0, std::as_bytes(std::span(levels)));
}

const Record* BackdropBlur::region_for(std::uint32_t slot) const {
  for (const auto& r : regions_)
    if (r.slot == slot) return &r;
  return nullptr;
}

void BackdropBlur::encode(gpu::CommandEncoder& encoder, const Record& r, gpu::TextureFormat format) const {
  std::shared_ptr<gpu::BindGroup> first;
  for (const auto& [f, g] : first_)
    if (f == format) first = g;
  if (!first || !down_tex_) return;
  auto pass = [&](const std::shared_ptr<gpu::TextureView>& out, std::uint32_t k,
                  const std::shared_ptr<gpu::RenderPipeline>& pipeline, const std::shared_ptr<gpu::BindGroup>& group,
                  std::uint32_t entry) {
    if (!group) base::panic("a backdrop blur pass lacks its input group");
    const std::uint32_t lw = std::max(size_[0] >> k, 1u), lh = std::max(size_[1] >> k, 1u);
    const float s = static_cast<float>(1u << (k + 1));
    auto lo = [&](float v, float o, std::uint32_t side) {
      return std::min(static_cast<std::uint32_t>(std::max(std::floor((v - o) / s) - 2, 0.f)), side - 1);
    };
    auto hi = [&](float v, float o, std::uint32_t side) {
      return std::min(static_cast<std::uint32_t>(std::max(std::ceil((v - o) / s) + 2, 0.f)), side);
    };
    const auto x0 = lo(r.region[0], r.origin[0], lw), y0 = lo(r.region[1], r.origin[1], lh);
    const auto x1 = std::max(hi(r.region[2], r.origin[0], lw), x0 + 1), y1 = std::max(hi(r.region[3], r.origin[1], lh), y0 + 1);
    gpu::RenderPassDescriptor d;
    d.label = "backdrop blur";
    d.color_attachments.push_back({out, gpu::LoadOp::Clear, {0, 0, 0, 0}, gpu::StoreOp::Store});
    auto p = encoder.begin_render_pass(d);
    p->set_pipeline(pipeline);
    const std::uint32_t offset = r.block * BLOCK_BYTES + entry * ENTRY_BYTES;
    p->set_bind_group(0, group, std::span(&offset, 1));
    p->set_scissor_rect(x0, y0, x1 - x0, y1 - y0);
    p->draw(3, 1, 0, 0);
    p->end();
  };
  const auto L = r.levels;
  pass(down_views_[0], 0, down_, first, 7);
  for (std::uint32_t k = 1; k <= L; ++k) pass(down_views_[k], k, down_, down_groups_[k], k);
  pass(up_views_[L - 1], L - 1, up_, up_from_down_[L - 1], L - 1);
  for (std::uint32_t m = L - 1; m-- > 0;) pass(up_views_[m], m, up_, up_from_up_[m], m);
}

void BackdropBlur::composite(gpu::RenderPass& pass, const Record& r, gpu::TextureFormat format,
                             const std::shared_ptr<gpu::BindGroup>& group0,
                             const std::shared_ptr<gpu::Buffer>& instances) const {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  for (const auto& [f, p] : composites_)
    if (f == format) pipeline = p;
  if (!pipeline || !result_) return;
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group0);
  const std::uint32_t offset = r.block * BLOCK_BYTES;
  pass.set_bind_group(1, result_, std::span(&offset, 1));
  pass.set_vertex_buffer(0, instances);
  pass.draw(4, 1, 0, r.slot);
}

void BackdropBlur::give_back() {
  down_tex_.reset();
  up_tex_.reset();
  down_views_ = {};
  up_views_ = {};
  down_groups_ = {};
  up_from_down_ = {};
  up_from_up_ = {};
  result_.reset();
  size_ = {};
  first_.clear();
}

}  // namespace veda::render::backdrop_blur
