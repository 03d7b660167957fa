#pragma once
// The one value that travels through the clipboard; its text forms are wiped when dropped.
#include <dudo_veru/records.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::clipboard::content {

inline constexpr std::size_t MAX_IMAGE_BYTES = 33554432;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67108864;

struct ClipboardImage {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the PNG file; may cross threads
  std::pair<std::uint32_t, std::uint32_t> size;            // width, height
};

struct ClipboardContent {
  dudo_veru::Wiped text;
  std::optional<dudo_veru::Wiped> html;
  std::optional<dudo_veru::Wiped> rtf;
  std::optional<ClipboardImage> image;
  std::vector<std::string> files;
  bool own_pills = false;
  bool rich = false;       // a rich field takes it as rich text rather than as HTML
  bool untrusted = false;  // it came from a script, not from the user's clipboard
};

}  // namespace veda::clipboard::content

namespace veda::clipboard {
using content::ClipboardContent;
}
