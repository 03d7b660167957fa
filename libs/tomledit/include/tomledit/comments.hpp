#pragma once
// Text helpers for moving comment blocks between decorations when an item is removed.
#include <optional>
#include <string>
#include <string_view>

#include <tomledit/document.hpp>

namespace tomledit {

// The comment lines of a prefix that stand apart from the item (above its last blank line),
// without trailing blank lines; none when there is no blank line or no "#" in that part.
std::optional<std::string> detached_comments(std::string_view text);
// The text without its trailing blank lines.
std::string trim_trailing_blank_lines(std::string_view text);
// The block placed above an existing prefix.
std::string join_comment_prefix(std::string_view block, std::string_view existing);
// The block placed before an existing trailing text.
std::string join_comment_trailing(std::string_view block, std::string_view existing);
// Puts a block in front of a decoration part (absent reads as empty).
void prepend_comment(Text& part, std::string_view block);

}  // namespace tomledit
