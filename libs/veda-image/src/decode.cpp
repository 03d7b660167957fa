#include <rizo_zozod/decode.hpp>

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace rizo_zozod::decode {
namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size(std::span<const std::uint8_t> bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.size() < 24 || std::memcmp(bytes.data(), PNG_SIGNATURE.data(), PNG_SIGNATURE.size()) != 0)
    return std::unexpected(std::string("not a PNG image"));
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::unexpected(std::string("PNG image without a header"));
  return std::pair{be32(bytes.data() + 16), be32(bytes.data() + 20)};
}

namespace {

constexpr std::uint64_t PNG_ALLOC_LIMIT = 536870912;

struct PngRead {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  std::string message;
  // Kept here, not as locals of the function that calls setjmp, so they stay well defined
  // after a jump back.
  Rgba8 out;
  std::vector<png_bytep> rows;
  std::jmp_buf jump;
};

void png_fail(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  r->message = message;
  std::longjmp(r->jump, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (r->bytes.size() - r->pos < n) png_error(png, "Read Error: the PNG data ends early");
  std::memcpy(out, r->bytes.data() + r->pos, n);
  r->pos += n;
}

}  // namespace

// The full decoder rather than the simplified one: that one takes 16-bit samples for linear
// light and re-encodes them, where a 16-bit sample must simply become its high byte.
std::expected<Rgba8, std::string> png_rgba8(std::span<const std::uint8_t> bytes) {
  PngRead r;
  r.bytes = bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_fail, png_quiet);
  if (png == nullptr) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(std::string("out of memory"));
  }
  Rgba8& out = r.out;
  std::vector<png_bytep>& rows = r.rows;
  if (setjmp(r.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(r.message.empty() ? std::string("invalid PNG") : r.message);
  }
  png_set_read_fn(png, &r, png_read_bytes);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (std::uint64_t{w} * h * 4 > PNG_ALLOC_LIMIT) png_error(png, "image too large: over the 512 MiB limit");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = w;
  out.height = h;
  out.pixels.resize(std::size_t{w} * h * 4);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixels.data() + std::size_t{y} * w * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(out);
}

}  // namespace rizo_zozod::decode
