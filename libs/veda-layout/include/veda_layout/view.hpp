#pragma once
// The layout engine's view of a layout store: children, styles, cached child layouts, results
// and leaf measures. Engine node ids are slot indices. What a leaf measures (text, pictures)
// is the runtime's: it installs a callback that gets the leaf's node index.
#include <veda_layout/store.hpp>

#include <flexgrid/compute.hpp>
#include <flexgrid/geometry.hpp>
#include <flexgrid/style.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace veda_layout::view {

// A leaf's content size from its node index, known sizes and available space (content box).
using MeasureFn = std::function<flexgrid::Size<float>(std::uint32_t node, flexgrid::OptSize known,
                                                      flexgrid::Size<flexgrid::AvailableSpace> available)>;

// The style a flex container's child presents as a flex item: while `snap` is set, the
// length heights (height, min and max) of an in-flow, displayed child round to whole points.
flexgrid::Style flex_child_style(const flexgrid::Style& style, bool snap);

class LayoutStoreView {
 public:
  LayoutStoreView(store::LayoutStore& store, float scale, MeasureFn measure);

  store::LayoutStore& store;
  float scale = 1;
  bool snap = false;  // set while a snapping column container runs the flex algorithm
  MeasureFn measure;

  // What the engine asks.
  std::size_t child_count(flexgrid::NodeId n) const;
  flexgrid::NodeId child(flexgrid::NodeId n, std::size_t i) const;
  const flexgrid::Style& style(flexgrid::NodeId n);
  const flexgrid::Style& flex_item_style(flexgrid::NodeId n);
  flexgrid::LayoutOutput compute_child_layout(flexgrid::NodeId n, const flexgrid::LayoutInput& in);
  void set_unrounded_layout(flexgrid::NodeId n, const flexgrid::Layout& l);
  flexgrid::GridDetail* grid_detail_slot(flexgrid::NodeId n);

  // Lays the tree out from `root` in the given space.
  void compute_root(std::uint32_t root, flexgrid::Size<flexgrid::AvailableSpace> available);
  // Forgets the decoded style of a slot whose style was replaced.
  void restyled(std::uint32_t slot);
  // Child layouts computed (not answered by a cache) since the view was made.
  std::size_t computed = 0;
  // Of those, flex containers answered by asking their children again (store::Replay).
  std::size_t replayed = 0;
  // Child requests of replays answered by a cache untouched since the recording, unasked.
  std::size_t untouched = 0;

 private:
  std::uint32_t checked(flexgrid::NodeId n) const;
  // A container laid out again through its replay for the request, when one holds.
  bool replay(std::uint32_t slot, const flexgrid::LayoutInput& in, flexgrid::LayoutOutput& out);
  // The layout on a cache miss, recording the steps of a flex container that may be replayed.
  flexgrid::LayoutOutput recorded_layout(std::uint32_t slot, const flexgrid::LayoutInput& in);
  // The replay being recorded for the container whose layout runs, if any; null otherwise.
  struct Recording {
    store::Replay* replay = nullptr;
    bool ok = true;
  };
  Recording* recording_ = nullptr;
  // A place for one more decoded style; earlier ones never move.
  std::uint32_t keep_style(flexgrid::Style style);
  const flexgrid::Style& kept_style(std::uint32_t at) const;
  // Styles are decoded only for the slots the engine visits: a rebuild answered by caches
  // visits few. Fixed-size chunks keep the references the engine holds valid as they grow.
  static constexpr std::uint32_t CHUNK = 64;
  std::vector<std::unique_ptr<flexgrid::Style[]>> chunks_;
  std::uint32_t kept_ = 0;
  std::vector<std::uint32_t> decoded_;  // per slot: place of its style plus one, 0 for none
  std::vector<std::uint32_t> snapped_;
};

// The child-layout work on a cache miss: hidden subtrees, leaves, containers by display, with
// deep recursion moved to a fresh stack segment.
flexgrid::LayoutOutput compute_child_layout_inner(LayoutStoreView& view, std::uint32_t slot,
                                                  const flexgrid::LayoutInput& in);

}  // namespace veda_layout::view

namespace veda_layout {
using view::LayoutStoreView;
}
