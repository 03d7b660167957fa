#include <veda_gpu/metal/device.hpp>
#include <veda_gpu/metal/resource.hpp>
#include <veda_gpu/metal/store.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace veda_gpu::metal {

std::string refusal(std::string_view feature) {
  return fmt::format(
      "Veda's Metal backend doesn't support {}; draw with {} instead: App::gpu_backend with "
      "GpuBackend::Stock, or VEDA_GPU_BACKEND={}",
      feature, gpu::STOCK_PATH_NAME, gpu::STOCK_PATH_NAME);
}

void refuse(std::string_view feature) { base::panic(refusal(feature)); }
void expected_object(std::string_view phrase) { base::panic(phrase); }

// ---- raw buffers and textures ----

BufferRaw::BufferRaw(std::shared_ptr<mtl::Buffer> buffer, Live counter, std::uint64_t bytes)
    : raw(std::move(buffer)), contents(raw->contents()), live(std::move(counter)), size(bytes) {
  live->fetch_add(1, std::memory_order_relaxed);
}

BufferRaw::~BufferRaw() { live->fetch_sub(1, std::memory_order_relaxed); }

std::shared_ptr<BufferRaw> BufferRaw::make(Shared& shared, std::uint64_t size) {
  auto buffer = shared.device->new_buffer(std::max<std::uint64_t>(size, 4), 0);
  if (!buffer) expected_object("a Metal buffer");
  return std::make_shared<BufferRaw>(std::move(buffer), shared.buffers, size);
}

std::shared_ptr<BufferRaw> BufferRaw::with_bytes(Shared& shared, std::span<const std::byte> bytes) {
  auto buffer = shared.device->new_buffer_with_bytes(bytes, 0);
  if (!buffer) expected_object("a Metal buffer");
  return std::make_shared<BufferRaw>(std::move(buffer), shared.buffers, bytes.size());
}

TextureRaw::~TextureRaw() {
  if (live) live->fetch_sub(1, std::memory_order_relaxed);
}

// ---- formats ----

std::optional<mtl::PixelFormat> pixel_format_of(gpu::TextureFormat format) {
  using F = gpu::TextureFormat;
  switch (format) {
    case F::R8Unorm: return 10;
    case F::R8Snorm: return 12;
    case F::R8Uint: return 13;
    case F::R8Sint: return 14;
    case F::R16Uint: return 23;
    case F::R16Sint: return 24;
    case F::R16Float: return 25;
    case F::Rg8Unorm: return 30;
    case F::Rg8Snorm: return 32;
    case F::Rg8Uint: return 33;
    case F::R32Uint: return 53;
    case F::R32Sint: return 54;
    case F::R32Float: return 55;
    case F::Rg16Uint: return 63;
    case F::Rg16Float: return 65;
    case F::Rgba8Unorm: return 70;
    case F::Rgba8UnormSrgb: return 71;
    case F::Rgba8Snorm: return 72;
    case F::Rgba8Uint: return 73;
    case F::Bgra8Unorm: return 80;
    case F::Bgra8UnormSrgb: return 81;
    case F::Rgb10a2Unorm: return 90;
    case F::Rg11b10Ufloat: return 92;
    case F::Rg32Uint: return 103;
    case F::Rg32Float: return 105;
    case F::Rgba16Uint: return 113;
    case F::Rgba16Float: return 115;
    case F::Rgba32Uint: return 123;
    case F::Rgba32Float: return 125;
    default: return std::nullopt;
  }
}

mtl::PixelFormat pixel_format(gpu::TextureFormat format) {
  if (auto mapped = pixel_format_of(format)) return *mapped;
  refuse(fmt::format("texture format {}", gpu::format_name(format)));
}

// ---- buffers ----

MetalBuffer::MetalBuffer(std::shared_ptr<Shared> shared, const gpu::BufferDescriptor& descriptor)
    : store_(std::make_shared<Store>(BufferRaw::make(*shared, descriptor.size))),
      shared_(std::move(shared)),
      label_(descriptor.label),
      size_(descriptor.size),
      usage_(descriptor.usage) {}

void MetalBuffer::map_async(gpu::MapMode, std::uint64_t, std::uint64_t, gpu::Callback callback) {
  shared_->after(std::move(callback), true);
}

std::span<std::byte> MetalBuffer::get_mapped_range(std::uint64_t offset, std::uint64_t size) {
  // A swap would free the storage the range points into, so a mapped buffer keeps its storage.
  auto raw = store_->pin();
  const std::uint64_t end = size == 0 && offset <= raw->size ? raw->size : offset + size;
  if (end < offset || end > raw->size) base::panic("a mapped range past the end of a buffer");
  return {raw->contents + offset, static_cast<std::size_t>(end - offset)};
}

// ---- textures ----

namespace {

std::uint32_t max_side(gpu::TextureDimension dimension) {
  const auto limits = adapter_limits();
  switch (dimension) {
    case gpu::TextureDimension::D1: return limits.max_texture_dimension_1d;
    case gpu::TextureDimension::D2: return limits.max_texture_dimension_2d;
    case gpu::TextureDimension::D3: return limits.max_texture_dimension_3d;
  }
  return limits.max_texture_dimension_2d;
}

mtl::TextureType view_type(gpu::TextureDimension dimension, std::uint32_t layers) {
  switch (dimension) {
    case gpu::TextureDimension::D1: return mtl::TextureType::Type1D;
    case gpu::TextureDimension::D3: return mtl::TextureType::Type3D;
    case gpu::TextureDimension::D2: break;
  }
  return layers > 1 ? mtl::TextureType::Type2DArray : mtl::TextureType::Type2D;
}

}  // namespace

mtl::TextureDescriptor texture_descriptor(const gpu::TextureDescriptor& d) {
  const auto layers = std::max<std::uint32_t>(d.depth_or_array_layers, 1);
  if (d.dimension == gpu::TextureDimension::D1 && layers > 1)
    base::panic(fmt::format("a 1D texture has one layer, not {}", layers));
  const auto side = max_side(d.dimension);
  const auto depth = d.dimension == gpu::TextureDimension::D3 ? d.depth_or_array_layers : 1;
  // Wider rows than the limit would also read past the zero buffer when the texture is cleared.
  if (d.width > side || d.height > side || depth > side)
    base::panic(fmt::format("a texture of {}x{}x{} exceeds the side limit {}", d.width, d.height,
                            d.depth_or_array_layers, side));
  if (d.dimension != gpu::TextureDimension::D3 && layers > adapter_limits().max_texture_array_layers)
    base::panic(fmt::format("a texture of {} layers exceeds the limit {}", layers,
                            adapter_limits().max_texture_array_layers));
  mtl::TextureDescriptor m;
  m.texture_type = view_type(d.dimension, layers);
  m.pixel_format = pixel_format(d.format);
  m.width = std::max<std::uint32_t>(d.width, 1);
  m.height = std::max<std::uint32_t>(d.height, 1);
  m.depth = d.dimension == gpu::TextureDimension::D3 ? layers : 1;
  m.array_length = d.dimension == gpu::TextureDimension::D3 ? 1 : layers;
  m.mipmap_level_count = std::max<std::uint32_t>(d.mip_level_count, 1);
  m.usage = 0;
  if (d.usage & (gpu::texture_usage::TEXTURE_BINDING | gpu::texture_usage::STORAGE_BINDING))
    m.usage |= mtl::usage::SHADER_READ;
  if (d.usage & gpu::texture_usage::STORAGE_BINDING) m.usage |= mtl::usage::SHADER_WRITE;
  if (d.usage & gpu::texture_usage::RENDER_ATTACHMENT) m.usage |= mtl::usage::RENDER_TARGET;
  if (std::ranges::any_of(d.view_formats, [&](auto f) { return f != d.format; }))
    m.usage |= mtl::usage::PIXEL_FORMAT_VIEW;
  m.storage_mode = mtl::StorageMode::Private;
  return m;
}

std::shared_ptr<MetalTexture> MetalTexture::make(Shared& shared, const gpu::TextureDescriptor& d) {
  const auto m = texture_descriptor(d);
  auto texture = shared.device->new_texture(m);
  if (!texture) expected_object("a Metal texture");
  auto raw = std::make_shared<TextureRaw>();
  raw->raw = std::move(texture);
  raw->format = d.format;
  raw->dimension = d.dimension;
  raw->layers = d.dimension == gpu::TextureDimension::D3 ? 1 : std::max<std::uint32_t>(d.depth_or_array_layers, 1);
  raw->mips = std::max<std::uint32_t>(d.mip_level_count, 1);
  raw->live = shared.textures;
  raw->live->fetch_add(1, std::memory_order_relaxed);
  return std::make_shared<MetalTexture>(std::move(raw), d);
}

std::shared_ptr<gpu::TextureView> MetalTexture::create_view(const gpu::TextureViewDescriptor& d) {
  const auto format = d.format.value_or(raw_->format);
  const auto type = view_type(raw_->dimension, raw_->layers);
  if (d.base_mip_level >= raw_->mips)
    base::panic(fmt::format("a view from mip level {} of a texture with {} levels", d.base_mip_level, raw_->mips));
  const auto mips = d.mip_level_count.value_or(raw_->mips - d.base_mip_level);
  if (mips == 0 || mips > raw_->mips - d.base_mip_level)
    base::panic(fmt::format("a view of {} mip levels from level {} of a texture with {}", mips,
                            d.base_mip_level, raw_->mips));
  auto view = std::make_shared<ViewRaw>();
  view->owner = raw_->owner;
  view->drawable = raw_->drawable;
  if (format == raw_->format && d.base_mip_level == 0 && mips == raw_->mips) {
    view->raw = raw_->raw;
  } else {
    view->raw = raw_->raw->new_texture_view(pixel_format(format), type, {d.base_mip_level, mips},
                                            {0, raw_->layers});
    if (!view->raw) expected_object("a Metal texture view");
  }
  return std::make_shared<MetalView>(std::move(view), weak_from_this(), format, d.label);
}

// ---- samplers ----

mtl::SamplerDescriptor sampler_descriptor(const gpu::SamplerDescriptor& d) {
  auto address = [](gpu::AddressMode mode) {
    switch (mode) {
      case gpu::AddressMode::ClampToEdge: return mtl::AddressMode::ClampToEdge;
      case gpu::AddressMode::Repeat: return mtl::AddressMode::Repeat;
      case gpu::AddressMode::MirrorRepeat: return mtl::AddressMode::MirrorRepeat;
    }
    return mtl::AddressMode::ClampToEdge;
  };
  auto filter = [](gpu::FilterMode mode) {
    return mode == gpu::FilterMode::Linear ? mtl::MinMagFilter::Linear : mtl::MinMagFilter::Nearest;
  };
  mtl::SamplerDescriptor m;
  m.s = address(d.address_mode_u);
  m.t = address(d.address_mode_v);
  m.r = mtl::AddressMode::ClampToEdge;
  m.min = filter(d.min_filter);
  m.mag = filter(d.mag_filter);
  m.mip = d.mipmap_filter == gpu::FilterMode::Linear ? mtl::MipFilter::Linear : mtl::MipFilter::Nearest;
  m.lod_min = d.lod_min_clamp;
  m.lod_max = d.lod_max_clamp;
  m.max_anisotropy = 1;
  if (d.compare) m.compare = static_cast<mtl::CompareFunction>(static_cast<std::uint32_t>(*d.compare));
  m.border = mtl::BorderColor::TransparentBlack;
  if (d.border_color == gpu::BorderColor::OpaqueBlack) m.border = mtl::BorderColor::OpaqueBlack;
  if (d.border_color == gpu::BorderColor::OpaqueWhite) m.border = mtl::BorderColor::OpaqueWhite;
  return m;
}

MetalSampler::MetalSampler(mtl::Device& device, const gpu::SamplerDescriptor& descriptor)
    : raw_(std::make_shared<SamplerRaw>()), label_(descriptor.label) {
  raw_->raw = device.new_sampler_state(sampler_descriptor(descriptor));
  if (!raw_->raw) expected_object("a Metal sampler");
}

}  // namespace veda_gpu::metal
