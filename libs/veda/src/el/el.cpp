#include <veda/el/el.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/memo/built.hpp>

#include <bit>
#include <cstdint>
#include <utility>

namespace veda::el {

El::El() = default;
El::El(const El&) = default;
El::El(El&&) noexcept = default;
El& El::operator=(const El&) = default;
El& El::operator=(El&&) noexcept = default;
El::~El() = default;

El El::key(std::string_view text) && {
  key_text.emplace(text);
  return std::move(*this);
}

void El::push_child(El c) {
  if (c.flags & flag::VIRTUAL_BELOW) flags |= flag::VIRTUAL_BELOW;
  if (c.memo)
    flags |= flag::MEMO;
  else
    flags &= static_cast<std::uint16_t>(~flag::MEMO);
  children.push_back(std::move(c));
}

El El::child(El c) && {
  push_child(std::move(c));
  return std::move(*this);
}

void El::all_children(const std::function<void(const El&)>& visit) const {
  if (memo && memo->shared)
    for (const El& c : memo->shared->children) visit(c);
  for (const El& c : children) visit(c);
}

El text(std::string content) {
  El el;
  auto spec = zevo_zovi::Rc<text_spec::TextSpec>::make();
  spec.make_mut().text = std::move(content);
  el.text = std::move(spec);
  el.role = 1;
  return el;
}

bool visual_memo_equal(const visual::Visual& a, const visual::Visual& b) {
  return a.background == b.background && a.opacity == b.opacity &&
         std::bit_cast<std::uint32_t>(a.radius) == std::bit_cast<std::uint32_t>(b.radius);
}

}  // namespace veda::el
