#include <veda_media/native_surface/macos.hpp>

#include <veda_gpu/backend.hpp>
#include <veda_gpu/metal/device.hpp>

#include <gpu/device.hpp>
#include <platform/media/texture_cache.hpp>

#include <fmt/format.h>

namespace veda_media::native_surface::macos {

namespace media = platform::media;

std::expected<Description, std::string> PixelBuffer::info(const media::PixelBuffer& buffer) {
  Description d;
  const auto format = media::pixel_format(buffer);
  if (format == media::FORMAT_420F)
    d.kind = FormatKind::Nv12Full;
  else if (format == media::FORMAT_420V)
    d.kind = FormatKind::Nv12Video;
  else if (format == media::FORMAT_BGRA)
    d.kind = FormatKind::Bgra;
  else
    return std::unexpected(fmt::format("unsupported CVPixelBuffer format {:#x}; use BGRA, 420v or 420f", format));
  d.width = media::width(buffer);
  d.height = media::height(buffer);
  if (d.width < 1 || d.width > 16384 || d.height < 1 || d.height > 16384)
    return std::unexpected("invalid video dimensions");
  const bool nv12 = d.kind != FormatKind::Bgra;
  if (nv12 && (d.width % 2 != 0 || d.height % 2 != 0 || media::plane_count(buffer) != 2))
    return std::unexpected("NV12 requires two planes and even dimensions");
  const auto matrix = media::copy_attachment(buffer, media::YCBCR_MATRIX_KEY);
  if (!matrix)
    d.bt709 = d.height > 576;
  else if (*matrix == media::MATRIX_709)
    d.bt709 = true;
  else if (*matrix == media::MATRIX_601 || *matrix == media::MATRIX_5 || *matrix == media::MATRIX_6)
    d.bt709 = false;
  else
    return std::unexpected("unsupported YCbCr matrix; use BT.601 or BT.709");
  const auto transfer = media::copy_attachment(buffer, media::TRANSFER_FUNCTION_KEY);
  if (!transfer)
    d.transfer709 = nv12;
  else if (*transfer == media::TRANSFER_SRGB)
    d.transfer709 = false;
  else if (*transfer == media::TRANSFER_709)
    d.transfer709 = true;
  else
    return std::unexpected("unsupported transfer function; use sRGB or BT.709 (HDR is not supported)");
  return d;
}

namespace {

std::string status_text(std::string_view call, media::Status status) {
  return fmt::format("{}: CoreVideo status {}", call, status);
}

// Keeps the CoreVideo texture (and through it the buffer) alive with the GPU texture.
struct PlaneOwner {
  media::MetalTexture* texture = nullptr;
  ~PlaneOwner() { media::metal_texture_release(texture); }
};

}  // namespace

std::expected<std::unique_ptr<Importer>, std::string> Importer::make(std::shared_ptr<gpu::Device> device) {
  // The stock path has no Metal back end here; only the native backend's device serves.
  auto* raw = device ? static_cast<platform::metal::Device*>(veda_gpu::metal::raw_device(*device)) : nullptr;
  if (!raw) return std::unexpected("NativeSurface needs a Metal device");
  media::TextureCache* cache = nullptr;
  const auto status = media::texture_cache_create(raw->shared_from_this(), &cache);
  if (status != media::OK) return std::unexpected(status_text("CVMetalTextureCacheCreate", status));
  if (!cache) return std::unexpected("null texture cache");
  std::unique_ptr<Importer> importer(new Importer());
  importer->cache_ = cache;
  importer->device_ = std::move(device);
  importer->native_ = true;
  return importer;
}

Importer::~Importer() { media::texture_cache_release(cache_); }

void Importer::flush() { media::texture_cache_flush(cache_); }

std::expected<Planes, std::string> Importer::import(media::PixelBuffer* buffer, bool nv12, std::uint32_t width,
                                                    std::uint32_t height) {
  auto plane = [&](std::size_t index) -> std::expected<std::shared_ptr<gpu::Texture>, std::string> {
    const bool chroma = index == 1;
    const std::uint32_t w = chroma ? width / 2 : width, h = chroma ? height / 2 : height;
    const auto mformat = !nv12 ? platform::metal::PIXEL_FORMAT_BGRA8_UNORM
                               : (chroma ? media::PIXEL_FORMAT_RG8_UNORM : media::PIXEL_FORMAT_R8_UNORM);
    const auto gformat = !nv12 ? gpu::TextureFormat::Bgra8Unorm
                               : (chroma ? gpu::TextureFormat::Rg8Unorm : gpu::TextureFormat::R8Unorm);
    media::MetalTexture* cv = nullptr;
    const auto status = media::texture_cache_create_texture(cache_, buffer, mformat, w, h, index, &cv);
    if (status != media::OK)
      return std::unexpected(status_text("CVMetalTextureCacheCreateTextureFromImage (buffer must be IOSurface-backed)", status));
    if (!cv) return std::unexpected("null CVMetalTexture");
    auto owner = std::make_shared<PlaneOwner>();
    owner->texture = cv;
    auto metal = media::metal_texture(cv);
    if (!metal) return std::unexpected("null MTLTexture");  // the owner releases the CoreVideo texture
    gpu::TextureDescriptor d;
    d.label = "video plane";
    d.width = w;
    d.height = h;
    d.format = gformat;
    d.usage = gpu::texture_usage::TEXTURE_BINDING;
    return veda_gpu::metal::texture_from_raw(std::move(metal), d, std::move(owner));
  };
  auto first = plane(0);
  if (!first) return std::unexpected(std::move(first.error()));
  if (!nv12) return Planes{*first, *first};
  auto second = plane(1);
  if (!second) return std::unexpected(std::move(second.error()));
  return Planes{std::move(*first), std::move(*second)};
}

}  // namespace veda_media::native_surface::macos
