#pragma once
// The reader of the editor's HTML dialect: one forgiving pass with a stack of open elements.
#include <dudo_veru/model/mark.hpp>
#include <dudo_veru/text_edit.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dudo_veru::html::parse {

// An open element: the marks it switched on, and those it switched off or displaced.
struct TagFrame {
  std::string name;
  std::vector<model::Mark> opened;
  std::vector<model::Mark> suppressed;
};

// A mark being collected, with where its current range began.
struct ActiveMark {
  model::Mark mark;
  std::size_t start = 0;
};

inline constexpr std::size_t MAX_FRAMES = 512;

// The text, marks, blocks and soft breaks of an HTML fragment, as a rich model.
TextEdit parse_html(std::string_view html);

}  // namespace dudo_veru::html::parse
