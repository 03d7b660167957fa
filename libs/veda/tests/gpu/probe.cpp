#include "probe.hpp"

#include <veda/render/shaders.hpp>

#include <gpu/vulkan.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <dlfcn.h>

namespace veda_gpu_probe {

namespace {

// The driver and the validation layer stay loaded to the end, so leak reports can name their
// frames (and the suppressions match them).
[[maybe_unused]] void* const probe_driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
[[maybe_unused]] void* const probe_layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);

constexpr std::uint32_t probe_bytes_per_row(std::uint32_t row) { return (row + 255) / 256 * 256; }

float probe_half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1f;
  const std::uint32_t mant = h & 0x3ffu;
  if (exp == 0) return std::bit_cast<float>(sign) + (sign ? -1.f : 1.f) * std::ldexp(float(mant), -24);
  if (exp == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mant << 13));
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (mant << 13));
}

gpu::RenderPipelineDescriptor probe_descriptor(const std::shared_ptr<gpu::PipelineLayout>& layout, gpu::Device& device,
                                               const veda::render::shaders::Program& program, gpu::TextureFormat format) {
  auto module = device.create_shader_module(veda::render::shaders::module(program, std::string(program.name)));
  gpu::RenderPipelineDescriptor d;
  d.label = "uber probe";
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs";
  gpu::VertexBufferLayout vb;
  vb.array_stride = sizeof(Instance);
  vb.step_mode = gpu::VertexStepMode::Instance;
  for (std::uint32_t i = 0; i < 8; ++i) {
    vb.attributes.push_back({i == 7 ? gpu::VertexFormat::Uint32x4 : gpu::VertexFormat::Float32x4,
                             veda::render::instance::ATTRIBUTE_OFFSETS[i], i});
  }
  d.vertex.buffers = {vb};
  d.primitive.topology = gpu::PrimitiveTopology::TriangleStrip;
  gpu::FragmentState fs;
  fs.module = module;
  fs.entry_point = "fs";
  fs.targets.push_back({.format = format, .blend = std::nullopt, .write_mask = gpu::color_write::ALL});
  d.fragment = fs;
  return d;
}

}  // namespace

std::shared_ptr<gpu::RenderPipeline> Probe::subpixel_pipeline(gpu::TextureFormat format) {
  auto d = probe_descriptor(pipeline_layouts_[1], *device_, veda::render::shaders::subpixel(), format);
  d.fragment->targets[0].blend = gpu::BlendState{
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrc1, gpu::BlendOperation::Add},
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
  return device_->create_render_pipeline(d);
}

std::vector<std::uint8_t> half_texels(std::span<const float> values) {
  std::vector<std::uint8_t> out;
  for (float v : values) {
    const std::uint16_t h = veda::render::instance::half_bits(v);
    out.push_back(static_cast<std::uint8_t>(h & 0xff));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  return out;
}

std::vector<float> from_halves(std::span<const std::uint8_t> bytes) {
  std::vector<float> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(probe_half_to_float(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8)));
  return out;
}

std::unique_ptr<Probe> Probe::make() {
  auto p = std::make_unique<Probe>();
  auto instance = gpu::vulkan::create_instance({.validation = true});
  if (!instance) {
    ADD_FAILURE() << instance.error();
    return nullptr;
  }
  p->instance_ = *instance;
  auto adapter = p->instance_->request_adapter({});
  if (!adapter) {
    ADD_FAILURE() << adapter.error();
    return nullptr;
  }
  gpu::DeviceDescriptor dd;
  dd.label = "probe";
  dd.required_features = (*adapter)->features() & gpu::Features(gpu::Feature::DualSourceBlending);
  auto device = (*adapter)->request_device(dd);
  if (!device) {
    ADD_FAILURE() << device.error();
    return nullptr;
  }
  p->device_ = *device;
  p->queue_ = p->device_->queue();
  auto* self = p.get();
  p->device_->set_uncaptured_error_handler([self](const gpu::Error& e) { self->errors_.push_back(e); });

  const auto both = gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT;
  const veda::render::shaders::Program* programs[2] = {&veda::render::shaders::uber(),
                                                       &veda::render::shaders::voduvoze()};
  for (int k = 0; k < 2; ++k) {
    gpu::BindGroupLayoutDescriptor ld;
    ld.label = "probe";
    for (std::uint32_t b = 0; b < (k == 0 ? 4u : 5u); ++b) {
      gpu::BindGroupLayoutEntry e;
      e.binding = b;
      const bool uniform = b == 0 || b == 3;
      e.visibility = uniform ? both : gpu::shader_stage::FRAGMENT;
      e.type = uniform ? gpu::BindingType::UniformBuffer : gpu::BindingType::Texture;
      e.sample_type = b == 4 ? gpu::TextureSampleType::Uint : gpu::TextureSampleType::UnfilterableFloat;
      ld.entries.push_back(e);
    }
    p->layouts_[k] = p->device_->create_bind_group_layout(ld);
    gpu::PipelineLayoutDescriptor pl;
    pl.label = "probe";
    pl.bind_group_layouts = {p->layouts_[k]};
    p->pipeline_layouts_[k] = p->device_->create_pipeline_layout(pl);
    auto d = probe_descriptor(p->pipeline_layouts_[k], *p->device_, *programs[k], gpu::TextureFormat::Rgba32Float);
    p->pipelines_[k] = p->device_->create_render_pipeline(d);
    EXPECT_TRUE(p->pipelines_[k]->is_valid()) << programs[k]->name;
  }
  for (std::size_t i = 0; i < std::size(p->pinned_); ++i) {
    const auto& program = veda::render::shaders::pinned(i);
    p->pinned_[i] = p->device_->create_render_pipeline(
        probe_descriptor(p->pipeline_layouts_[0], *p->device_, program, gpu::TextureFormat::Rgba32Float));
    EXPECT_TRUE(p->pinned_[i]->is_valid()) << program.name;
  }
  return p;
}

Probe::~Probe() {
  if (device_) {
    (void)device_->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
    device_->set_uncaptured_error_handler(nullptr);
  }
  for (const auto& e : errors_) ADD_FAILURE() << "uncaptured: " << e.message;
  if (instance_)
    for (const auto& m : gpu::vulkan::take_validation_messages(*instance_)) ADD_FAILURE() << "validation: " << m;
}

std::shared_ptr<gpu::Texture> Probe::texture(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format,
                                             std::span<const std::uint8_t> bytes) {
  gpu::TextureDescriptor d;
  d.label = "probe texture";
  d.width = width;
  d.height = height;
  d.format = format;
  d.usage = gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::COPY_DST | gpu::texture_usage::COPY_SRC |
            gpu::texture_usage::RENDER_ATTACHMENT;
  auto t = device_->create_texture(d);
  if (!bytes.empty()) {
    const auto texel = *gpu::block_copy_size(format);
    queue_->write_texture({.texture = t}, std::as_bytes(bytes), {.offset = 0, .bytes_per_row = width * texel},
                          {width, height, 1});
  }
  return t;
}

void Probe::submit(const std::shared_ptr<gpu::CommandEncoder>& encoder) { queue_->submit({encoder->finish()}); }

void Probe::clear(const std::shared_ptr<gpu::TextureView>& view, gpu::Color colour) {
  auto encoder = device_->create_command_encoder({});
  gpu::RenderPassDescriptor rp;
  rp.color_attachments.push_back({.view = view, .load = gpu::LoadOp::Clear, .clear_value = colour});
  encoder->begin_render_pass(rp)->end();
  submit(encoder);
}

std::vector<std::uint8_t> Probe::read(const std::shared_ptr<gpu::Texture>& texture) {
  const auto texel = *gpu::block_copy_size(texture->format());
  const std::uint32_t row = texture->width() * texel;
  const std::uint32_t pitch = probe_bytes_per_row(row);
  auto staging = device_->create_buffer({.label = "probe readback",
                                         .size = std::uint64_t(pitch) * texture->height(),
                                         .usage = gpu::buffer_usage::MAP_READ | gpu::buffer_usage::COPY_DST,
                                         .mapped_at_creation = false});
  auto encoder = device_->create_command_encoder({});
  encoder->copy_texture_to_buffer({.texture = texture}, {.buffer = staging, .bytes_per_row = pitch},
                                  {texture->width(), texture->height(), 1});
  submit(encoder);
  bool mapped = false;
  staging->map_async(gpu::MapMode::Read, 0, 0, [&](const gpu::CallbackResult& r) { mapped = r.ok(); });
  (void)device_->poll({.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
  EXPECT_TRUE(mapped);
  std::vector<std::uint8_t> out;
  if (!mapped) return out;
  const auto bytes = staging->get_mapped_range(0, 0);
  for (std::uint32_t y = 0; y < texture->height(); ++y) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data()) + std::size_t(y) * pitch;
    out.insert(out.end(), from, from + row);
  }
  staging->unmap();
  return out;
}

std::vector<Pixel> Probe::draw(std::span<const Instance> list, const Frame& frame) {
  auto target = texture(frame.width, frame.height, gpu::TextureFormat::Rgba32Float);
  auto atlas = frame.atlas ? frame.atlas : texture(1, 1, gpu::TextureFormat::R8Unorm);
  auto images = frame.images ? frame.images : texture(1, 1, gpu::TextureFormat::Rgba8Unorm);
  const std::array<float, 8> globals{float(frame.width), float(frame.height), 0, 0,
                                     frame.flags[0],     frame.flags[1],      frame.flags[2], frame.flags[3]};
  auto uniform = device_->create_buffer({.label = "probe globals", .size = 32,
                                         .usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST,
                                         .mapped_at_creation = false});
  auto projection = device_->create_buffer({.label = "probe projection", .size = 16,
                                            .usage = gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST,
                                            .mapped_at_creation = false});
  queue_->write_buffer(*uniform, 0, std::as_bytes(std::span(globals)));
  queue_->write_buffer(*projection, 0, std::as_bytes(std::span(frame.projection)));
  std::shared_ptr<gpu::Buffer> instances;
  if (!list.empty()) {
    instances = device_->create_buffer({.label = "probe instances", .size = list.size_bytes(),
                                        .usage = gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST,
                                        .mapped_at_creation = false});
    queue_->write_buffer(*instances, 0, std::as_bytes(list));
  }
  const int k = frame.program == Program::Uber ? 0 : 1;
  gpu::BindGroupDescriptor g;
  g.label = "probe";
  g.layout = layouts_[k];
  g.entries.resize(k == 0 ? 4 : 5);
  g.entries[0].binding = 0;
  g.entries[0].buffer = uniform;
  g.entries[1].binding = 1;
  g.entries[1].texture_view = atlas->create_view({});
  g.entries[2].binding = 2;
  g.entries[2].texture_view = images->create_view({});
  g.entries[3].binding = 3;
  g.entries[3].buffer = projection;
  if (k == 1) {
    g.entries[4].binding = 4;
    g.entries[4].texture_view = (frame.outlines ? frame.outlines : texture(1, 1, gpu::TextureFormat::Rgba32Uint))
                                    ->create_view({});
  }
  auto group = device_->create_bind_group(g);

  auto encoder = device_->create_command_encoder({});
  gpu::RenderPassDescriptor rp;
  rp.label = "probe";
  rp.color_attachments.push_back(
      {.view = target->create_view({}), .load = gpu::LoadOp::Clear, .clear_value = frame.clear});
  auto pass = encoder->begin_render_pass(rp);
  if (instances) {
    pass->set_pipeline(k == 0 && frame.pinned >= 0 ? pinned_[frame.pinned] : pipelines_[k]);
    pass->set_bind_group(0, group);
    pass->set_vertex_buffer(0, instances);
    pass->draw(4, static_cast<std::uint32_t>(list.size()));
  }
  pass->end();
  submit(encoder);
  const auto bytes = read(target);
  std::vector<Pixel> out(std::size_t(frame.width) * frame.height);
  if (bytes.size() == out.size() * sizeof(Pixel)) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

}  // namespace veda_gpu_probe
