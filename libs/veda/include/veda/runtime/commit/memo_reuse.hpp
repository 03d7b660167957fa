#pragma once
// Splicing previously flattened runs of nodes into a new tree instead of walking their
// elements again, the comparisons that decide it, and the undo for a discarded measure.
#include <veda/el/memo/built.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/hash.hpp>
#include <veda_layout/store.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}
namespace veda::el::visual {
struct Visual;
}
namespace veda::el::rare {
struct ElCold;
}
namespace veda::el::drop {
struct DropSpec;
}
namespace veda::input::canvas_input {
struct CanvasInput;
}

namespace veda::runtime::commit::flatten {
struct FlattenScratch;
}

namespace veda::runtime::commit::memo_reuse {

using HoverCurves = zevo_zovi::Rc<std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>>;

// The context a run was flattened in; a run is spliced only into an equal one.
struct InheritedFlatten {
  std::optional<std::pair<std::string_view, std::string_view>> span;  // the parent's span record
  float scale = 0;
  std::array<float, 2> spring{};  // duration, bounce
  std::optional<zevo_zovi::color::Color> foreground;
  std::uint8_t row_kind = 0;
  bool virtual_source = false;  // the parent's cold record holds a row source
  bool still = false;
  bool hidden = false;
  bool rtl = false;
  bool direction_set = false;

  bool operator==(const InheritedFlatten&) const = default;
};

// A subtree flattened fresh under a memo record in this run.
struct PendingFlat {
  std::uint64_t tag = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  InheritedFlatten context;
  HoverCurves hover;  // the parent's curves when it was flattened
  // The record the run was flattened from: a later element is compared with its root, so a
  // record rebuilt under the same tag with new closures never splices stale nodes.
  zevo_zovi::Rc<memo::built::Built> source;
};

// A flattened run in the committed tree.
struct FlattenedMemo {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
  types::NodeId first_id = 0;
  types::NodeId last_id = 0;
  InheritedFlatten context;
  HoverCurves hover;
  zevo_zovi::Rc<memo::built::Built> source;
};

using FlattenedMap = std::unordered_map<std::uint64_t, FlattenedMemo, veda_layout::hash::FxU64>;

// One splice: where the run landed, where it came from, and how.
struct ReuseSpan {
  std::uint64_t new_start = 0;
  std::uint64_t old_start = 0;
  std::uint64_t length = 0;
  bool paths_kept = false;
  bool moved = false;  // the old nodes were moved out and stubs left behind
  // A subtree flatten proved unchanged: its nodes kept everything, their laid-out text and
  // paint epoch too, and are handed back whole if apply must compare them node by node.
  bool kept = false;
  bool operator==(const ReuseSpan&) const = default;
};

// The values a flatten call receives from its parent that a run's context is made of.
struct ReuseInput {
  std::optional<std::size_t> parent;
  std::uint64_t index = 0;        // sibling position
  std::string_view parent_path;
  std::uint8_t row_kind = 0;
  std::array<float, 2> spring{};
  float scale = 1;
};

struct Reused {
  bool spliced = false;
  std::uint32_t handle = 0;  // the layout slot of the run's root
};

// Splices the element's flattened run when nothing flatten would derive from it can differ.
// Nothing changes when it answers false.
Reused try_reuse_memo(const el::El& element, const ReuseInput& in, veda_layout::LayoutStore& store,
                      std::vector<types::Node>& nodes, flatten::FlattenScratch& scratch);

bool same_root_el(const el::El& element, const el::El& root, bool ignore_children);
bool same_visual(const el::visual::Visual& a, const el::visual::Visual& b);
bool same_handlers(const zevo_zovi::Cold<el::handler_set::Handlers>& a,
                   const zevo_zovi::Cold<el::handler_set::Handlers>& b);
bool same_el_cold(const el::rare::ElCold& a, const el::rare::ElCold& b);
// The gesture and drop-target records: the same closures by identity and the same plain values.
bool same_gestures(const zevo_zovi::Boxed<::veda::input::canvas_input::CanvasInput>& a,
                   const zevo_zovi::Boxed<::veda::input::canvas_input::CanvasInput>& b);
bool same_drop(const zevo_zovi::Boxed<el::drop::DropSpec>& a, const zevo_zovi::Boxed<el::drop::DropSpec>& b);

// Both absent, or both present and equal by value.
template <class B>
bool opt_box_eq(const B& a, const B& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Whether the old root path is the one the element would get under the parent path.
bool path_matches(std::string_view old_root_path, std::string_view parent_path,
                  std::optional<std::string_view> key, std::uint64_t index);

// The context a child of `parent` is flattened in, with the parent's hover curves.
std::pair<InheritedFlatten, HoverCurves> inherited_for(std::optional<std::size_t> parent,
                                                       const std::vector<types::Node>& nodes,
                                                       std::uint8_t row_kind,
                                                       std::optional<zevo_zovi::color::Color> foreground,
                                                       float scale, std::array<float, 2> spring);

// Undoes the path takeovers and node moves of a measure that is thrown away.
void restore_moved_nodes(std::vector<types::Node>& old_nodes, std::vector<types::Node>& new_nodes,
                         const std::vector<ReuseSpan>& spans,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& matches);

}  // namespace veda::runtime::commit::memo_reuse
