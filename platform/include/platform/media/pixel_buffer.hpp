#pragma once
// CoreVideo pixel buffers: reference-counted images of one or two planes with string
// attachments. On Linux a buffer lives in host memory; tests make them with `create` and
// watch the live count to see that every retain is given back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::media {

// A four-character code, first character in the top byte ('BGRA' is 0x42475241).
using FourCC = std::uint32_t;
constexpr FourCC fourcc(const char (&code)[5]) {
  return FourCC(std::uint8_t(code[0])) << 24 | FourCC(std::uint8_t(code[1])) << 16 |
         FourCC(std::uint8_t(code[2])) << 8 | FourCC(std::uint8_t(code[3]));
}
inline constexpr FourCC FORMAT_BGRA = fourcc("BGRA");
inline constexpr FourCC FORMAT_420V = fourcc("420v");  // NV12, video-range levels
inline constexpr FourCC FORMAT_420F = fourcc("420f");  // NV12, full-range levels

// Attachment keys and the values the framework reads.
inline constexpr std::string_view YCBCR_MATRIX_KEY = "CVImageBufferYCbCrMatrix";
inline constexpr std::string_view TRANSFER_FUNCTION_KEY = "CVImageBufferTransferFunction";
inline constexpr std::string_view MATRIX_709 = "ITU_R_709_2";
inline constexpr std::string_view MATRIX_601 = "ITU_R_601_4";
inline constexpr std::string_view MATRIX_5 = "YCbCrMatrix#5";
inline constexpr std::string_view MATRIX_6 = "YCbCrMatrix#6";
inline constexpr std::string_view TRANSFER_SRGB = "IEC_sRGB";
inline constexpr std::string_view TRANSFER_709 = "ITU_R_709_2";
inline constexpr std::string_view TRANSFER_PQ = "SMPTE_ST_2084_PQ";

struct Plane {
  std::uint32_t width = 0, height = 0, bytes_per_row = 0;
  std::vector<std::byte> bytes;
};

struct Attachment {
  std::string key, value;
};

// What a buffer is made of.
struct Spec {
  FourCC format = FORMAT_BGRA;
  std::uint32_t width = 0, height = 0;
  std::vector<Plane> planes;
  std::vector<Attachment> attachments;
  bool iosurface = true;  // backed by an IOSurface (what the Metal texture cache needs)
};

class PixelBuffer;

// A new buffer holding one retain.
PixelBuffer* create(Spec spec);
PixelBuffer* retain(PixelBuffer* buffer);
// Frees the buffer with its last retain; null is ignored.
void release(PixelBuffer* buffer);
// Buffers alive in the process.
std::int64_t live_buffers();

FourCC pixel_format(const PixelBuffer& buffer);
std::uint32_t width(const PixelBuffer& buffer);
std::uint32_t height(const PixelBuffer& buffer);
std::size_t plane_count(const PixelBuffer& buffer);
bool iosurface_backed(const PixelBuffer& buffer);
// Null past the last plane.
const Plane* plane(const PixelBuffer& buffer, std::size_t index);
// The attachment's value, or none.
std::optional<std::string> copy_attachment(const PixelBuffer& buffer, std::string_view key);

// Holds one retain of a buffer and gives it back when dropped.
class Retained {
 public:
  Retained() = default;
  // Adopts a retain the caller already holds.
  static Retained adopt(PixelBuffer* buffer) {
    Retained r;
    r.buffer_ = buffer;
    return r;
  }
  Retained(const Retained& other) : buffer_(other.buffer_ ? retain(other.buffer_) : nullptr) {}
  Retained(Retained&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
  Retained& operator=(Retained other) noexcept {
    std::swap(buffer_, other.buffer_);
    return *this;
  }
  ~Retained() { release(buffer_); }
  PixelBuffer* get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  PixelBuffer* buffer_ = nullptr;
};

}  // namespace platform::media
