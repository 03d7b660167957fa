#pragma once
// The platform half of native surfaces: whether a pixel buffer can be shown and how, and the
// zero-copy import of its planes as textures through the Metal texture cache.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <veda_media/native_surface.hpp>

namespace gpu {
class Device;
class Texture;
}  // namespace gpu
namespace platform::media {
struct TextureCache;
}

namespace veda_media::native_surface::macos {

struct Description {
  std::uint32_t width = 0, height = 0;
  FormatKind kind = FormatKind::Bgra;
  bool bt709 = false;
  bool transfer709 = false;
  bool operator==(const Description&) const = default;
};

struct PixelBuffer {
  static std::expected<Description, std::string> info(const platform::media::PixelBuffer& buffer);
};

// Plane textures of one import; for one-plane buffers both are the same texture.
struct Planes {
  std::shared_ptr<gpu::Texture> plane0, plane1;
};

class Importer {
 public:
  static std::expected<std::unique_ptr<Importer>, std::string> make(std::shared_ptr<gpu::Device> device);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;
  std::expected<Planes, std::string> import(platform::media::PixelBuffer* buffer, bool nv12,
                                            std::uint32_t width, std::uint32_t height);
  // Lets the cache drop textures nobody holds; once a frame.
  void flush();
  bool native_backend() const { return native_; }

 private:
  Importer() = default;
  platform::media::TextureCache* cache_ = nullptr;
  std::shared_ptr<gpu::Device> device_;
  bool native_ = false;
};

}  // namespace veda_media::native_surface::macos
