#pragma once
// UTF-8 and line helpers the model's sources share.
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/text_edit.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dudo_veru::util {

inline bool is_cont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Clamped to the text and stepped back to a lead byte.
inline std::size_t floor_char(std::string_view t, std::size_t p) {
  if (p > t.size()) p = t.size();
  int steps = 0;
  while (p > 0 && p < t.size() && is_cont(t[p]) && steps < 3) {
    --p;
    ++steps;
  }
  return p;
}

inline bool on_boundary(std::string_view t, std::size_t p) { return p == t.size() || (p < t.size() && !is_cont(t[p])); }

// The character at i and its length (at least 1).
std::size_t decode(std::string_view t, std::size_t i, char32_t& cp);
// The start of the character before p.
std::size_t prev_scalar(std::string_view t, std::size_t p);
// Unicode scalar values in the bytes.
std::size_t count_scalars(std::string_view t);
// The byte offset after n scalar values, or the length.
std::size_t after_scalars(std::string_view t, std::size_t n);

// Just after the last line feed before p, or 0.
std::size_t line_start(std::string_view t, std::size_t p);
// The next line feed at or after p, or the length.
std::size_t line_end(std::string_view t, std::size_t p);
// Paragraph index of p: line feeds before it.
inline std::size_t paragraph_of(std::string_view t, std::size_t p) { return replace::count_newlines(t.substr(0, p)); }

bool is_white(char32_t c);

inline bool is_pill(const model::MarkRange& m) { return m.mark.tag() == 6; }
// The first pill with start < p < end, in mark order.
const model::MarkRange* pill_strictly_around(const std::vector<model::MarkRange>& marks, std::size_t p);

// Same kind, and for links and pills the same payload.
inline bool same_mark(const model::Mark& a, const model::Mark& b) { return a == b; }

}  // namespace dudo_veru::util
