// The view decodes styles only for the slots the engine asks about, and the references it
// hands out stay valid while it decodes more.
#include <veda_layout/view.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using flexgrid::AvailableSpace;
using flexgrid::Dim;
using veda_layout::LayoutStore;
using veda_layout::LayoutStoreView;
using veda_layout::style::CompactStyle;

CompactStyle vs_sized(float w, float h) {
  CompactStyle s;
  s.set_width(Dim::length(w));
  s.set_height(Dim::length(h));
  return s;
}

// A row of `count` fixed leaves under one root; answers the leaves' slots, the root's last.
std::vector<std::uint32_t> vs_row(LayoutStore& store, std::uint32_t count) {
  std::vector<std::uint32_t> slots;
  store.begin_pass();
  const std::size_t start = store.build_stack.size();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto r = store.sync_node(200 + i, i + 1, vs_sized(2, 3), std::nullopt, false, store.build_stack.size(),
                                   false);
    store.build_stack.push_back(r.slot);
    slots.push_back(r.slot);
  }
  slots.push_back(store.sync_node(199, 0, CompactStyle{}, std::nullopt, false, start, true).slot);
  store.finish_flatten();
  return slots;
}

TEST(LayoutStoreViewStyles, RestyledSlotDecodesAnewWhileEarlierReferencesStay) {
  LayoutStore store;
  const auto slots = vs_row(store, 600);
  LayoutStoreView view(store, 1, {});
  const flexgrid::Style& first = view.style(slots[0]);
  ASSERT_FLOAT_EQ(first.width.value, 2);
  // Decoding every other slot grows the view's storage under the reference taken above.
  for (std::uint32_t s : slots) (void)view.style(s);
  store.slot_mut(slots[0]).style = vs_sized(7, 3);
  view.restyled(slots[0]);
  EXPECT_FLOAT_EQ(view.style(slots[0]).width.value, 7);
  EXPECT_FLOAT_EQ(first.width.value, 2);

  view.compute_root(slots.back(), {AvailableSpace::definite(5000), AvailableSpace::definite(10)});
  EXPECT_FLOAT_EQ(store.size(slots[0]).width, 7);
  EXPECT_FLOAT_EQ(store.size(slots[1]).width, 2);
}

}  // namespace
