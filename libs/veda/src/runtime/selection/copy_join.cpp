// Separators and prefixes between copied pieces.
#include <veda/runtime/selection/copy_join.hpp>

#include <veda/el/text_spec.hpp>

#include <algorithm>

namespace veda::runtime::selection::selectable::copy_join {
namespace {

// Where the text's copyable part starts: past skipped ranges at its start, 0 when nothing of
// it is copyable.
std::uint64_t cj_first_copyable(const el::text_spec::TextSpec& spec) {
  const std::uint64_t length = spec.text.size();
  std::uint64_t start = 0, end = length;
  const auto& skip = spec.cold->copy_skip;
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [a, b] : skip)
      if (a <= start && start < b) start = b, moved = true;
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [a, b] : skip)
      if (a < end && end <= b) end = a, moved = true;
  }
  return start < end ? start : 0;
}

std::uint64_t cj_boundary_before(std::string_view text, std::uint64_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

bool CopyJoin::push(const el::text_spec::TextSpec& spec, std::uint64_t start, std::uint64_t end,
                    std::string_view piece, bool tab, std::optional<std::uint64_t> limit) {
  const bool has_cold = spec.cold.present();
  std::string sep;
  if (pieces > 0) {
    if (tab) {
      sep = "\t";
    } else {
      const std::uint64_t n =
          std::max<std::uint64_t>({last_breaks_after, has_cold ? spec.cold->breaks_before : std::uint8_t{0}, 1});
      std::uint64_t k = 0;
      while (k < text.size() && text[text.size() - 1 - k] == '\n') ++k;
      if (k < n) sep.append(n - k, '\n');
    }
  }
  std::string_view prefix;
  if (has_cold && spec.cold->copy_prefix && start < end && cj_first_copyable(spec) >= start)
    prefix = *spec.cold->copy_prefix;
  if (pieces == 0) first_prefix_len = prefix.size();
  ++pieces;
  last_breaks_after = has_cold ? spec.cold->breaks_after : 0;
  if (limit) {
    if (text.size() + sep.size() + prefix.size() > *limit) return true;
    text += sep;
    text += prefix;
    if (text.size() + piece.size() > *limit) {
      text += piece.substr(0, cj_boundary_before(piece, *limit - text.size()));
      return true;
    }
  } else {
    text += sep;
    text += prefix;
  }
  text += piece;
  return false;
}

std::string CopyJoin::finish() {
  if (pieces == 1 && first_prefix_len > 0) text.erase(0, first_prefix_len);
  return std::move(text);
}

}  // namespace veda::runtime::selection::selectable::copy_join
