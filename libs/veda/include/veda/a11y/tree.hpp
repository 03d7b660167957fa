#pragma once
// The accessibility tree of one runtime: the walk over the node store that picks which nodes
// get a record and hashes each record's content, the build of the changed records, and the
// state kept from activation on (the records last sent, the frame signature). The per-frame
// update that drives them is in <veda/a11y/update.hpp>.
#include <axtree/records.hpp>
#include <veda/a11y/text/long_field.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y::tree {

// A synthetic child's part of an element's identifier (the low 16 bits).
inline constexpr std::uint64_t BLOCK = 65536;
inline constexpr std::uint64_t LAST_RUN = 32766;
inline constexpr std::uint64_t LINE_BOX = 32767;
inline constexpr std::uint64_t FIRST_LINK = 32768;
inline constexpr axtree::NodeId ROOT = 1;
inline constexpr axtree::NodeId TOOLTIP = 2;
inline constexpr axtree::NodeId ANNOUNCEMENT = 3;

// The record identifier of a node id; 0 for ids that cannot have one (0, and ids whose
// record would not fit 64 bits).
axtree::NodeId element_id(std::uint64_t node_id);

// What a node inherits from its ancestors in the walk.
struct Walk {
  std::size_t slot = 0;  // the nearest recorded ancestor's slot, or the node's own
  float offset_x = 0;    // added by scrolling ancestors
  float offset_y = 0;
  float clip_top = 0;
  float clip_bottom = 0;
  bool skip = false;
  bool scrolled = false;
  bool operator==(const Walk&) const = default;
};

// One record of the walk; slot 0 is the window root.
struct Slot {
  std::optional<std::size_t> index;  // the node's store index; none for the root
  std::optional<std::size_t> size_of_set;
  std::size_t parent = 0;
  Walk walk;
  axtree::NodeId id = 0;
  std::uint64_t hash = 0;
  axtree::Role role = axtree::Role::Window;
};

struct LongField {
  Walk walk;
  std::size_t index = 0;
  std::uint64_t print = 0;
};

struct WalkResult {
  std::vector<Slot> slots;
  std::vector<std::pair<std::size_t, axtree::NodeId>> links;  // (parent slot, child), in pre-order
  std::vector<std::pair<std::size_t, Walk>> scroll_containers;
  std::vector<LongField> long_fields;
  axtree::NodeId focus = ROOT;
};

struct Built {
  axtree::NodeId id = 0;
  axtree::Node node;
  std::uint64_t hash = 0;
};

// A record as last sent.
struct Sent {
  axtree::Node node;
  std::uint64_t hash = 0;
  std::uint32_t generation = 0;
};

// What the last sent frame looked like; compared field by field.
struct Signature {
  std::uint64_t tree_version = 0;
  std::uint64_t scroll_checksum = 0;
  std::uint64_t input_layout = 0;
  std::uint64_t paragraphs = 0;
  std::uint64_t focus = 0;
  std::uint64_t title = 0;
  std::uint64_t tooltip = 0;
  std::uint32_t width = 0;  // float bits
  std::uint32_t height = 0;
  std::uint32_t scale = 0;
  std::uint32_t announcements = 0;
  std::uint8_t frame_state = 2;  // 2 never matches a live state
  bool operator==(const Signature&) const = default;
  // Equal but for the components a light update refreshes.
  bool same_but_scroll(const Signature& o) const;
};

struct IdHash {
  std::size_t operator()(axtree::NodeId id) const {
    const std::uint64_t h = id * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

struct A11yTree {
  std::vector<std::pair<std::size_t, Walk>> scroll_containers;
  std::vector<std::size_t> long_fields;
  std::string fallback_title;
  Signature signature;
  std::unordered_map<axtree::NodeId, Sent, IdHash> sent;
  std::uint32_t generation = 0;
  bool full_rebuild = false;
  bool announcement_held = false;
};

// Creates the tree state when absent, asks for a full rebuild, and names the window.
void a11y_activate(runtime::RuntimeCore& core, std::string label);
WalkResult a11y_walk(const runtime::RuntimeCore& core);
// A node's walk context from its ancestors' clipping and scrolling alone, as the walk finds
// it (without the skip and slot parts).
Walk walk_of(const runtime::RuntimeCore& core, std::size_t index);

// Where a long field's line box is shown, from its walk context.
inline text::long_field::View long_field_view(const Walk& w) {
  return {w.offset_x, w.offset_y, w.clip_top, w.clip_bottom};
}
// The records of the changed slots in slot order, each element followed by its synthetic
// children; `changed` has one flag per slot.
std::vector<Built> a11y_build(const runtime::RuntimeCore& core, const WalkResult& walk,
                              const std::vector<std::uint8_t>& changed, std::string_view fallback_title,
                              bool hold_announcement);
axtree::TreeDescription a11y_info();

}  // namespace veda::a11y::tree
