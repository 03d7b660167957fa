#pragma once
// Any bytes as an editor document the HTML dialect can hold exactly (lines of words without
// runs of white space, code lines, lists, quotes, soft breaks inside a block, marks, links,
// pills): writing it as HTML and reading that back gives the same text, blocks, soft breaks
// and marks. Marks and pills on code lines are not written, so they are not expected back.
#include <dudo_veru/html/serialize.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace dudo_veru_fuzz {

using FuzzResult = std::expected<bool, std::string>;

struct Bytes {
  std::string_view data;
  std::size_t at = 0;
  std::uint8_t next() { return at < data.size() ? static_cast<std::uint8_t>(data[at++]) : 0; }
  bool done() const { return at >= data.size(); }
};

inline dudo_veru::TextEdit document(std::string_view input) {
  using dudo_veru::model::Mark;
  static constexpr std::string_view WORDS[] = {"a", "bc", "d\xC3\xA9", "x&y", "<z>", "\"q\"", "'", "1",
                                               "\xD7\xA9\xD7\x9C", "\xC2\xA0", "\xF0\x9F\x98\x80", "e\xCC\x81"};
  static constexpr std::string_view CODE[] = {"  ", "\t", "x", "<", "&amp;", " y ", "\xC3\xA9"};
  Bytes in{input};
  std::string text;
  std::vector<rivi_rodu::block::Block> blocks;
  std::vector<std::uint32_t> soft;
  const int lines = 1 + in.next() % 8;
  for (int i = 0; i < lines; ++i) {
    const std::uint8_t b = in.next();
    const std::uint8_t kind = b % 5;
    const std::uint8_t level = kind == 1 || kind == 2 ? (b / 5) % 4 : 0;
    if (i > 0) {
      text += '\n';
      // A soft break joins lines of one block; code lines have none.
      if ((b & 0x80) && kind != 4 && blocks.back().kind == kind && blocks.back().level == level)
        soft.push_back(static_cast<std::uint32_t>(i));
    }
    blocks.push_back({kind, level});
    const int words = in.next() % 4;
    for (int w = 0; w < words; ++w) {
      const std::uint8_t pick = in.next();
      if (kind == 4) {
        text += CODE[pick % std::size(CODE)];
      } else {
        if (w > 0) text += ' ';
        text += WORDS[pick % std::size(WORDS)];
      }
    }
    if (kind != 4 && words > 0 && (b & 0x40)) text += ' ';  // one space before the end stays
  }
  dudo_veru::TextEdit e{std::string_view(text)};
  e.rich = true;
  e.blocks = blocks;
  static constexpr std::string_view ADDRESSES[] = {"/a", "https://x.test/?a=1&b=2", "mailto:m@x.test", "#top"};
  static constexpr std::string_view LABELS[] = {"alpha", "b&\"c\"", ""};
  while (!in.done() && !text.empty() && e.marks.size() < 12) {
    const std::uint8_t kind = in.next() % 7;
    const std::size_t start = (std::size_t(in.next()) << 8 | in.next()) % text.size();
    const std::size_t end = std::min(text.size(), start + 1 + in.next() % 12);
    Mark m;
    switch (kind) {
      case 0: m.v = Mark::Bold{}; break;
      case 1: m.v = Mark::Italic{}; break;
      case 2: m.v = Mark::Underline{}; break;
      case 3: m.v = Mark::Strike{}; break;
      case 4: m.v = Mark::Code{}; break;
      case 5: m.v = Mark::Link{std::string(ADDRESSES[in.next() % std::size(ADDRESSES)])}; break;
      default: m.v = Mark::Pill{std::string(LABELS[in.next() % std::size(LABELS)])}; break;
    }
    e.marks.push_back({m, start, end});
  }
  e.sync_invariants();
  e.soft_breaks = soft;
  e.sync_invariants();
  return e;
}

// What the reader gives back: marks cut at every line feed and none on code lines.
inline dudo_veru::TextEdit expected(const dudo_veru::TextEdit& e) {
  dudo_veru::TextEdit out = e;
  out.marks.clear();
  const std::string_view t = e.text.view();
  std::vector<std::size_t> line_start{0};
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n') line_start.push_back(i + 1);
  for (const auto& r : e.marks) {
    std::size_t a = r.start;
    while (a < r.end) {
      const std::size_t lf = std::min(t.find('\n', a), r.end);
      const auto line = std::size_t(std::upper_bound(line_start.begin(), line_start.end(), a) - line_start.begin()) - 1;
      if (lf > a && line < e.blocks.size() && e.blocks[line].kind != 4) out.marks.push_back({r.mark, a, lf});
      a = lf + 1;
    }
  }
  out.sync_invariants();
  return out;
}

inline FuzzResult check(std::string_view input) {
  const dudo_veru::TextEdit e = document(input);
  const dudo_veru::TextEdit want = expected(e);
  const std::string html = dudo_veru::html::serialize::serialize_html(e, 0, e.text.size());
  const dudo_veru::TextEdit back = dudo_veru::TextEdit::from_html(html);
  if (back.text.view() != want.text.view()) return std::unexpected("the text differs after " + html);
  if (back.blocks != want.blocks) return std::unexpected("the blocks differ after " + html);
  if (back.soft_breaks != want.soft_breaks) return std::unexpected("the soft breaks differ after " + html);
  if (back.marks != want.marks) return std::unexpected("the marks differ after " + html);
  return true;
}

}  // namespace dudo_veru_fuzz
