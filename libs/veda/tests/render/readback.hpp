#pragma once
// The end of every pixel test's frame: submit the encoder with a copy of the target, wait
// for it, and hand back the pixels as an RGBA image.

#include <base/testing/golden.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <veda/render/renderer.hpp>
#include <veda_staging/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace render_test {

inline test_golden::Image submit_and_read(gpu::Device& device, gpu::Queue& queue, veda::render::Renderer& renderer,
                                          std::shared_ptr<gpu::CommandEncoder> encoder,
                                          const std::shared_ptr<gpu::Texture>& target, std::uint32_t width,
                                          std::uint32_t height, std::string label) {
  veda_staging::buffer::Readback readback(device, std::move(label), width, height, 4);
  readback.copy_from_origin(*encoder, target, {});
  renderer.submit(queue, std::move(encoder));
  readback.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  device.poll({true, std::nullopt});
  auto bytes = readback.try_take_mapped();
  test_golden::Image out{width, height, 4, {}};
  if (!bytes) return out;
  out.pixels.resize(bytes->size());
  for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) {  // BGRA to RGBA
    out.pixels[i] = std::to_integer<std::uint8_t>((*bytes)[i + 2]);
    out.pixels[i + 1] = std::to_integer<std::uint8_t>((*bytes)[i + 1]);
    out.pixels[i + 2] = std::to_integer<std::uint8_t>((*bytes)[i]);
    out.pixels[i + 3] = std::to_integer<std::uint8_t>((*bytes)[i + 3]);
  }
  return out;
}

}  // namespace render_test
