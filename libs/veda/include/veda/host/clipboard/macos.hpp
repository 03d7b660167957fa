#pragma once
// A whole clipboard content to and from the system pasteboard's typed items: text, HTML,
// RTF and the image on the first item, one file URL per item.
#include <veda/el/clipboard/content.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veda::clipboard::macos {

inline constexpr std::size_t MAX_TEXT_FORM_BYTES = 4194304;
inline constexpr std::size_t MAX_TIFF_BYTES = 268435456;
inline constexpr std::size_t MAX_RTF_AS_HTML_BYTES = 1048576;

// Every form of the content in one write; a refusal leaves the pasteboard as it was.
std::optional<std::string> write(const ClipboardContent& content);
// The forms on the pasteboard; the image and files only when asked for.
std::optional<ClipboardContent> read(bool with_image_and_files);
std::vector<std::string> read_files();
// The width and height a TIFF's header claims, when it is a TIFF within the pixel limit;
// nothing is decoded.
std::optional<std::pair<std::uint32_t, std::uint32_t>> tiff_size(std::span<const std::uint8_t> bytes);
// A TIFF as a clipboard image: the header is checked against the limits before anything is
// decoded, then the pixels go to PNG.
std::optional<content::ClipboardImage> tiff_to_png(std::span<const std::uint8_t> bytes);
// HTML with a UTF-8 declaration in front unless "charset" appears in its first 1,024 bytes.
std::string with_charset(std::string_view html);
std::string file_url(std::string_view path);
std::optional<std::string> file_path(std::string_view url);

}  // namespace veda::clipboard::macos
