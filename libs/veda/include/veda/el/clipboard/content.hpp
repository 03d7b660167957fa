#pragma once
// The one value that travels through the clipboard; its text forms are wiped when dropped.
#include <dudo_veru/records.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::clipboard::content {

inline constexpr std::size_t MAX_IMAGE_BYTES = 33554432;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67108864;

struct ClipboardImage {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the PNG file; may cross threads
  std::pair<std::uint32_t, std::uint32_t> size;            // width, height

  // A copy of the bytes when they start with a PNG header of an image within the limits;
  // nothing else of the file is checked.
  static std::optional<ClipboardImage> from_png(std::span<const std::uint8_t> bytes);
};

struct ClipboardContent {
  dudo_veru::Wiped text;
  std::optional<dudo_veru::Wiped> html;
  std::optional<dudo_veru::Wiped> rtf;
  std::optional<ClipboardImage> image;
  std::vector<std::string> files;
  bool own_pills = false;  // set by the clipboard worker only
  bool rich = false;       // a rich field takes it as rich text rather than as HTML

  static ClipboardContent make(std::string_view text);
  static ClipboardContent make(dudo_veru::Wiped text);
  ClipboardContent with_html(std::string_view html) &&;
  ClipboardContent with_rtf(std::string_view rtf) &&;
  bool empty() const;
  // Only the text forms; nothing when the content held nothing but an image or files.
  std::optional<ClipboardContent> text_forms() &&;
  // Content from outside the program, its HTML sanitized.
  ClipboardContent untrusted() &&;
};

// Diagnostics show lengths, never clipboard text.
std::string debug_string(const ClipboardImage& image);
std::string debug_string(const ClipboardContent& content);

}  // namespace veda::clipboard::content

namespace veda::clipboard {
using content::ClipboardContent;
}
