#pragma once
// One build-and-lay-out pass of a view: the values it copies from the runtime, the layout
// solve over the layout store, the placement of every node, and the gate that decides whether
// a commit may skip the full build.
#include <veda/el/el.hpp>
#include <veda/runtime/commit/measure.hpp>
#include <veda/runtime/commit/remount.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/store.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}
namespace veda::runtime::driver {
class ViewDriver;
}
namespace veda::runtime::scroll {
struct ScrollTables;
}
namespace veda::runtime::cx {
struct CxCore;
}
namespace veda::el::tx {
class Tx;
}
namespace veda::el {
using tx::Tx;
}

namespace veda::runtime::commit {

inline constexpr std::string_view FRAME_KEY = "veda-frame";
inline constexpr std::string_view CAPTION_KEY = "veda-caption";
inline constexpr float CAPTION_HEIGHT = 46;

// The pass stage: 0 for the first pass, 1 for passes 1 to 7, 2 from pass 8 on.
std::uint8_t stage_of(std::uint32_t pass);

// What the measure step's gate compares.
struct Gate {
  bool kept = false;
  std::uint8_t commit_mode = 0;  // 3 and 4 reset
  bool force_full = false;
  float measured_scale = 0;
  float scale = 1;
  std::uint8_t measured_blending = 2;  // 2: never measured
  bool blending = false;
  bool playground = false;
  std::size_t store_nodes = 0;
  std::size_t committed_nodes = 0;
};
// Whether the incremental paths (relayout, row remount) may serve the commit.
bool incremental_open(const Gate& gate);

// A length of points snapped to whole device pixels at `scale` under `zoom`, at least one pixel.
float snap_to_pixels(float points, float scale, float zoom);

// Host values a measure copies: the title-bar settings and the chrome mode.
struct TitleBar {
  float leading_inset = 0;
  std::uint8_t controls = 0;  // two window-control flags
  std::uint8_t chrome_mode = 0;
  bool hide_caption = false;
};

struct Measurement {
  float scale = 1;
  float time_scale = 1;
  float content_zoom = 1;
  std::array<float, 2> viewport{};
  bool unbounded_height = false;
  bool window_flag = true;  // a window rather than an overlay
  std::uint8_t stage = 0;
  std::uint8_t pass = 0;  // the pass number plus one
  bool reuse_paths = true;
  bool kept = false;
  bool check_caret = false;
  TitleBar title_bar;
  // The host's chrome values the memo entries of this build are keyed on.
  memo::Host host;
  Outputs outputs;
  std::vector<std::pair<std::string, std::vector<bool>>> row_quiet;
  // The committed tree, read only, and the tables that outlive the measure.
  const std::vector<Node>* old_nodes = nullptr;
  const NodeIndex* node_index = nullptr;
  TreeState* tree = nullptr;  // path_ids and next_id
  CommitState* state = nullptr;             // the layout store moves out for the build
  driver::ViewDriver* driver = nullptr;     // whose view is built
  bool dark = true;
  bool reduce_motion = false;
  // The new tree's id index, rebuilt by `place`.
  NodeIndex index;
  // Slots whose child layouts were computed by the last solve (not answered by caches).
  std::size_t computed = 0;
  // New nodes, in order, whose text layout flatten carried over from the old tree; the solve
  // keeps it when the text's width is the one it was made at.
  std::vector<std::uint32_t> carried_text;
  // The full build's reuse spans while it solves: the runs flatten kept whole hold the boxes
  // the last placing gave them, which stand while neither their slots nor their root moved.
  const std::vector<memo_reuse::ReuseSpan>* kept_spans = nullptr;
  // Virtual lists: the scroll states that place them, and this pass's windows by list path.
  scroll::ScrollTables* scroll = nullptr;
  std::unordered_map<std::string, measure::Window> windows;
  // The window walk's enclosing selection group and unselectable mark, handed to the lists.
  std::optional<std::string> walk_group;
  bool walk_unselectable = false;

  // Walks one element and its subtree, windowing every virtual list in it.
  void window_tree(el::El& e, std::string_view parent, std::size_t index, const measure::ScrollScope* scope,
                   const el::Tx& tx, bool mount_every_row, float available, bool blocked,
                   const std::optional<std::string>& owner);
  // Brings the list's state up to date with its element and chooses its window.
  measure::Window window(const el::El& e, const std::string& path, const measure::ScrollScope* scope, bool snap_layout,
                         std::uint8_t commit_mode, float estimate, bool mount_every_row);
  // Whether a memo element's subtree may be reused unchanged because every list inside keeps
  // its window and its rows' reads hold; the kept lists' rows are then accounted for here.
  bool keeps_windows(const el::El& e, const std::string& path, const measure::ScrollScope* scope, const el::Tx& tx,
                     float available);
  // Replaces the list element's children by the rows of its window.
  void populate_virtual_children(el::El& e, const std::string& path,
                                 const zevo_zovi::Rc<el::virtual_rows::RowSource>& source, bool blocked,
                                 const std::optional<std::string>& owner);
  // After a solve: records the mounted rows' extents and the lists' viewports, keeps anchored
  // rows still; true when some viewport shows space no mounted row covers.
  bool measure_virtuals(const std::vector<Node>& nodes, bool reset);
  // Whether every list's mounted rows still serve its area's offset without a new window.
  bool windows_hold();
  // Re-windows every virtual list of the kept tree, building only the rows that enter a
  // window and moving every other node over; a refusal leaves the kept tree as it was.
  static remount::Outcome remount_virtuals(Measurement& m, rivi_rodu::TextSystem& text);

  // Runs the app's view and wraps it in the window frame (none with chrome mode 2).
  el::El root_view(driver::ViewDriver& driver, cx::CxCore& cx) const;
  // Wraps an app element in the window frame.
  el::El frame(el::El app) const;
  // Repairs duplicate sibling keys (warning once per key), then windows the virtual lists.
  el::El build_tree(el::El root, const el::Tx& tx, bool last_stage);
  // The full build from pass `first_pass` on: view, flatten into the store, solve.
  static Measured finish_from(Measurement m, rivi_rodu::TextSystem& text, const el::Tx& tx,
                              std::uint32_t first_pass);
  // One pass of the full build; true beside the result when a viewport is left uncovered.
  static std::pair<Measured, bool> one_pass(Measurement& m, rivi_rodu::TextSystem& text, const el::Tx& tx,
                                            std::uint32_t pass);
  // The committed node with this path, if any.
  std::optional<std::size_t> committed_node(std::string_view path) const;
  // Re-solves the committed tree for this measurement's viewport without running the view:
  // the old nodes move into a new array (placeholders stay behind) and only slots whose
  // constraints changed are computed again. The measurement's stores are taken; `computed`
  // tells afterwards how many slots the solve computed. None when nothing can be re-solved;
  // the runtime is then left as it was, apart from warmer layout caches.
  static std::optional<Measured> relayout(Measurement& m, rivi_rodu::TextSystem& text);

  // Solves the layout of `nodes` from the root slot, then places every node and lays out
  // every text at its final width.
  std::pair<veda_layout::store::LayoutStore, std::vector<Node>> solve(rivi_rodu::TextSystem& text,
                                                                       veda_layout::store::LayoutStore store,
                                                                       std::uint32_t root, std::vector<Node> nodes);
  // The measured tree of a finished solve, with the values the build carried (outputs move).
  Measured result(veda_layout::store::LayoutStore solved, std::vector<Node> laid);
  // Writes ids, the index and the boxes of every node from the solved store. Without anchors
  // a kept run whose root box and slots did not move is passed over (`kept_spans`).
  void place(const veda_layout::store::LayoutStore& store, std::vector<Node>& nodes, bool anchors = true);
};

}  // namespace veda::runtime::commit
