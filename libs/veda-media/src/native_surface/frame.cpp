#include <veda_media/native_surface/frame.hpp>

#include <gpu/device.hpp>

namespace veda_media::native_surface::pipeline::frame {

std::shared_ptr<gpu::Texture> upload(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                     std::uint32_t height, gpu::TextureFormat format,
                                     std::span<const std::byte> bytes) {
  gpu::TextureDescriptor d;
  d.label = "video plane";
  d.width = width;
  d.height = height;
  d.format = format;
  d.usage = gpu::texture_usage::COPY_DST | gpu::texture_usage::TEXTURE_BINDING;
  auto texture = device.create_texture(d);
  const std::uint32_t texel = format == gpu::TextureFormat::R8Unorm ? 1 : format == gpu::TextureFormat::Rg8Unorm ? 2 : 4;
  gpu::TextureDataLayout layout;
  layout.bytes_per_row = width * texel;
  layout.rows_per_image = height;
  queue.write_texture({texture, 0, {}}, bytes, layout, {width, height, 1});
  return texture;
}

std::shared_ptr<gpu::BindGroup> bind_group(gpu::Device& device, const std::shared_ptr<gpu::BindGroupLayout>& layout,
                                           const std::shared_ptr<gpu::Sampler>& sampler,
                                           const std::shared_ptr<gpu::Buffer>& uniform,
                                           const std::shared_ptr<gpu::Texture>& plane0,
                                           const std::shared_ptr<gpu::Texture>& plane1) {
  gpu::BindGroupDescriptor d;
  d.label = "video frame";
  d.layout = layout;
  d.entries.resize(4);
  for (std::uint32_t i = 0; i < 4; ++i) d.entries[i].binding = i;
  d.entries[0].buffer = uniform;
  d.entries[1].texture_view = plane0->create_view({});
  d.entries[2].texture_view = plane1->create_view({});
  d.entries[3].sampler = sampler;
  return device.create_bind_group(d);
}

}  // namespace veda_media::native_surface::pipeline::frame
