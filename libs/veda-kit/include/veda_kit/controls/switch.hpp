#pragma once
// The on/off toggle: a track with a sliding thumb in the sized raised style, the compact
// raised style or the flat style, optionally after a label and a description.
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda_kit::controls::switch_ {

using SwitchSize = std::uint8_t;  // 0 to 4

struct TrackGeometry {
  float width = 0, height = 0, radius = 0;
  bool operator==(const TrackGeometry&) const = default;
};
struct ThumbGeometry {
  float width = 0, height = 0, x = 0, y = 0, radius = 0;
  bool operator==(const ThumbGeometry&) const = default;
};
struct SwitchGeometry {
  TrackGeometry track;
  ThumbGeometry thumb;
  bool operator==(const SwitchGeometry&) const = default;
};

// The raised geometry for the style, size, state and on flag.
SwitchGeometry raised_geometry(bool compact, SwitchSize size, ControlState state, bool on);

struct Switch {
  Acts acts;
  std::optional<std::string> label_text;
  std::optional<std::string> description_text;
  bool on = false;
  bool is_flat = false;      // wins over compact and size
  bool is_compact = false;   // wins over size
  bool hides_label = false;
  SwitchSize switch_size = 0;
  ControlState control_state = ControlState::Rest;

  static Switch make(bool on) {
    Switch s;
    s.on = on;
    return s;
  }
  Switch label(std::string_view t) && {
    label_text = std::string(t);
    return std::move(*this);
  }
  Switch description(std::string_view t) && {
    description_text = std::string(t);
    return std::move(*this);
  }
  Switch flat(bool v = true) && {
    is_flat = v;
    return std::move(*this);
  }
  Switch compact(bool v = true) && {
    is_compact = v;
    return std::move(*this);
  }
  Switch size(SwitchSize v) && {
    switch_size = v;
    return std::move(*this);
  }
  Switch hide_label(bool v = true) && {
    hides_label = v;
    return std::move(*this);
  }
  Switch state(ControlState s) && {
    control_state = s;
    return std::move(*this);
  }

  veda::el::El build(const Kit& kit) &&;
  // The track with its thumb, for both raised styles.
  static veda::el::El raised_switch(bool on, ControlState state, const Kit& kit, const TrackGeometry& track,
                                    const ThumbGeometry& thumb);
};

}  // namespace veda_kit::controls::switch_
