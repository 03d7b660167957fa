#pragma once
// The kit's own scroll bar: a track, a slot and a thumb whose frames, colour and opacity are
// live values, so following the scroll position, hovering and fading never rebuild the view.
// Per-scroller state lives in a thread-local registry keyed by runtime and area key.
#include <veda/runtime/scroll/tables.hpp>
#include <veda_kit/scroll_bar/visibility.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zevo_zovi::live {
class Source;
}
#include <veda/el/records.hpp>
namespace veda::el::handlers {
struct Drag;
struct PointerEvent;
}  // namespace veda::el::handlers

namespace veda_kit::scroll_bar {

using veda::el::layout_watch::ScrollPos;

struct Track {
  std::pair<float, float> rise{0.14f, 0};  // spring of a rising opacity
  std::pair<float, float> fall{0.28f, 0};  // spring of a falling opacity
  double linger = visibility::LINGER;
  std::pair<float, float> geometry{0.12f, 0};
  float thickness = 14, inset_across = 2, inset_along = 2, min_thumb = 24, thumb_inset = 0, lead_reserve = 0,
        cross_reserve = 0, pixel_scale = 0;
  bool force_overlay = false, outside = false, horizontal = false, drag_on_slot = false, area_reveal = false,
       exact_strip = false, visible_only = false;
  bool operator==(const Track&) const = default;
};

struct BarStyle {
  Track track;
  zevo_zovi::Color color, color_active;
  float thin = 6, wide = 10;
  bool operator==(const BarStyle&) const = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// Where the bar's parts go for a position.
struct Geometry {
  bool needed = false;
  float thickness = 0;     // T
  float track_length = 0;  // may be negative when the viewport is short
  float thumb_length = 0, thumb_pos = 0;  // L and p, without the thumb inset
  Rect track, slot, thumb;
  bool operator==(const Geometry&) const = default;
};
Geometry geometry(const BarStyle& style, const ScrollPos& pos, bool wide);

struct Press {
  enum class Kind : std::uint8_t { Idle, Thumb, Paging };
  Kind kind = Kind::Idle;
  float grab = 0;     // Thumb
  int direction = 0;  // Paging: -1 or +1
  bool operator==(const Press&) const = default;
};

struct Bar {
  Bar();
  std::shared_ptr<zevo_zovi::live::Source> track_pos, track_size, slot_pos, slot_size, thumb_pos, thumb_size,
      thumb_color, opacity;
  visibility::State state;
  Press press;
  bool recorded = false, record_moved = false;
  std::array<float, 2> record_at{}, record_seen{};
  std::optional<BarStyle> style;
  double now = 0;
  ScrollPos pos;
  bool rtl = false, over_bar = false, widened = false, over_area = false;

  bool needed() const;
  bool demand() const;
  // A reported position: moves the track and thumb and runs the visibility machine.
  void follow(const ScrollPos& p, bool overlay, bool moved, bool committed, double time);
  void drag(std::string_view target, bool jumps, veda::el::handlers::Drag& d, veda::el::Tx& tx);
  void pointer(float x, float y, float window_x, float window_y);
  void area_hover(bool entered);
  visibility::Report visibility(const visibility::Event& e);
  void widen();
  visibility::Report let_go();
  // Writes every drawn value at once from the stored position.
  void redraw();
};

// This thread's bar for the runtime and area key; the 257th key clears the table first.
std::shared_ptr<Bar> kept(std::uint64_t runtime_id, std::string_view area_key);
// Bars this thread remembers.
std::size_t bars();

// The area keyed `area_key` holding the scroller and its bar, in the default style.
veda::el::El scroll_bar(const Kit& kit, std::string_view area_key, std::string_view scroller_key,
                        veda::el::El scroller);
veda::el::El attach(const BarStyle& style, std::string_view area_key, std::string_view scroller_key,
                    veda::el::El area, veda::el::El scroller);

}  // namespace veda_kit::scroll_bar
