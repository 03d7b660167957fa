#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/virtual_rows.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veda::el {

El&& El::virtualize(float estimate) && {
  auto& rare = cold.deref_mut();
  rare.estimate = estimate;
  rare.virtual_marker = 1;
  flags |= flag::VIRTUAL_BELOW;
  return std::move(*this);
}

El&& El::virtual_rows(virtual_rows::RowSource source) && {
  cold.deref_mut().rows = zevo_zovi::Rc<virtual_rows::RowSource>::make(std::move(source));
  return std::move(*this);
}

El&& El::growth(GrowthSpec spec) && {
  cold.deref_mut().growth = zevo_zovi::Boxed<GrowthSpec>::make(spec);
  return std::move(*this);
}

El&& El::virtual_scale(float scale) && {
  if (std::isnan(scale)) return std::move(*this);
  cold.deref_mut().virtual_spec = virtual_list::Spec{std::max(scale, 0.0f)};
  return std::move(*this);
}

}  // namespace veda::el
