#include <veda_gpu/backend.hpp>
#include <veda_gpu/metal/compute.hpp>
#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/query.hpp>
#include <veda_gpu/metal/store.hpp>
#include <veda_gpu/metal/submit.hpp>
#include <veda_gpu/metal/surface.hpp>

#include <base/panic.hpp>
#include <veda_staging/staging.hpp>

#include <fmt/format.h>

#include <cctype>

namespace veda_gpu::metal {

namespace {

// The major number of a version text: up to its first ".", trimmed, decimal, one "+" allowed.
std::optional<std::uint32_t> major_of(std::string_view text) {
  text = text.substr(0, text.find('.'));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Version bytes are UTF-8 with replacement; anything not ASCII fails the number parse anyway.
std::string without_terminator(const std::string& bytes) {
  if (!bytes.empty() && bytes.back() == '\0') return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

gpu::TextureFormatFeatures format_features(gpu::TextureFormat format) {
  if (!pixel_format_of(format)) return {};
  using F = gpu::TextureFormat;
  gpu::TextureFormatFeatures f;
  f.allowed_usages = gpu::texture_usage::COPY_SRC | gpu::texture_usage::COPY_DST |
                     gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::STORAGE_BINDING |
                     gpu::texture_usage::RENDER_ATTACHMENT;
  switch (format) {
    case F::R8Unorm: case F::R8Snorm: case F::R16Float: case F::Rg8Unorm: case F::Rg8Snorm:
    case F::R32Float: case F::Rg16Float: case F::Rgba8Unorm: case F::Rgba8UnormSrgb:
    case F::Rgba8Snorm: case F::Bgra8Unorm: case F::Bgra8UnormSrgb: case F::Rgb10a2Unorm:
    case F::Rg11b10Ufloat: case F::Rg32Float: case F::Rgba16Float: case F::Rgba32Float:
      f.filterable = f.blendable = true;
      break;
    default: break;
  }
  return f;
}

}  // namespace

Msl msl_for(const std::optional<std::string>& product_version) {
  const auto major = product_version ? major_of(without_terminator(*product_version)) : std::nullopt;
  if (major && *major >= 26) return {4, 0, 0x40000};
  if (major == 15u) return {3, 2, 0x30002};
  if (major == 14u) return {3, 1, 0x30001};
  return {3, 0, 0x30000};
}

Shared::Shared(std::shared_ptr<mtl::Device> metal_device)
    : device(std::move(metal_device)),
      buffers(std::make_shared<std::atomic<std::int64_t>>(0)),
      bind_groups(std::make_shared<std::atomic<std::int64_t>>(0)),
      textures(std::make_shared<std::atomic<std::int64_t>>(0)) {
  queue = device->new_command_queue();
  if (!queue) expected_object("a Metal command queue");
  event = device->new_shared_event();
  if (!event) expected_object("a Metal shared event");
  msl = msl_for(mtl::os_product_version());
}

const std::shared_ptr<BufferRaw>& Shared::zeros() {
  std::call_once(zeros_once_, [this] { zeros_ = BufferRaw::make(*this, ZERO_BUFFER_SIZE); });
  return zeros_;
}

// ---- device ----

MetalDevice::MetalDevice(std::shared_ptr<mtl::Device> device, const gpu::DeviceDescriptor& descriptor)
    : shared_(std::make_shared<Shared>(std::move(device))),
      queue_(std::make_shared<MetalQueue>(shared_)),
      features_(descriptor.required_features),
      limits_(descriptor.required_limits) {}

gpu::AdapterInfo MetalDevice::adapter_info() const { return info(*shared_->device); }
std::shared_ptr<gpu::Queue> MetalDevice::queue() { return queue_; }

std::shared_ptr<gpu::Buffer> MetalDevice::create_buffer(const gpu::BufferDescriptor& descriptor) {
  return std::make_shared<MetalBuffer>(shared_, descriptor);
}

std::shared_ptr<gpu::Texture> MetalDevice::create_texture(const gpu::TextureDescriptor& descriptor) {
  auto texture = MetalTexture::make(*shared_, descriptor);
  const auto& zeros = shared_->zeros();
  auto raw = texture->raw();
  // New storage is undefined on a GPU: every texture starts as zero bytes, cleared ahead of
  // any submitted work by the upload batch.
  shared_->upload([&](mtl::BlitEncoder& blit) { zero_texture(blit, zeros->raw, *raw); }, raw, zeros);
  return texture;
}

std::shared_ptr<gpu::Sampler> MetalDevice::create_sampler(const gpu::SamplerDescriptor& descriptor) {
  return std::make_shared<MetalSampler>(*shared_->device, descriptor);
}

std::shared_ptr<gpu::QuerySet> MetalDevice::create_query_set(const gpu::QuerySetDescriptor& descriptor) {
  return std::make_shared<QuerySet>(*shared_->device, descriptor);
}

std::shared_ptr<gpu::BindGroupLayout> MetalDevice::create_bind_group_layout(const gpu::BindGroupLayoutDescriptor& d) {
  return std::make_shared<BindGroupLayout>(d.entries);
}
std::shared_ptr<gpu::BindGroup> MetalDevice::create_bind_group(const gpu::BindGroupDescriptor& d) {
  return std::make_shared<BindGroup>(d, shared_->bind_groups);
}
std::shared_ptr<gpu::PipelineLayout> MetalDevice::create_pipeline_layout(const gpu::PipelineLayoutDescriptor& d) {
  std::vector<std::shared_ptr<const BindGroupLayout>> groups;
  for (const auto& g : d.bind_group_layouts) {
    if (!g) {
      groups.push_back(nullptr);
      continue;
    }
    auto native = std::dynamic_pointer_cast<const BindGroupLayout>(g);
    if (!native) expected_object("a Metal bind group layout");
    groups.push_back(std::move(native));
  }
  return std::make_shared<PipelineLayout>(PipelineLayout::from_groups(groups, d.immediate_size));
}
std::shared_ptr<gpu::ShaderModule> MetalDevice::create_shader_module(const gpu::ShaderModuleDescriptor& d) {
  return std::make_shared<ShaderModule>(*shared_, d);
}
std::shared_ptr<gpu::RenderPipeline> MetalDevice::create_render_pipeline(const gpu::RenderPipelineDescriptor& d) {
  return std::make_shared<RenderPipeline>(pipeline::create(*shared_, d), d.label.empty() ? "pipeline" : d.label);
}
std::shared_ptr<gpu::ComputePipeline> MetalDevice::create_compute_pipeline(const gpu::ComputePipelineDescriptor& d) {
  return std::make_shared<ComputePipeline>(compute::create(*shared_, d), d.label.empty() ? "compute pipeline" : d.label);
}

std::shared_ptr<gpu::CommandEncoder> MetalDevice::create_command_encoder(const gpu::CommandEncoderDescriptor&) {
  return std::make_shared<MetalEncoder>(shared_);
}

gpu::ErrorScopePop MetalDevice::pop_error_scope() { return gpu::ErrorScopePop(shared_from_this(), std::nullopt); }

std::expected<gpu::PollStatus, gpu::PollError> MetalDevice::poll(const gpu::PollType& type) {
  auto polled = shared_->poll(type);
  if (!polled) return std::unexpected(polled.error().kind);
  return *polled;
}

// ---- adapter ----

gpu::AdapterInfo MetalAdapter::info() const { return metal::info(*device_); }

gpu::Features MetalAdapter::features() const {
  gpu::Features f = gpu::Feature::Immediates;
  if (device_->supports_counter_sampling(0)) f = f | gpu::Feature::TimestampQuery;
  return f;
}

gpu::Limits MetalAdapter::limits() const { return adapter_limits(); }

gpu::TextureFormatFeatures MetalAdapter::texture_format_features(gpu::TextureFormat format) const {
  return format_features(format);
}

std::expected<std::shared_ptr<gpu::Device>, std::string> MetalAdapter::request_device(
    const gpu::DeviceDescriptor& descriptor) {
  return std::make_shared<MetalDevice>(device_, descriptor);
}

gpu::Limits adapter_limits() {
  gpu::Limits l;
  l.max_texture_dimension_1d = 16384;
  l.max_texture_dimension_2d = 16384;
  l.max_texture_dimension_3d = 2048;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage = 8;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_uniform_buffer_binding_size = 65536;
  l.max_storage_buffer_binding_size = 134217728;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 1073741824;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  // Render passes bind at most four colour attachments.
  l.max_color_attachments = 4;
  l.max_compute_workgroup_storage_size = 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_compute_workgroups_per_dimension = 65535;
  l.max_immediate_size = 4096;
  return l;
}

gpu::AdapterInfo info(const mtl::Device& device) {
  gpu::AdapterInfo i;
  i.name = device.name();
  i.device_type = device.has_unified_memory() ? gpu::DeviceType::IntegratedGpu : gpu::DeviceType::DiscreteGpu;
  i.driver = "veda metal";
  i.backend = gpu::Backend::Metal;
  return i;
}

// ---- instance ----

std::expected<std::shared_ptr<gpu::Adapter>, std::string> MetalInstance::request_adapter(
    const gpu::RequestAdapterOptions& options) {
  auto devices = mtl::copy_all_devices();
  if (devices.empty()) base::panic("Veda's Metal backend needs a Metal device");
  const bool unified = options.power_preference != gpu::PowerPreference::HighPerformance;
  for (auto& device : devices)
    if (device->has_unified_memory() == unified) return std::make_shared<MetalAdapter>(device);
  return std::make_shared<MetalAdapter>(devices.front());
}

std::vector<std::shared_ptr<gpu::Adapter>> MetalInstance::enumerate_adapters() {
  std::vector<std::shared_ptr<gpu::Adapter>> adapters;
  for (auto& device : mtl::copy_all_devices()) adapters.push_back(std::make_shared<MetalAdapter>(device));
  return adapters;
}

std::expected<std::shared_ptr<gpu::Surface>, std::string> MetalInstance::create_surface(
    const gpu::SurfaceTarget& target) {
  return surface::create(target);
}

std::shared_ptr<gpu::Instance> instance() {
  veda_staging::set_direct(&write_in_place);
  return std::make_shared<MetalInstance>();
}

bool write_in_place(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> bytes) {
  auto* native = dynamic_cast<MetalBuffer*>(&buffer);
  if (!native) return false;
  return native->store()->write_ahead(*native->shared(), offset, bytes);
}

std::shared_ptr<gpu::Texture> texture_from_raw(std::shared_ptr<mtl::Texture> texture,
                                               const gpu::TextureDescriptor& descriptor, Handle owner) {
  auto raw = std::make_shared<TextureRaw>();
  raw->raw = std::move(texture);
  raw->format = descriptor.format;
  raw->dimension = descriptor.dimension;
  raw->layers = descriptor.dimension == gpu::TextureDimension::D3 ? 1 : std::max<std::uint32_t>(descriptor.depth_or_array_layers, 1);
  raw->mips = std::max<std::uint32_t>(descriptor.mip_level_count, 1);
  raw->owner = std::move(owner);
  return std::make_shared<MetalTexture>(std::move(raw), descriptor);
}

// A text module is always ready; a metallib when it holds every entry. False for other backends.
bool module_ready(const gpu::ShaderModule& module) {
  auto* native = dynamic_cast<const ShaderModule*>(&module);
  return native && native->ready();
}

std::shared_ptr<mtl::Device> metal_device(const gpu::Device& device) {
  auto* native = dynamic_cast<const MetalDevice*>(&device);
  return native ? native->shared()->device : nullptr;
}

std::shared_ptr<mtl::Layer> layer(const gpu::Surface& surface) {
  auto* native = dynamic_cast<const MetalSurface*>(&surface);
  return native ? native->layer() : nullptr;
}

std::expected<gpu::PollStatus, WaitError> wait(gpu::Device& device, const gpu::PollType& type) {
  auto* native = dynamic_cast<MetalDevice*>(&device);
  if (!native) expected_object("a Metal device");
  gpu::PollType waiting = type;
  waiting.wait = true;
  return native->shared()->poll(waiting);
}

// ---- query sets ----

QuerySet::QuerySet(mtl::Device& device, const gpu::QuerySetDescriptor& descriptor)
    : raw_(std::make_shared<QueryRaw>()), label_(descriptor.label), count_(descriptor.count) {
  mtl::CounterSampleBufferDescriptor d;
  d.storage_mode = mtl::StorageMode::Shared;
  d.sample_count = std::max<std::uint32_t>(descriptor.count, 1);
  d.label = descriptor.label;
  auto sets = device.counter_sets();
  if (!sets) expected_object("Metal counter sets");
  for (auto& set : *sets)
    if (set->name() == "timestamp") {
      d.counter_set = set;
      break;
    }
  if (!d.counter_set) expected_object("a Metal timestamp counter set");
  std::string error;
  raw_->raw = device.new_counter_sample_buffer(d, &error);
  if (!raw_->raw) base::panic(fmt::format("a Metal counter sample buffer: {}", error));
}

}  // namespace veda_gpu::metal
