#include <veda/el/a11y.hpp>

namespace veda::el::a11y {

A11y::A11y() = default;
A11y::A11y(const A11y&) = default;
A11y& A11y::operator=(const A11y&) = default;
A11y::~A11y() = default;

A11yMore& A11y::more_mut() {
  if (!more) more = zevo_zovi::Boxed<A11yMore>::make();
  return *more;
}

bool A11y::operator==(const A11y& o) const {
  return secure == o.secure && disabled == o.disabled && hidden == o.hidden && spare_flag == o.spare_flag &&
         level == o.level && expanded == o.expanded && checked == o.checked && live == o.live &&
         more == o.more;
}

}  // namespace veda::el::a11y

#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/rare.hpp>

namespace veda::el::a11y {

std::uint8_t role_index(std::string_view word) {
  for (std::size_t i = 0; i < ROLES.size(); ++i)
    if (ROLES[i] == word) return static_cast<std::uint8_t>(i);
  return ROLE_OUTSIDE;
}

}  // namespace veda::el::a11y

namespace veda::el {

El&& El::a11y_role(std::string_view static_word) && {
  const std::uint8_t index = a11y::role_index(static_word);
  role = index;
  if (index == a11y::ROLE_OUTSIDE) cold.deref_mut().role_name = static_word;
  return std::move(*this);
}

El&& El::label(std::string_view text) && {
  cold.deref_mut().label = CowText(std::string(text));
  return std::move(*this);
}

El&& El::description(CowText text) && {
  cold.deref_mut().a11y.more_mut().description = std::move(text);
  return std::move(*this);
}

El&& El::shortcut_hint(std::string text) && {
  cold.deref_mut().a11y.more_mut().shortcut_hint = std::move(text);
  return std::move(*this);
}

El&& El::active_descendant(std::string key) && {
  if (key.empty()) return std::move(*this);
  cold.deref_mut().a11y.more_mut().active_descendant = std::move(key);
  return std::move(*this);
}

El&& El::level(std::uint32_t value) && {
  cold.deref_mut().a11y.level = value;
  return std::move(*this);
}

El&& El::expanded(bool value) && {
  cold.deref_mut().a11y.expanded = value;
  return std::move(*this);
}

El&& El::checked(bool value) && {
  cold.deref_mut().a11y.checked = value ? 1 : 0;
  return std::move(*this);
}

El&& El::checked_mixed() && {
  cold.deref_mut().a11y.checked = 2;
  return std::move(*this);
}

El&& El::position_in_set(std::uint64_t position, std::uint64_t size) && {
  cold.deref_mut().a11y.more_mut().position_in_set = std::pair{position, size};
  return std::move(*this);
}

El&& El::invalid(bool value) && {
  cold.deref_mut().a11y.more_mut().invalid = value;
  return std::move(*this);
}

El&& El::a11y_hidden() && {
  cold.deref_mut().a11y.hidden = true;
  return std::move(*this);
}

El&& El::disabled(bool value) && {
  if (!value) {
    if (cold.present()) cold.deref_mut().a11y.disabled = false;
    return std::move(*this);
  }
  auto& rare = cold.deref_mut();
  rare.a11y.disabled = true;
  if (!rare.focus) rare.focus = zevo_zovi::Rc<focus::FocusSpec>::make();
  auto& spec = rare.focus.make_mut();
  spec.focusable = false;
  spec.refused = true;
  return std::move(*this);
}

}  // namespace veda::el
