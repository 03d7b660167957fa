#pragma once
// A text shown upper- or lower-cased, with the offsets that map between it and its source.
// (`case` is a keyword: the module is `case_`.)
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rivi_rodu::layout::case_ {

class Source {
 public:
  // The source cased with the full, context-sensitive Unicode mappings of the whole text.
  static Source make(bool lower, std::string source);

  const std::string& shown() const { return shown_; }
  const std::string& source() const { return source_; }
  // One (source, shown) byte-offset pair per source character, then (source length, shown
  // length).
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& map() const { return map_; }

  // The shown offset of a source offset; inside a character, its start or (rounding up)
  // the next character's.
  std::uint32_t shown(std::uint32_t source_offset, bool round_up) const;
  // The source offset of a shown offset; past the shown text, the source's end.
  std::uint32_t source(std::uint32_t shown_offset, bool round_up) const;

  bool operator==(const Source&) const = default;

 private:
  std::string shown_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> map_;
  std::string source_;
};

}  // namespace rivi_rodu::layout::case_
