#pragma once
// A mock application window of the practice desktop: its frame (place, shadows, focus outline,
// veil) around one of four drawn contents, and the small builders the contents share.
#include <velloran_stage/demo.hpp>

#include <veda/el/el.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/tok.hpp>

#include <array>
#include <string_view>

namespace velloran_stage {

// The variant names ("Tiled", "Floated", "Fullscreen"; "Tiled", "Lifted", "Behind") that
// element keys carry; an unknown byte names what it is drawn as.
std::string_view name(demo::Mode mode);
std::string_view name(demo::Pose pose);

// One window as a workspace places it.
struct MockWindow {
  std::string_view app;              // bundle identifier
  std::array<float, 4> frame{};      // x, y, width, height as fractions of the workspace area
  demo::Pose pose = demo::Pose::Tiled;
  demo::Mode mode = demo::Mode::Tiled;  // the workspace's
  bool focused = false;                 // drawn last
  bool reduce_motion = false;
};

}  // namespace velloran_stage

namespace velloran_stage::window {

// The window element, keyed "w-{app}", or "w-{app}-{mode}-{pose}" under reduce motion.
veda::el::El window(const MockWindow& w, float hairline);

// Three traffic-light dots, grey when not active.
veda::el::El lights(bool active);
// A keyed spacer of flex-grow 1.
veda::el::El space(std::string_view key);
// One line of text, cut with a fade when it does not fit.
veda::el::El words(std::string_view key, std::string_view text, const zevo_zovi::tok::TextStyle& font,
                   zevo_zovi::Color color);

}  // namespace velloran_stage::window
