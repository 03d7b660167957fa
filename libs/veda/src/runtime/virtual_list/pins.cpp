// Pinned rows of a virtual list: walking a row element into the texts it would show, and one
// selected piece of such a text.
#include <veda/runtime/selection/pins.hpp>

#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/input/key_diagnostics.hpp>
#include <veda/el/states.hpp>
#include <veda/runtime/commit/path.hpp>

#include <flexgrid/style.hpp>
#include <veda_layout/style.hpp>

#include <algorithm>

namespace veda::runtime::selection::selectable::virtual_selection::pins {
namespace {

bool pn_boundary(std::string_view text, std::uint64_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Children laid out along a line: the default flex kind in a row direction.
bool pn_in_row(const el::El& e) {
  const flexgrid::Style s = veda_layout::style::to_style(e.style);
  return s.display == flexgrid::Display::Flex && (s.flex_direction == flexgrid::FlexDirection::Row ||
                                                  s.flex_direction == flexgrid::FlexDirection::RowReverse);
}

struct Walk {
  const RowWalk& at;
  std::vector<OffscreenText>& out;
  PinnedHandlers* handlers = nullptr;
  std::uint32_t order = 0;

  void el(const el::El& e, const std::string& path, const std::string& inner, std::optional<std::string> group,
          bool unselectable) {
    const std::uint8_t flags = e.cold.present() ? e.cold->selection : 0;
    if ((flags & 4) != 0) group = path;
    if ((flags & 2) != 0) unselectable = true;
    bool produced = false;
    if (!unselectable && handlers && e.handlers.present() && e.handlers->on_copy)
      handlers->emplace_back(path, e.handlers->on_copy);
    const bool input = e.cold.present() && e.cold->input;
    if (!unselectable && e.text && (flags & 1) != 0 && !e.text->secure && !input) {
      OffscreenText t;
      t.spec = e.text;
      // What the commit does before showing a text, so indices agree with the mounted node.
      if (t.spec->cold.present() && !t.spec->cold->isolate_marks.empty()) t.spec.make_mut().apply_isolates();
      if (t.spec->text_case != 2 && !t.spec->source_map) t.spec.make_mut().apply_case();
      t.list = std::string(at.list);
      t.row = std::string(at.row);
      t.inner = inner;
      t.path = path;
      t.key = e.key_text;
      t.group = group;
      t.row_index = at.row_index;
      t.order = order++;
      out.push_back(std::move(t));
      produced = true;
    }
    std::optional<bool> in_row;
    std::size_t k = 0;
    e.all_children([&](const el::El& child) {
      const std::optional<std::string_view> key =
          child.key_text ? std::optional<std::string_view>(*child.key_text) : std::nullopt;
      const std::size_t before = out.size();
      el(child, commit::path::node_path(path, key, k), commit::path::node_path(inner, key, k), group, unselectable);
      if (out.size() > before) {
        if (produced) {
          if (!in_row) in_row = pn_in_row(e);
          out[before].tab = *in_row ? 1 : 0;
        }
        produced = true;
      }
      ++k;
    });
  }
};

}  // namespace

std::string_view OffscreenText::text() const { return spec ? std::string_view(spec->text) : std::string_view(); }

bool Pins::has_text_row(std::string_view row) const {
  return std::any_of(texts.begin(), texts.end(), [&](const OffscreenText& t) { return t.row == row; });
}

bool Pins::pinned(std::string_view row) const { return std::find(rows.begin(), rows.end(), row) != rows.end(); }

void Pins::sync(std::shared_ptr<Pins>& pins, PinsCommand command) {
  if (std::holds_alternative<PinsCommand::Clear>(command.v)) {
    if (pins) pins->rows.clear(), pins->texts.clear(), pins->handlers.clear();
    return;
  }
  if (!pins) pins = std::make_shared<Pins>();
  if (auto* keep = std::get_if<PinsCommand::Keep>(&command.v)) {
    pins->rows.clear();
    if (keep->a) pins->rows.push_back(*keep->a);
    if (keep->b && !pins->pinned(*keep->b)) pins->rows.push_back(*keep->b);
    std::erase_if(pins->texts, [&](const OffscreenText& t) { return !pins->pinned(t.row); });
    return;
  }
  auto& add = std::get<PinsCommand::Add>(command.v);
  if (!pins->pinned(add.row)) pins->rows.push_back(add.row);
  for (auto& t : add.texts) pins->texts.push_back(std::move(t));
  for (auto& h : add.handlers) pins->handlers.push_back(std::move(h));
}

void collect_virtual_row_selection(const el::El& row, const RowWalk& at, std::vector<OffscreenText>& out,
                                   PinnedHandlers* handlers) {
  Walk walk{at, out, handlers};
  walk.el(row, commit::path::node_path(at.list, at.row, 0), std::string(), at.group, at.unselectable);
}

void collect_row_into_pins(const std::shared_ptr<Pins>& pins, const el::El& row, const RowWalk& at) {
  if (pins) collect_virtual_row_selection(row, at, pins->texts, &pins->handlers);
}

el::El build_row(const el::virtual_rows::RowSource& source, const states::States& states, std::string_view list,
                 std::string_view key, std::size_t index, std::optional<std::vector<std::string>>* diagnostics) {
  el::El row = (*source.build)(states, index);
  row.key_text = std::string(key);
  if (!veda::input::key_diagnostics::clean_with(row)) {
    const auto found = veda::input::key_diagnostics::repair_at(row, std::string(list) + "/" + std::string(key));
    if (diagnostics && *diagnostics)
      for (const auto& d : found) (*diagnostics)->push_back(d.message);
    else
      veda::input::key_diagnostics::warn_once(found);
  }
  return row;
}

text_selection::SelectedText offscreen_piece(const OffscreenText& t, std::uint64_t start, std::uint64_t end,
                                             std::optional<std::string_view> base) {
  text_selection::SelectedText p;
  if (!base) {
    p.path = t.path;
  } else if (t.path != *base) {
    const std::string_view b = *base;
    p.path = t.path.size() > b.size() && t.path.starts_with(b) && t.path[b.size()] == '/' ? t.path.substr(b.size() + 1)
                                                                                          : t.path;
  }
  const std::string_view text = t.text();
  if (t.spec)
    if (auto src = t.spec->copy_slice(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)))
      p.source = std::move(*src);
  if (start <= end && end <= text.size() && pn_boundary(text, start) && pn_boundary(text, end))
    p.text = std::string(text.substr(start, end - start));
  p.key = t.key;
  p.start = start;
  p.end = end;
  p.length = text.size();
  // The copyable core: without the skipped runs at either edge.
  std::uint64_t c0 = 0, c1 = text.size();
  if (t.spec && t.spec->cold.present()) {
    const auto& skip = t.spec->cold->copy_skip;
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [a, b] : skip)
        if (a <= c0 && c0 < b) c0 = std::min<std::uint64_t>(b, text.size()), moved = true;
    }
    for (bool moved = true; moved;) {
      moved = false;
      for (const auto& [a, b] : skip)
        if (const std::uint64_t to = std::max<std::uint64_t>(a, c0); a < c1 && c1 <= b && to != c1)
          c1 = to, moved = true;
    }
    if (c0 >= c1) c0 = 0, c1 = text.size();
  }
  p.whole = p.length > 0 && start < end && start <= c0 && end >= c1;
  return p;
}

}  // namespace veda::runtime::selection::selectable::virtual_selection::pins
