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
         level == o.level && expanded == o.expanded && checked == o.checked && spare_byte == o.spare_byte &&
         more == o.more;
}

}  // namespace veda::el::a11y
