#pragma once
// The native backend's resources: buffers in shared storage (each behind its write-ahead
// store), textures in private storage, views and samplers, and the texture format table.
#include <gpu/device.hpp>
#include <gpu/records.hpp>
#include <platform/metal.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veda_gpu::metal {

namespace mtl = platform::metal;

struct Shared;
class Store;

// A count of live objects of one kind, shared by the device and every object of that kind.
using Live = std::shared_ptr<std::atomic<std::int64_t>>;
// Anything work must keep alive until its command buffer completes.
using Handle = std::shared_ptr<const void>;
using KeepList = std::vector<Handle>;

// The refusal of an unsupported feature, with the advice to draw with the stock path.
std::string refusal(std::string_view feature);
[[noreturn]] void refuse(std::string_view feature);
// Stops on a Metal object that could not be made, or a foreign object ("a Metal buffer").
[[noreturn]] void expected_object(std::string_view phrase);

// One Metal buffer in shared storage.
struct BufferRaw {
  std::shared_ptr<mtl::Buffer> raw;
  std::byte* contents = nullptr;
  Live live;
  std::uint64_t size = 0;  // as asked; the Metal buffer holds at least 4 bytes

  BufferRaw(std::shared_ptr<mtl::Buffer> raw, Live live, std::uint64_t size);
  ~BufferRaw();
  BufferRaw(const BufferRaw&) = delete;
  BufferRaw& operator=(const BufferRaw&) = delete;

  static std::shared_ptr<BufferRaw> make(Shared& shared, std::uint64_t size);
  static std::shared_ptr<BufferRaw> with_bytes(Shared& shared, std::span<const std::byte> bytes);
};

// One Metal texture in private storage.
struct TextureRaw {
  std::shared_ptr<mtl::Texture> raw;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  gpu::TextureDimension dimension = gpu::TextureDimension::D2;
  std::uint32_t layers = 1;
  std::uint32_t mips = 1;
  bool drawable = false;
  Handle owner;
  Live live;

  ~TextureRaw();
};

struct ViewRaw {
  std::shared_ptr<mtl::Texture> raw;
  Handle owner;
  bool drawable = false;
};

struct SamplerRaw {
  std::shared_ptr<mtl::SamplerState> raw;
};

// The Metal pixel format of a texture format; none for the formats the backend refuses.
std::optional<mtl::PixelFormat> pixel_format_of(gpu::TextureFormat format);
// The same, stopping with the texture-format refusal for the others.
mtl::PixelFormat pixel_format(gpu::TextureFormat format);

class MetalBuffer final : public gpu::Buffer {
 public:
  MetalBuffer(std::shared_ptr<Shared> shared, const gpu::BufferDescriptor& descriptor);
  const std::shared_ptr<Store>& store() const { return store_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  std::uint64_t size() const override { return size_; }
  std::uint32_t usage() const override { return usage_; }
  void map_async(gpu::MapMode mode, std::uint64_t offset, std::uint64_t size,
                 gpu::Callback callback) override;
  // Pins the buffer: its storage stays the same while the range is used.
  std::span<std::byte> get_mapped_range(std::uint64_t offset, std::uint64_t size) override;
  void unmap() override {}
  void destroy() override {}

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<Shared> shared_;
  std::string label_;
  std::uint64_t size_ = 0;
  std::uint32_t usage_ = 0;
};

class MetalTexture final : public gpu::Texture, public std::enable_shared_from_this<MetalTexture> {
 public:
  MetalTexture(std::shared_ptr<TextureRaw> raw, gpu::TextureDescriptor descriptor)
      : raw_(std::move(raw)), descriptor_(std::move(descriptor)) {}
  // A new texture on the device (not yet zeroed; the device does that).
  static std::shared_ptr<MetalTexture> make(Shared& shared, const gpu::TextureDescriptor& descriptor);
  const std::shared_ptr<TextureRaw>& raw() const { return raw_; }

  const std::string& label() const override { return descriptor_.label; }
  bool is_valid() const override { return true; }
  const gpu::TextureDescriptor& descriptor() const override { return descriptor_; }
  std::shared_ptr<gpu::TextureView> create_view(const gpu::TextureViewDescriptor& descriptor) override;
  void destroy() override {}

 private:
  std::shared_ptr<TextureRaw> raw_;
  gpu::TextureDescriptor descriptor_;
};

class MetalView final : public gpu::TextureView {
 public:
  MetalView(std::shared_ptr<ViewRaw> raw, std::weak_ptr<MetalTexture> texture,
            gpu::TextureFormat format, std::string label)
      : raw_(std::move(raw)), texture_(std::move(texture)), format_(format), label_(std::move(label)) {}
  const std::shared_ptr<ViewRaw>& raw() const { return raw_; }

  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  std::shared_ptr<gpu::Texture> texture() const override { return texture_.lock(); }
  gpu::TextureFormat format() const override { return format_; }

 private:
  std::shared_ptr<ViewRaw> raw_;
  std::weak_ptr<MetalTexture> texture_;  // a view keeps no texture alive
  gpu::TextureFormat format_;
  std::string label_;
};

class MetalSampler final : public gpu::Sampler {
 public:
  MetalSampler(mtl::Device& device, const gpu::SamplerDescriptor& descriptor);
  const std::shared_ptr<SamplerRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }

 private:
  std::shared_ptr<SamplerRaw> raw_;
  std::string label_;
};

// The Metal sampler descriptor a sampler descriptor asks for.
mtl::SamplerDescriptor sampler_descriptor(const gpu::SamplerDescriptor& descriptor);
// The Metal texture descriptor a texture descriptor asks for (may stop with a refusal).
mtl::TextureDescriptor texture_descriptor(const gpu::TextureDescriptor& descriptor);

}  // namespace veda_gpu::metal
