#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/scroll.hpp>
#include <veda/el/sticky.hpp>

#include <algorithm>
#include <cmath>

namespace veda::el::scroll {

std::optional<std::array<float, 2>> FadeStyle::packed_stops() const {
  const std::array<float, 6>* values = nullptr;
  if (first.enabled != 0)
    values = &first.values;
  else if (second && second->tag == 1)
    values = &second->values;
  if (values == nullptr) return std::nullopt;
  std::array<std::uint32_t, 6> q{};
  for (std::size_t i = 0; i < 6; ++i) {
    const float v = (*values)[i];
    q[i] = std::isnan(v) ? 0u : static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 200.0f));
  }
  return std::array<float, 2>{static_cast<float>(q[0] + 256 * q[1] + 65536 * q[2]),
                              static_cast<float>(q[3] + 256 * q[4] + 65536 * q[5])};
}

}  // namespace veda::el::scroll

namespace veda::el {

El& El::set_scroll(std::uint8_t mode) & {
  auto& rare = cold.deref_mut();
  rare.scroll_mode = mode;
  rare.scroll_flags = 0;
  // Hidden across, scroll down: overflow codes 2 and 3 in bits 4-5 and 6-7.
  style.flow = static_cast<std::uint8_t>((style.flow & 0x0F) | (2 << 4) | (3 << 6));
  if (style.cold) {
    style.cold->overflow_x = flexgrid::Overflow::Hidden;
    style.cold->overflow_y = flexgrid::Overflow::Scroll;
  }
  return *this;
}

El&& El::scroll_margin(float margin) && {
  cold.deref_mut().scroll_edges.margin = std::isnan(margin) ? 0.0f : std::max(margin, 0.0f);
  return std::move(*this);
}

El&& El::scroll_anchoring() && {
  cold.deref_mut().scroll_anchoring = true;
  return std::move(*this);
}

El&& El::sticky(const sticky::Sticky& spec) && {
  cold.deref_mut().sticky = zevo_zovi::Boxed<sticky::Sticky>::make(spec);
  return std::move(*this);
}

El&& El::scroll_edge_fade(float width) && {
  auto& edges = cold.deref_mut().scroll_edges;
  edges.start = {};
  edges.end.reset();
  edges.edge_word = 0;
  edges.edge_bytes = {};
  edges.fade_width = std::isnan(width) ? 0.0f : std::clamp(width, 0.0f, 65504.0f);
  return std::move(*this);
}

El&& El::set_wheel_scrolls(std::string_view key) && {
  cold.deref_mut().wheel_target = zevo_zovi::Boxed<std::string>::make(key);
  return std::move(*this);
}

El&& El::chain_scroll_offset(Fn<void(const layout_watch::ScrollPos&)> watcher) && {
  auto& set = handlers.deref_mut();
  if (set.scroll_watch) {
    auto first = std::move(set.scroll_watch);
    set.scroll_watch = Fn<void(const layout_watch::ScrollPos&)>::make(
        [first = std::move(first), second = std::move(watcher)](const layout_watch::ScrollPos& pos) {
          (*first)(pos);
          (*second)(pos);
        });
  } else {
    set.scroll_watch = std::move(watcher);
  }
  return std::move(*this);
}

}  // namespace veda::el
