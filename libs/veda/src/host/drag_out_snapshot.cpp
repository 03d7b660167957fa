#include <veda/host/drag_out/snapshot.hpp>

#include <veda/host/drag_out/session.hpp>
#include <veda/render/device.hpp>
#include <veda/render/renderer.hpp>
#include <veda_staging/buffer.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace veda::drag_out {

std::optional<DragImage> snapshot(gpu::Device& device, gpu::Queue& queue, render::Renderer& renderer,
                                  gpu::TextureFormat format, std::uint32_t width, std::uint32_t height,
                                  gpu::Color clear, std::array<float, 4> rect, float scale) {
  using F = gpu::TextureFormat;
  const bool bgra = format == F::Bgra8Unorm || format == F::Bgra8UnormSrgb;
  const bool srgb = format == F::Rgba8UnormSrgb || format == F::Bgra8UnormSrgb;
  if (!bgra && format != F::Rgba8Unorm && format != F::Rgba8UnormSrgb) return std::nullopt;
  const auto region = snapshot_region(rect, scale, width, height);
  if (!region) return std::nullopt;
  const auto [left, top, right, bottom] = *region;

  gpu::TextureDescriptor td;
  td.label = "drag image";
  td.width = width;
  td.height = height;
  td.format = format;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  const auto texture = device.create_texture(td);
  if (!texture) return std::nullopt;
  veda_staging::buffer::Readback readback(device, "drag image readback", right - left, bottom - top, 4);
  auto encoder = device.create_command_encoder({"drag image"});
  renderer.draw_load(encoder, texture->create_view({}), gpu::LoadOp::Clear, clear, std::nullopt);
  renderer.submit(queue, std::move(encoder));
  // The read-back goes in a submission of its own, waited for alone.
  auto copy = device.create_command_encoder({"drag image readback"});
  readback.copy_from_origin(*copy, texture, {left, top, 0});
  if (!veda_staging::buffer::submit_and_map_read(device, queue, *copy, readback.buffer(), 0)) return std::nullopt;
  const auto bytes = readback.try_take_mapped();
  if (!bytes) return std::nullopt;

  std::vector<std::uint8_t> rgba(bytes->size());
  for (std::size_t i = 0; i < bytes->size(); ++i) rgba[i] = std::to_integer<std::uint8_t>((*bytes)[i]);
  if (bgra)
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  unpremultiply(rgba, srgb);
  auto png = encode_png(right - left, bottom - top, rgba);
  if (!png) return std::nullopt;
  DragImage image;
  image.png = std::move(*png);
  image.size = std::pair<float, float>{static_cast<float>(right - left) / scale, static_cast<float>(bottom - top) / scale};
  image.placement = {DragImagePlacement::Kind::At, static_cast<float>(left) / scale, static_cast<float>(top) / scale};
  return image;
}

std::optional<DragImage> picture_for(const DragOutStart& start, const render::Gpu* gpu, render::Renderer* renderer,
                                     const gpu::SurfaceConfiguration& config, std::array<float, 4> clear, float scale) {
  if (start.item.image || !gpu || !renderer || gpu->is_lost() || !gpu->device || !gpu->queue) return std::nullopt;
  return snapshot(*gpu->device, *gpu->queue, *renderer, config.format, config.width, config.height,
                  gpu::Color{clear[0], clear[1], clear[2], clear[3]}, start.visible, scale);
}

}  // namespace veda::drag_out
