#include <veda/el/grid.hpp>

#include <base/panic.hpp>
#include <base/utf8.hpp>

#include <algorithm>

namespace veda::el::grid {
namespace {

struct GridColumn {
  std::string text;
  std::uint16_t span = 1;
};

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

void borrowed_twice() { base::panic("veda: a grid row cache was borrowed while already lent"); }

Reading GridRow::reading() const {
  std::vector<GridColumn> columns;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = base::utf8::decode(text, i, cp);
    if (n == 0) n = 1;
    columns.push_back({text.substr(i, n), 1});
    i += n;
  }
  for (const GridCell& cell : cells) {
    const std::size_t span = std::max<std::uint16_t>(cell.span, 1);  // a span of 0 counts as 1
    const std::size_t needed = cell.column + span;
    while (columns.size() < needed) columns.push_back({" ", 1});
    columns[cell.column] = {cell.text, static_cast<std::uint16_t>(span)};
    for (std::size_t k = cell.column + 1; k < needed; ++k) columns[k] = {std::string(), 0};
  }
  while (!columns.empty() && blank(columns.back().text)) columns.pop_back();
  Reading out;
  for (std::size_t col = 0; col < columns.size(); ++col) {
    const std::string& t = columns[col].text;
    bool first = true;
    for (std::size_t i = 0; i < t.size();) {
      char32_t cp = 0;
      std::size_t n = base::utf8::decode(t, i, cp);
      if (n == 0) n = 1;
      out.text.append(t, i, n);
      out.columns.emplace_back(static_cast<std::uint16_t>(col), first ? columns[col].span : std::uint16_t{0});
      first = false;
      i += n;
    }
  }
  return out;
}

}  // namespace veda::el::grid
