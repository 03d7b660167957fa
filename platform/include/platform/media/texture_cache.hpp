#pragma once
// The CoreVideo Metal texture cache: Metal textures over a pixel buffer's planes without a
// copy. Each made texture holds a retain of its buffer until it is released. On Linux it runs
// over the simulated Metal; every failure the framework handles can be injected.
#include <platform/metal.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::media {

class PixelBuffer;
struct TextureCache;
struct MetalTexture;  // a CoreVideo Metal texture

using Status = std::int32_t;
inline constexpr Status OK = 0;
// What a buffer without an IOSurface answers.
inline constexpr Status PIXEL_BUFFER_NOT_METAL_COMPATIBLE = -6684;

// Metal pixel formats of the planes.
inline constexpr platform::metal::PixelFormat PIXEL_FORMAT_R8_UNORM = 10;
inline constexpr platform::metal::PixelFormat PIXEL_FORMAT_RG8_UNORM = 30;

// A status and, when it is OK, the cache (which may still be null).
Status texture_cache_create(const std::shared_ptr<platform::metal::Device>& device, TextureCache** out);
void texture_cache_release(TextureCache* cache);
Status texture_cache_create_texture(TextureCache* cache, PixelBuffer* buffer,
                                    platform::metal::PixelFormat format, std::uint32_t width,
                                    std::uint32_t height, std::size_t plane, MetalTexture** out);
// The Metal texture of a CoreVideo texture, or null.
std::shared_ptr<platform::metal::Texture> metal_texture(MetalTexture* texture);
void metal_texture_release(MetalTexture* texture);
void texture_cache_flush(TextureCache* cache);

// ---- test controls ----
struct CacheFaults {
  Status create_status = OK;
  bool null_cache = false;
  Status texture_status = OK;
  bool null_texture = false;
  bool null_metal = false;
  std::optional<std::size_t> only_plane = std::nullopt;  // the texture faults hit this plane alone
};
void set_cache_faults(CacheFaults faults);
// CoreVideo textures and caches alive in the process, and flushes so far.
std::int64_t live_metal_textures();
std::int64_t live_texture_caches();
std::uint64_t cache_flushes();

}  // namespace platform::media
