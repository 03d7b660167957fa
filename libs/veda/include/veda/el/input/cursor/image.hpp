#pragma once
// Platform cursors built from image cursors, cached per thread by image and scale.
#include <veda/el/input/cursor.hpp>
#include <veda/el/input/cursor/os.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace veda::input::cursor::image {

inline constexpr std::size_t MAX_ENTRIES = 32;
inline constexpr std::size_t MAX_BYTES = 8'388'608;
inline constexpr std::uint32_t MAX_SIDE = 256;  // pixels

// A cursor image ready for the platform: straight RGBA at the target size and its hot spot.
struct Prepared {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint32_t hot_x = 0;
  std::uint32_t hot_y = 0;
};

// Decodes and scales an image cursor taken as a 2× image, for a display scale; an error text
// when the bytes do not decode or the image is over the size limit.
std::expected<Prepared, std::string> prepare(const ImageCursor& cursor, float scale);

struct Entry {
  std::optional<os::Handle> handle;  // none: building failed
  std::size_t cost = 0;              // bytes of its bitmap
  Cursor cursor;
  float scale = 0;
};

class ImageCursors {
 public:
  // The platform cursor for an image cursor at the scale, built on a miss; none when it
  // cannot be made (reported once per image and scale while the entry stays cached).
  std::optional<os::Handle> get(const Cursor& cursor, float scale, os::CursorService& service);
  // The lookup alone.
  std::optional<os::Handle> cached(const Cursor& cursor, float scale) const;

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t total() const { return total_; }

 private:
  std::vector<Entry> entries_;  // least recently used first
  std::size_t total_ = 0;
};

// This thread's cache.
ImageCursors& image_cursors();

}  // namespace veda::input::cursor::image
