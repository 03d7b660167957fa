#include <veda/el/el.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/memo/built.hpp>

#include <bit>
#include <ostream>
#include <cstdint>
#include <utility>

namespace veda::el {

El::El() = default;
El::El(const El&) = default;
El::El(El&&) noexcept = default;
El& El::operator=(const El&) = default;
void El::move_from(El& o) noexcept {
  style = std::move(o.style);
  visual = std::move(o.visual);
  children = std::move(o.children);
  key_text = std::move(o.key_text);
  text = std::move(o.text);
  handlers = std::move(o.handlers);
  memo = std::move(o.memo);
  cold = std::move(o.cold);
  flags = o.flags;
  role = o.role;
  spare_byte = o.spare_byte;
  spare_factor = o.spare_factor;
}
El::~El() = default;

El&& El::key(std::string_view text) && {
  key_text.assign(text);
  return std::move(*this);
}

El&& El::key(std::string&& text) && {
  key_text.assign(text);
  return std::move(*this);
}

El&& El::key(const char* text) && { return std::move(*this).key(std::string_view(text)); }

namespace {

std::size_t next_capacity(std::size_t size) {
  if (size == 0) return 4;
  if (size < 32) return 32;
  return size * (size < 64 ? 4 : 2);
}

// Apart from the push, which then saves no registers for the rare growth.
[[gnu::noinline]] void grow(std::vector<El>& children) { children.reserve(next_capacity(children.size())); }

}  // namespace

void El::push_child(El&& c) {
  if (c.flags & flag::VIRTUAL_BELOW) flags |= flag::VIRTUAL_BELOW;
  if (c.memo)
    flags |= flag::MEMO;
  else
    flags &= static_cast<std::uint16_t>(~flag::MEMO);
  // Views push children one at a time, and each growth moves every child pushed so far: a
  // list past four children grows straight to 32, then fourfold while short, then twofold.
  if (children.size() == children.capacity()) grow(children);
  children.push_back(std::move(c));
}

void El::push_child(const El& c) { push_child(El(c)); }

El&& El::child(El c) && {
  push_child(std::move(c));
  return std::move(*this);
}

void El::all_children(const std::function<void(const El&)>& visit) const {
  if (memo && memo->shared)
    for (const El& c : memo->shared->children) visit(c);
  for (const El& c : children) visit(c);
}

El&& El::absolute(float x, float y) && {
  using flexgrid::Dim;
  style.set_absolute_inset({.left = Dim::length(x), .right = Dim::automatic(), .top = Dim::length(y),
                            .bottom = Dim::automatic()});
  return std::move(*this);
}

El&& El::mt(float v) && {
  style.set_margin_top(v);
  return std::move(*this);
}

El&& El::mb(float v) && {
  style.set_margin_bottom(v);
  return std::move(*this);
}

El&& El::ml(float v) && {
  style.set_margin_left(v);
  return std::move(*this);
}

El&& El::mr(float v) && {
  style.set_margin_right(v);
  return std::move(*this);
}

El&& El::mx(float v) && {
  style.set_margin_x(flexgrid::Dim::length(v));
  return std::move(*this);
}

El&& El::my(float v) && {
  style.set_margin_y(flexgrid::Dim::length(v));
  return std::move(*this);
}

El&& El::equal_columns(std::uint32_t n) && {
  style.set_equal_columns(n);
  return std::move(*this);
}

El&& El::grid_cell(std::uint16_t column_index) && {
  style.set_grid_cell(column_index);
  return std::move(*this);
}

El text(std::string content) {
  El el;
  el.text = text_spec::fresh(std::move(content));
  el.role = 1;
  return el;
}

El text(std::string_view content) { return text(std::string(content)); }
El text(const char* content) { return text(std::string(content)); }

El icon(const rivi_rodu::icon::IconSource& source, float size) {
  El el;
  el.style.set_width(flexgrid::Dim::length(size));
  el.style.set_height(flexgrid::Dim::length(size));
  auto& cold = el.visual.cold.deref_mut();
  cold.icon = &source;
  cold.icon_color = zevo_zovi::Color{1, 1, 1, 1};
  cold.icon_color_set = false;
  el.role = 3;
  return el;
}

std::ostream& operator<<(std::ostream& out, const KeyText& k) {
  if (!k) return out << "(no key)";
  return out << '"' << k.view() << '"';
}

bool visual_memo_equal(const visual::Visual& a, const visual::Visual& b) {
  return a.background == b.background && a.opacity == b.opacity &&
         std::bit_cast<std::uint32_t>(a.radius) == std::bit_cast<std::uint32_t>(b.radius);
}

}  // namespace veda::el
