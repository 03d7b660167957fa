#pragma once
// The runtime's record of text selection and text-input state.
#include <veda/runtime/selection/click.hpp>
#include <veda/runtime/selection/edge_scroll.hpp>
#include <veda/runtime/selection/phase.hpp>
#include <veda/runtime/selection/selectable.hpp>
#include <zovu_rozur/pause.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace veda::clipboard {
class MemoryClipboard;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::selection::caret {

struct TextInputState {
  selectable::phase::Phase phase;
  selectable::edge_scroll::EdgeScroll edge_scroll;
  click::InputClick click;
  selectable::Heard heard;
  std::optional<selectable::Snapshot> snapshot;
  // The selection group holding the anchor, or the anchor element when it has none.
  std::optional<std::string> holder_group;
  std::unordered_map<std::string, std::uint64_t> row_hashes;  // virtual-row path to row hash
  std::optional<std::uint64_t> focused_link;  // within the focused element
  // The caret last reported shown: its element's path and rectangle in window points.
  std::optional<std::pair<std::string, std::array<float, 4>>> caret_seen;
  std::shared_ptr<clipboard::MemoryClipboard> memory_clipboard;  // null: the system clipboard
  // Serves the in-memory clipboard at the end of each transaction; installed with it.
  std::function<void(RuntimeCore&)> serve_memory_clipboard;
  // The spelling pause of the field being typed in; absent until the painter first asks.
  std::optional<zovu_rozur::pause::Watch> spell_pause;
};

}  // namespace veda::runtime::selection::caret
