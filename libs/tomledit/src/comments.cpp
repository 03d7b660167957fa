// Finding and placing the comment blocks that outlive a removed item.
#include <tomledit/comments.hpp>

#include <algorithm>

namespace tomledit {
namespace {

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
}

bool begins_with_line_break(std::string_view s) {
  return s.starts_with("\n") || s.starts_with("\r\n");
}

}  // namespace

std::optional<std::string> detached_comments(std::string_view text) {
  if (text.find('#') == std::string_view::npos) return std::nullopt;
  std::optional<std::size_t> last_blank_end;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    // The item's own indentation, after the last line feed, is not a blank line.
    if (nl != std::string_view::npos && blank(text.substr(start, end - start))) last_blank_end = end;
    start = end;
  }
  if (!last_blank_end) return std::nullopt;
  std::string block = trim_trailing_blank_lines(text.substr(0, *last_blank_end));
  if (block.find('#') == std::string::npos) return std::nullopt;
  return block;
}

std::string trim_trailing_blank_lines(std::string_view text) {
  std::size_t cut = text.size();
  while (cut > 0) {
    // The last piece: from after the previous line feed up to `cut`.
    std::size_t piece_end = cut;
    std::size_t search_end = text[cut - 1] == '\n' ? cut - 1 : cut;
    std::size_t prev = search_end == 0 ? std::string_view::npos : text.rfind('\n', search_end - 1);
    std::size_t piece_start = prev == std::string_view::npos ? 0 : prev + 1;
    std::string_view piece = text.substr(piece_start, piece_end - piece_start);
    if (piece.ends_with('\n')) piece.remove_suffix(1);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!blank(piece)) break;
    cut = piece_start;
  }
  return std::string(text.substr(0, cut));
}

std::string join_comment_prefix(std::string_view block, std::string_view existing) {
  if (existing.empty()) return std::string(block) + "\n";
  if (begins_with_line_break(existing)) return std::string(block) + std::string(existing);
  return std::string(block) + "\n" + std::string(existing);
}

std::string join_comment_trailing(std::string_view block, std::string_view existing) {
  if (existing.empty()) return std::string(block);
  return join_comment_prefix(block, existing);
}

void prepend_comment(Text& part, std::string_view block) {
  part = join_comment_prefix(block, part.view());
}

}  // namespace tomledit
