// What the system's bitmap image representation does for the pasteboard: a TIFF made from
// PNG bytes, and PNG bytes decoded from a TIFF. libpng and libtiff, all in memory.
#include <platform/pasteboard.hpp>

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::pasteboard {
namespace {

// A growable or read-only byte stream for libtiff's client procedures.
struct Stream {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

tmsize_t stream_read(thandle_t h, void* buf, tmsize_t n) {
  auto& s = *static_cast<Stream*>(h);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), s.bytes.size() - std::min(s.at, s.bytes.size()));
  if (take) std::memcpy(buf, s.bytes.data() + s.at, take);
  s.at += take;
  return static_cast<tmsize_t>(take);
}
tmsize_t stream_write(thandle_t h, void* buf, tmsize_t n) {
  auto& s = *static_cast<Stream*>(h);
  const auto len = static_cast<std::size_t>(n);
  if (s.at + len > s.bytes.size()) s.bytes.resize(s.at + len);
  std::memcpy(s.bytes.data() + s.at, buf, len);
  s.at += len;
  return n;
}
toff_t stream_seek(thandle_t h, toff_t off, int whence) {
  auto& s = *static_cast<Stream*>(h);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(s.at)
                                                                         : static_cast<std::int64_t>(s.bytes.size());
  const std::int64_t to = base + static_cast<std::int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  s.at = static_cast<std::size_t>(to);
  return static_cast<toff_t>(s.at);
}
int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t h) { return static_cast<toff_t>(static_cast<Stream*>(h)->bytes.size()); }
int stream_map(thandle_t, void**, toff_t*) { return 0; }
void stream_unmap(thandle_t, void*, toff_t) {}

// libtiff reports through these; a bad image is simply absent, so they stay quiet.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

std::unique_ptr<TIFF, TiffClose> open_stream(Stream& s, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
  TIFF* t = TIFFClientOpenExt("pasteboard", mode, &s, stream_read, stream_write, stream_seek, stream_close,
                              stream_size, stream_map, stream_unmap, opts);
  TIFFOpenOptionsFree(opts);
  return std::unique_ptr<TIFF, TiffClose>(t);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> tiff_from_png(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels == 0 || pixels > (std::uint64_t{1} << 26)) {
    png_image_free(&image);
    return std::nullopt;
  }
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;

  Stream out;
  {
    auto t = open_stream(out, "w");
    if (!t) return std::nullopt;
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t y = 0; y < image.height; ++y)
      if (TIFFWriteScanline(t.get(), rgba.data() + y * stride, y, 0) < 0) return std::nullopt;
  }
  return std::move(out.bytes);
}

std::optional<std::vector<std::uint8_t>> png_from_tiff(std::span<const std::uint8_t> tiff, std::uint64_t max_pixels) {
  Stream in{std::vector<std::uint8_t>(tiff.begin(), tiff.end())};
  auto t = open_stream(in, "rm");
  if (!t) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  const std::uint64_t pixels = std::uint64_t{w} * h;
  if (w == 0 || h == 0 || pixels > max_pixels) return std::nullopt;
  std::vector<std::uint32_t> raster(pixels);
  if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;
  // libtiff's RGBA words carry premultiplied colour; PNG wants it straight, in R, G, B, A order.
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    const std::uint32_t a = TIFFGetA(p);
    const auto straight = [a](std::uint32_t c) {
      if (a == 0 || a == 255) return static_cast<std::uint8_t>(c);
      return static_cast<std::uint8_t>(std::min<std::uint32_t>((c * 255 + a / 2) / a, 255));
    };
    rgba[i * 4 + 0] = straight(TIFFGetR(p));
    rgba[i * 4 + 1] = straight(TIFFGetG(p));
    rgba[i * 4 + 2] = straight(TIFFGetB(p));
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) return std::nullopt;
  png.resize(size);
  return png;
}

}  // namespace platform::pasteboard
