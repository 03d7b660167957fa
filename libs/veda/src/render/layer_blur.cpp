// The layer blur: tap tables, the reduction, the pipelines and the passes.
#include <veda/render/layer_blur.hpp>

#include <algorithm>
#include <cmath>
#include <span>

#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda/render/shaders.hpp>
#include <veda_staging/staging.hpp>

namespace veda::render::layer_blur {

namespace {

constexpr std::uint64_t UNIFORM_BYTES = sizeof(Uniforms);

std::shared_ptr<gpu::Texture> blur_texture(gpu::Device& device, const char* label, std::uint32_t width,
                                           std::uint32_t height) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.width = std::max(width, 1u);
  d.height = std::max(height, 1u);
  d.format = gpu::TextureFormat::Rgba16Float;
  d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::RENDER_ATTACHMENT;
  return device.create_texture(d);
}

std::shared_ptr<gpu::BindGroup> input_group(gpu::Device& device, const Pipeline& pipeline, const char* label,
                                            const std::shared_ptr<gpu::TextureView>& view,
                                            const std::shared_ptr<gpu::Buffer>& taps) {
  gpu::BindGroupDescriptor d;
  d.label = label;
  d.layout = pipeline.layout;
  d.entries.push_back({0, nullptr, 0, 0, view, nullptr});
  d.entries.push_back({1, nullptr, 0, 0, nullptr, pipeline.sampler});
  d.entries.push_back({2, taps, 0, UNIFORM_BYTES, nullptr, nullptr});
  return device.create_bind_group(d);
}

void blur_pass(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& out,
               const std::shared_ptr<gpu::RenderPipeline>& pipeline, const std::shared_ptr<gpu::BindGroup>& input,
               std::uint32_t width, std::uint32_t height) {
  gpu::RenderPassDescriptor d;
  d.label = "layer gaussian axis";
  d.color_attachments.push_back({out, gpu::LoadOp::Clear, {0, 0, 0, 0}, gpu::StoreOp::Store});
  auto pass = encoder.begin_render_pass(d);
  pass->set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
  pass->set_pipeline(pipeline);
  pass->set_bind_group(0, input);
  pass->draw(3, 1, 0, 0);
  pass->end();
}

}  // namespace

std::vector<Tap> taps(float sigma, float factor) {
  const double s = factor;
  const double sig = static_cast<double>(sigma);
  const double reduced = std::sqrt(std::max(sig * sig - (s * s - 1) / 4, 0.0)) / s;
  const int n = static_cast<int>(std::ceil(3 * reduced));
  if (n <= 0 || reduced <= 0) return {{0, 1}};
  auto g = [&](int i) { return std::exp(-0.5 * (i / reduced) * (i / reduced)); };
  double total = 1;
  for (int i = 1; i <= n; ++i) total += 2 * g(i);
  std::vector<Tap> out{{0, static_cast<float>(1 / total)}};
  for (int i = 1; i <= n && out.size() < MAX_TAPS; i += 2) {
    const double a = g(i), b = i + 1 <= n ? g(i + 1) : 0;
    if (a + b > 0) out.push_back({static_cast<float>(i + b / (a + b)), static_cast<float>((a + b) / total)});
  }
  return out;
}

Reduction reduction(float sigma, std::uint32_t width, std::uint32_t height) {
  Reduction r;
  r.factor = std::clamp(sigma / 3, 1.f, 8.f);
  // A side shorter than the factor keeps one texel rather than none.
  r.width = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(width) / r.factor));
  r.height = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(height) / r.factor));
  return r;
}

std::unique_ptr<Pipeline> Pipeline::make(gpu::Device& device) {
  auto p = std::make_unique<Pipeline>();
  gpu::BindGroupLayoutDescriptor ld;
  ld.label = "gaussian";
  gpu::BindGroupLayoutEntry tex{0, gpu::shader_stage::FRAGMENT, gpu::BindingType::Texture};
  tex.sample_type = gpu::TextureSampleType::Float;
  ld.entries.push_back(tex);
  gpu::BindGroupLayoutEntry sampler{1, gpu::shader_stage::FRAGMENT, gpu::BindingType::Sampler};
  ld.entries.push_back(sampler);
  ld.entries.push_back({2, gpu::shader_stage::FRAGMENT, gpu::BindingType::UniformBuffer});
  p->layout = device.create_bind_group_layout(ld);
  gpu::PipelineLayoutDescriptor pd;
  pd.label = "layer gaussian";
  pd.bind_group_layouts = {p->layout};
  p->pipeline_layout = device.create_pipeline_layout(pd);
  p->module = device.create_shader_module(shaders::module(shaders::layer_gaussian(), "layer gaussian"));
  const struct {
    int mode;
    bool additive;
  } variants[5] = {{0, false}, {0, true}, {2, false}, {2, true}, {3, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    gpu::RenderPipelineDescriptor d;
    d.label = "layer gaussian";
    d.layout = p->pipeline_layout;
    d.vertex.module = p->module;
    d.vertex.entry_point = std::string(shaders::VERTEX_ENTRY);
    d.primitive.topology = gpu::PrimitiveTopology::TriangleList;
    gpu::FragmentState fs;
    fs.module = p->module;
    fs.entry_point = std::string(shaders::FRAGMENT_ENTRY);
    fs.targets.push_back({gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::color_write::ALL});
    fs.constants = {{"MODE", static_cast<double>(variants[i].mode)}, {"ADDITIVE", variants[i].additive ? 1.0 : 0.0}};
    d.fragment = std::move(fs);
    p->pipelines[i] = device.create_render_pipeline(d);
  }
  gpu::SamplerDescriptor sd;
  sd.label = "gaussian linear taps";
  sd.mag_filter = gpu::FilterMode::Linear;
  sd.min_filter = gpu::FilterMode::Linear;
  p->sampler = device.create_sampler(sd);
  return p;
}

std::unique_ptr<Scratch> Scratch::make(gpu::Device& device, const Pipeline& pipeline,
                                       const std::shared_ptr<gpu::Texture>& target) {
  auto s = std::make_unique<Scratch>();
  s->texture = blur_texture(device, "layer gaussian scratch", target->width(), target->height());
  s->view = s->texture->create_view({});
  s->target_view = target->create_view({});
  for (std::size_t i = 0; i < 4; ++i) {
    gpu::BufferDescriptor bd;
    bd.label = "gaussian taps";
    bd.size = UNIFORM_BYTES;
    bd.usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST;
    s->taps[i] = device.create_buffer(bd);
    s->inputs[i] = input_group(device, pipeline, "gaussian input", i == 0 ? s->target_view : s->view, s->taps[i]);
  }
  return s;
}

bool Scratch::prepare(gpu::Device& device, const Pipeline& pipeline, veda_staging::Staging& staging, float blur,
                      std::uint32_t w, std::uint32_t h, bool add) {
  const float sig = std::clamp(blur, MIN_SIGMA, MAX_SIGMA);
  if (configured && additive == add && !rebuild && width == w && height == h && sigma == sig) return false;
  configured = true;
  rebuild = false;
  sigma = sig;
  width = w;
  height = h;
  additive = add;
  const auto r = reduction(sig, w, h);
  reduced_width = r.width;
  reduced_height = r.height;
  kind = r.width == w && r.height == h ? ScratchKind::Full : ScratchKind::Reduced;
  if (kind == ScratchKind::Reduced && !work) {
    work = blur_texture(device, "gaussian reduced work", r.width, r.height);
    work_view = work->create_view({});
    work_input = input_group(device, pipeline, "gaussian reduced input", work_view, taps[2]);
  } else if (kind == ScratchKind::Reduced && (work->width() < r.width || work->height() < r.height)) {
    work = blur_texture(device, "gaussian reduced work", r.width, r.height);
    work_view = work->create_view({});
    work_input = input_group(device, pipeline, "gaussian reduced input", work_view, taps[2]);
  }
  const float fx = kind == ScratchKind::Full ? 1.f : static_cast<float>(w) / static_cast<float>(r.width);
  const float fy = kind == ScratchKind::Full ? 1.f : static_cast<float>(h) / static_cast<float>(r.height);
  const auto rw = static_cast<float>(r.width), rh = static_cast<float>(r.height);
  const auto lw = static_cast<float>(w), lh = static_cast<float>(h);
  auto write = [&](std::size_t pass, std::array<float, 2> extent, float kind_lane, std::array<float, 2> mapping,
                   std::span<const Tap> table) {
    Uniforms u;
    u.config = {extent[0], extent[1], kind_lane, static_cast<float>(table.size())};
    u.mapping = {mapping[0], mapping[1], 0, 0};
    for (std::size_t i = 0; i < table.size(); ++i) u.taps[i] = {table[i].offset, table[i].weight, 0, 0};
    const auto bytes = std::as_bytes(std::span(&u, 1)).first(32 + 16 * std::max<std::size_t>(table.size(), 1));
    staging.write_buffer(taps[pass], 0, bytes);
  };
  const std::vector<Tap> none{{0, 1}};
  if (kind == ScratchKind::Full) {
    const auto t = layer_blur::taps(sig, 1);
    write(0, {lw, lh}, 0, {1, 1}, t);
    write(1, {lw, lh}, 1, {1, 1}, t);
  } else {
    write(0, {lw, lh}, 2, {fx, fy}, none);
    write(1, {rw, rh}, 0, {1, 1}, layer_blur::taps(sig, fx));
    write(2, {rw, rh}, 1, {1, 1}, layer_blur::taps(sig, fy));
    write(3, {rw, rh}, 3, {1 / fx, 1 / fy}, none);
  }
  ++tap_writes;
  return true;
}

void Scratch::encode(gpu::CommandEncoder& encoder, const Pipeline& p) const {
  if (kind == ScratchKind::Full) {
    blur_pass(encoder, view, p.pipelines[additive ? 1 : 0], inputs[0], width, height);
    blur_pass(encoder, target_view, p.pipelines[0], inputs[1], width, height);
    return;
  }
  if (!work) base::panic("a reduced blur allocates its work target");
  blur_pass(encoder, view, p.pipelines[additive ? 3 : 2], inputs[0], reduced_width, reduced_height);
  blur_pass(encoder, work_view, p.pipelines[0], inputs[1], reduced_width, reduced_height);
  blur_pass(encoder, view, p.pipelines[0], work_input, reduced_width, reduced_height);
  blur_pass(encoder, target_view, p.pipelines[4], inputs[3], width, height);
}

std::uint64_t Scratch::bytes() const {
  std::uint64_t b = texture ? std::uint64_t{texture->width()} * texture->height() * 8 : 0;
  if (work) b += std::uint64_t{work->width()} * work->height() * 8;
  return b;
}

}  // namespace veda::render::layer_blur
