#include <platform/media/pixel_buffer.hpp>
#include <platform/media/texture_cache.hpp>

#include "sim/metal/machine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform::metal::detail {

std::shared_ptr<Texture> Machine::texture_over(const TextureDescriptor& descriptor, std::shared_ptr<Storage> storage) {
  if (!made(Kind::Texture)) return nullptr;
  return std::shared_ptr<Texture>(new Texture(shared_from_this(), descriptor, std::move(storage), 0, 0));
}

}  // namespace platform::metal::detail

namespace platform::media {

struct TextureCache {
  std::shared_ptr<platform::metal::Device> device;
};

struct MetalTexture {
  std::shared_ptr<platform::metal::Texture> texture;
  Retained buffer;
};

namespace {

std::mutex faults_mutex;
CacheFaults faults;
std::atomic<std::int64_t> textures{0}, caches{0};
std::atomic<std::uint64_t> flushes{0};

CacheFaults current() {
  std::lock_guard l(faults_mutex);
  return faults;
}

}  // namespace

void set_cache_faults(CacheFaults f) {
  std::lock_guard l(faults_mutex);
  faults = f;
}

std::int64_t live_metal_textures() { return textures.load(); }
std::int64_t live_texture_caches() { return caches.load(); }
std::uint64_t cache_flushes() { return flushes.load(); }

Status texture_cache_create(const std::shared_ptr<platform::metal::Device>& device, TextureCache** out) {
  *out = nullptr;
  const auto f = current();
  if (f.create_status != OK) return f.create_status;
  if (f.null_cache || !device) return OK;
  caches.fetch_add(1);
  *out = new TextureCache{device};
  return OK;
}

void texture_cache_release(TextureCache* cache) {
  if (!cache) return;
  delete cache;
  caches.fetch_sub(1);
}

Status texture_cache_create_texture(TextureCache* cache, PixelBuffer* buffer, platform::metal::PixelFormat format,
                                    std::uint32_t w, std::uint32_t h, std::size_t index, MetalTexture** out) {
  *out = nullptr;
  const auto f = current();
  const bool hit = !f.only_plane || *f.only_plane == index;
  if (hit && f.texture_status != OK) return f.texture_status;
  if (hit && f.null_texture) return OK;
  if (!cache || !buffer || !iosurface_backed(*buffer)) return PIXEL_BUFFER_NOT_METAL_COMPATIBLE;
  const auto* p = plane(*buffer, index);
  const auto bpp = platform::metal::bytes_per_pixel(format);
  const std::size_t row = std::size_t(w) * (bpp ? *bpp : 0);
  if (!p || !bpp || p->width != w || p->height != h || p->bytes_per_row < row ||
      p->bytes.size() < std::size_t(h - 1) * p->bytes_per_row + row)
    return -6661;  // invalid argument
  auto* made = new MetalTexture;
  textures.fetch_add(1);
  made->buffer = Retained::adopt(retain(buffer));
  if (!(hit && f.null_metal)) {
    // The plane's memory seen as a texture: rows without their padding, as the simulation stores them.
    auto storage = std::make_shared<platform::metal::detail::Storage>();
    storage->format = format;
    storage->bpp = *bpp;
    storage->width = w;
    storage->height = h;
    storage->images.resize(1);
    auto& image = storage->images[0];
    image.resize(std::size_t(w) * h * *bpp);
    for (std::uint32_t y = 0; y < h; ++y)
      std::copy_n(p->bytes.data() + y * std::size_t(p->bytes_per_row), row, image.data() + y * row);
    platform::metal::TextureDescriptor d;
    d.pixel_format = format;
    d.width = w;
    d.height = h;
    d.storage_mode = platform::metal::StorageMode::Shared;
    auto& machine = cache->device->machine();
    made->texture = machine->texture_over(d, std::move(storage));
    machine->note(fmt::format("CVMetalTextureCacheCreateTextureFromImage plane {} format {} {}x{}", index, format, w, h));
  }
  *out = made;
  return OK;
}

std::shared_ptr<platform::metal::Texture> metal_texture(MetalTexture* texture) {
  return texture ? texture->texture : nullptr;
}

void metal_texture_release(MetalTexture* texture) {
  if (!texture) return;
  delete texture;
  textures.fetch_sub(1);
}

void texture_cache_flush(TextureCache* cache) {
  if (cache) flushes.fetch_add(1);
}

}  // namespace platform::media
