#pragma once
// A copied selection as HTML: blocks from the elements' accessibility roles, inline markup
// from each text's rich spans, strikes and links.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::el::text_spec {
struct TextSpec;
}

namespace veda::runtime::selection::selectable::copy_html {

enum class Kind : std::uint8_t { Heading, ListItem, Cell, Code, Paragraph };

// One block and what identifies it: node indices of the elements that make it.
struct Block {
  Kind kind = Kind::Paragraph;
  std::uint32_t level = 0;  // heading
  bool flag = false;        // ordered list, header cell
  std::size_t a = 0;        // heading, item, cell, code parent or paragraph text
  std::size_t b = 0;        // list; row of a cell
  std::size_t c = 0;        // table of a cell
  bool operator==(const Block&) const = default;
};

std::string escape(std::string_view text);
void open(std::string& out, const std::optional<Block>& previous, const Block& block);
void close(std::string& out, const Block& block, const std::optional<Block>& next);
// The HTML of one range of a text.
std::string inline_html(const el::text_spec::TextSpec& spec, std::uint64_t start, std::uint64_t end);

}  // namespace veda::runtime::selection::selectable::copy_html
