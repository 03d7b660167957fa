#pragma once
// The rare element fields, held copy-on-write and absent until first written.
#include <veda/el/a11y.hpp>
#include <veda/el/anchor.hpp>
#include <veda/el/scroll.hpp>
#include <veda/el/text.hpp>
#include <veda/el/virtual_spec.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/growth.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zevo_zovi::live {
struct Bound;
}
namespace dovu_diradi::looping {
struct LoopSpec;
}
namespace dovu_diradi::curve {
struct Anim;
}
namespace dovu_diradi::transition {
struct Transition;
}
namespace veda::memo::built {
struct Built;
}
namespace veda::el {
struct GrowthSpec;
namespace focus {
struct FocusSpec;
}
namespace sticky {
struct Sticky;
}
namespace virtual_rows {
struct RowSource;
}
namespace input {
struct InputSpec;
}
}  // namespace veda::el

namespace veda::el::rare {

struct ElCold {
  ElCold();
  ElCold(const ElCold&);
  ElCold& operator=(const ElCold&);
  ~ElCold();

  std::vector<zevo_zovi::live::Bound> live;
  // Per binding of `live`, same order: the animations of rising and falling values; an
  // absent one (or a short list) sets the value at once.
  std::vector<zevo_zovi::Boxed<dovu_diradi::curve::Anim>> live_rising;
  std::vector<zevo_zovi::Boxed<dovu_diradi::curve::Anim>> live_falling;
  std::optional<anchor::Anchor> anchor;
  std::optional<std::string> help;
  std::optional<CowText> label;
  scroll::ScrollEdges scroll_edges;
  a11y::A11y a11y;
  std::string_view role_name = "group";  // static text
  zevo_zovi::Rc<focus::FocusSpec> focus;
  zevo_zovi::Boxed<dovu_diradi::looping::LoopSpec> looping;
  zevo_zovi::Boxed<dovu_diradi::curve::Anim> opacity_motion;
  zevo_zovi::Boxed<dovu_diradi::transition::Transition> transition;
  // The id a shared-element flight matches the element by across commits, and the spring
  // (duration, bounce) it flies with; none takes the flight's own.
  zevo_zovi::Rc<std::string> matched;
  std::optional<std::pair<float, float>> matched_spring;
  zevo_zovi::Boxed<std::string> wheel_target;  // key of the element wheel input scrolls
  zevo_zovi::Boxed<sticky::Sticky> sticky;
  zevo_zovi::Boxed<GrowthSpec> growth;
  // A growth-stack row's own growth motion (tag 2: none) and the name of the node by which it
  // joins its neighbour rows.
  std::optional<zevo_zovi::growth::GrowKind> grow_kind;
  zevo_zovi::Boxed<std::string> join;
  float stream = -1;  // at least 0: this text streams in
  std::optional<virtual_list::Spec> virtual_spec;
  zevo_zovi::Rc<virtual_rows::RowSource> rows;
  zevo_zovi::Rc<memo::built::Built> expanded_memo;
  zevo_zovi::Boxed<input::InputSpec> input;
  std::optional<std::pair<float, float>> motion;  // duration, bounce
  std::optional<std::array<float, 4>> lead;
  std::optional<std::uint8_t> scroll_mode;
  std::uint8_t scroll_flags = 0;
  bool scroll_anchoring = false;  // the first visible element holds still as content above changes
  // Set by the runtime, never by the builders.
  std::optional<float> estimate;  // the row-extent estimate of a virtual list
  std::optional<std::uint64_t> spare_u64;
  std::optional<std::uint32_t> spare_u32;
  std::optional<std::array<float, 3>> spare_triple;
  std::optional<std::variant<std::array<float, 3>, std::array<std::uint32_t, 3>>> disc;  // a disc request
  std::optional<std::string_view> spare_static;
  std::optional<std::pair<std::string_view, std::string_view>> span_record;  // inherited by descendants
  zevo_zovi::Rc<std::string> growth_stack;  // non-empty marks a growth stack
  float second_scale = 1;
  float room = 0;  // 0: none
  std::optional<bool> spare_flag;
  std::uint8_t side = 255;  // left and right swap in right-to-left layouts; 255 none
  std::uint8_t tip_placement = 255;  // where the tooltip goes: 0 above, 1 below, 2 left, 3 right; 255 none
  bool default_help = false;  // its help shows without the pointer when it is the first to ask
  bool help_reset = false;  // the help builders clear it
  std::uint8_t still_stop = 0;  // stops the inheritance of `still`
  std::uint8_t virtual_marker = 0;
  std::uint8_t selection = 0;  // bit 0 selectable text, bit 1 unselectable, bit 2 selection group

  // Memo reuse: live bindings or a text input never count as equal; the focus part by
  // identity; the rest by value.
  bool operator==(const ElCold& other) const;
};

}  // namespace veda::el::rare
