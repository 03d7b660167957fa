#include <veda/el/visual.hpp>
#include <veda/runtime/commit/device.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace device = veda::runtime::commit::device;
using veda_layout::style::CompactStyle;

TEST(DeviceBorder, WidthsSnapToWholePixels) {
  struct Case {
    float width, scale, snapped;
  };
  const Case cases[] = {
      {0.3f, 2, 0.5f},    // one device pixel
      {1.49f, 2, 1.0f},   // two device pixels
      {1.5f, 2, 1.5f},    // three stay three
      {1.49f, 1, 1.0f},   // one device pixel
      {0.01f, 1, 1.0f},   // never below one pixel
      {-0.3f, 2, -0.5f},  // the sign stays
      {0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
    EXPECT_EQ(device::snap_border_width(c.width, c.scale), c.snapped);
  }
  EXPECT_TRUE(std::isnan(device::snap_border_width(std::numeric_limits<float>::quiet_NaN(), 2)));
  EXPECT_EQ(device::snap_border_width(std::numeric_limits<float>::infinity(), 2),
            std::numeric_limits<float>::infinity());
}

TEST(DeviceBorder, SetsSnappedSidesOrLeavesAZeroBorderAlone) {
  veda::el::visual::Visual none;
  CompactStyle plain;
  device::border(plain, none, 2);
  EXPECT_FALSE(plain.cold);

  veda::el::visual::Visual sides;
  sides.cold.deref_mut().border_sides = std::array<float, 4>{0.3f, 0, 1.49f, 2};  // top, right, bottom, left
  CompactStyle st;
  device::border(st, sides, 2);
  const flexgrid::Style full = veda_layout::style::to_style(st);
  EXPECT_EQ(full.border.top, flexgrid::Dim::length(0.5f));
  EXPECT_EQ(full.border.right, flexgrid::Dim::length(0));
  EXPECT_EQ(full.border.bottom, flexgrid::Dim::length(1.0f));
  EXPECT_EQ(full.border.left, flexgrid::Dim::length(2));
}

TEST(DeviceDisc, TwelvePointDiscIsFourPointsAtScalesOneAndTwo) {
  struct Case {
    float scale, inset_x;
  };
  // At scale 1: D 12, c 8, e 4; at scale 2: D 24, c 16, e 8.
  const Case cases[] = {{1, (8 + 7 - 4) / 1.0f}, {2, (16 + 7 - 8) / 2.0f}};
  for (bool with_cold : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << (with_cold ? " cold" : " hot"));
      CompactStyle st;
      if (with_cold) st.set_margin_top(3);
      device::disc(st, {12, 0, 0}, c.scale);
      const flexgrid::Style full = veda_layout::style::to_style(st);
      EXPECT_EQ(full.width, flexgrid::Dim::length(4));
      EXPECT_EQ(full.height, flexgrid::Dim::length(4));
      EXPECT_EQ(full.position, flexgrid::Position::Absolute);
      EXPECT_EQ(full.inset.left, flexgrid::Dim::length(c.inset_x));
      EXPECT_TRUE(full.inset.right.is_auto());
    }
  }
}

}  // namespace
