#pragma once
// Byte planes uploaded as textures, and the bind group a drawn surface draws with.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <gpu/records.hpp>

namespace gpu {
class Device;
class Queue;
class Texture;
class Buffer;
class BindGroup;
class BindGroupLayout;
class Sampler;
}  // namespace gpu

namespace veda_media::native_surface::pipeline::frame {

// A "video plane" texture holding the bytes (rows of width texels, no padding).
std::shared_ptr<gpu::Texture> upload(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                     std::uint32_t height, gpu::TextureFormat format,
                                     std::span<const std::byte> bytes);

// "video frame": the uniform block, both planes and the sampler.
std::shared_ptr<gpu::BindGroup> bind_group(gpu::Device& device,
                                           const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                           const std::shared_ptr<gpu::Sampler>& sampler,
                                           const std::shared_ptr<gpu::Buffer>& uniform,
                                           const std::shared_ptr<gpu::Texture>& plane0,
                                           const std::shared_ptr<gpu::Texture>& plane1);

}  // namespace veda_media::native_surface::pipeline::frame
