#pragma once
// What every element of the committed tree currently shows, for the developer trace and
// window scripts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veda::runtime::elements {

using Box = std::array<float, 4>;  // x, y, width, height

struct ElementInfo {
  bool loop_present = false;
  float loop_phase = 0;
  std::optional<std::size_t> parent;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> input_selection;
  std::string path;  // node path, or the synthetic name of a link, mark or flight entry
  std::optional<std::string> key;
  std::optional<std::string> label;
  std::optional<std::string> text;  // never for secure text
  std::optional<std::string> help;
  std::optional<std::string> selected_text;
  std::string_view role = "group";
  std::optional<std::string_view> trace_name;
  std::optional<std::pair<std::string_view, std::string_view>> trace_class;
  std::optional<std::pair<std::string_view, std::string_view>> trace_host;
  Box box{};
  Box layout_box{};
  std::array<float, 4> fill{};
  Box visible{};
  std::array<float, 2> scroll{};
  std::optional<std::array<float, 4>> foreground;
  std::optional<Box> caret;
  float opacity = 1;
  float scale = 1;
  float blur = 0;
  float ring = 0;
  float highlight = 0;
  std::uint32_t motion_bits = 0;
  bool focusable = false;
  bool focused = false;
  bool focus_visible = false;
  bool inert = false;
  bool exiting = false;
  bool animating = false;
  bool revealing = false;
  bool scrolling = false;
  bool in_scroller = false;
  bool spacer = false;
  bool pressable = false;
};

// The part of two boxes both cover; width and height never below 0.
Box intersect(const Box& a, const Box& b);
// The smallest box holding both; an empty box adds nothing.
Box unite(const Box& a, const Box& b);

}  // namespace veda::runtime::elements
