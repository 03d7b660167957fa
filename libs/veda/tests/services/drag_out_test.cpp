#include <veda/host/drag_out/session.hpp>

#include <platform/ui/sim.hpp>
#include <rizo_zozod/decode.hpp>

#include <gtest/gtest.h>

namespace drag_out_test_cases {

using namespace veda::drag_out;

TEST(DragOut, OutcomesAndMasks) {
  struct Case {
    std::uint64_t operation;
    DragOutcome outcome;
  };
  const Case cases[] = {{17, DragOutcome::Copied}, {18, DragOutcome::Moved},  {8, DragOutcome::Cancelled},
                        {2, DragOutcome::Linked},  {4, DragOutcome::Moved},   {32, DragOutcome::Moved},
                        {0, DragOutcome::Cancelled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(outcome_of(c.operation), c.outcome);
  }
  EXPECT_EQ(operation_mask(1), 1u);
  EXPECT_EQ(operation_mask(3), 17u);
  EXPECT_EQ(operation_mask(7), 19u);
}

TEST(DragOut, StackedFrames) {
  std::vector<float> offsets;
  for (std::size_t i = 0; i < 6; ++i) offsets.push_back(stacked_frame({10, 20, 64, 64}, i)[0] - 10);
  EXPECT_EQ(offsets, (std::vector<float>{0, 3, 6, 9, 12, 12}));
  EXPECT_EQ(stacked_frame({10, 20, 64, 64}, 2), (std::array<float, 4>{16, 26, 64, 64}));
}

TEST(DragOut, ReportsExactlyOnce) {
  std::vector<DragOutcome> seen;
  const auto record = [&](DragOutcome o) { seen.push_back(o); };
  {
    Reporter ended(record);
    ended.report(outcome_of(17));  // the session ended
  }  // and its teardown reports nothing more
  {
    Reporter torn_down(record);  // the source went away without an end
  }
  {
    Reporter failed(record);
    failed.report(DragOutcome::Cancelled);  // could not start
    failed.report(DragOutcome::Copied);
  }
  {
    Reporter throwing([](DragOutcome) { throw 1; });
    testing::internal::CaptureStderr();
    throwing.report(DragOutcome::Moved);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: drag end callback panicked\n");
  }
  EXPECT_EQ(seen, (std::vector<DragOutcome>{DragOutcome::Copied, DragOutcome::Cancelled, DragOutcome::Cancelled}));
}

TEST(DragOut, PasteboardItemsAndFileUrls) {
  DragItem item;
  item.files = {"/tmp/a b.txt", "/tmp/caf\xC3\xA9", "/tmp/bad\xFF", "relative"};
  auto items = pasteboard_items(item);
  ASSERT_EQ(items.size(), 3u);  // a relative path has no file URL
  EXPECT_EQ(items[0].strings.at("public.file-url"), "file:///tmp/a%20b.txt");
  EXPECT_EQ(items[1].strings.at("public.url"), "file:///tmp/caf%C3%A9");
  // The invalid byte is kept as itself, so the URL names this very file.
  EXPECT_EQ(items[2].strings.at("public.file-url"), "file:///tmp/bad%FF");
  EXPECT_EQ(items[2].strings.at("public.utf8-plain-text"), "/tmp/bad\xFF");

  item.text = "hello";
  item.png = std::vector<std::uint8_t>{1, 2, 3};
  items = pasteboard_items(item);
  EXPECT_EQ(items[0].strings.at("public.utf8-plain-text"), "hello");
  EXPECT_EQ(items[0].data.at("public.png").size(), 3u);
  EXPECT_FALSE(items[1].strings.contains("public.utf8-plain-text"));

  DragItem text_only;
  text_only.text = "x";
  EXPECT_EQ(pasteboard_items(text_only).size(), 1u);
  EXPECT_TRUE(pasteboard_items(DragItem{}).empty());
}

TEST(DragOut, PngEncodingAndTheMatte) {
  EXPECT_FALSE(encode_png(0, 2, std::vector<std::uint8_t>{}));
  EXPECT_FALSE(encode_png(2, 2, std::vector<std::uint8_t>(15)));
  std::vector<std::uint8_t> pixels = {0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255, 128, 10, 20, 30, 255};
  flatten_on_matte(pixels, zevo_zovi::color::Color{0.5f, 0.0f, 1.0f, 0.25f});
  // Transparent becomes the matte in sRGB bytes; every pixel ends opaque.
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<std::uint8_t>{188, 0, 255, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + 4, pixels.begin() + 8)), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixels[11], 255);
  const auto png = encode_png(2, 2, pixels);
  ASSERT_TRUE(png);
  const auto decoded = rizo_zozod::png_rgba8(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixels, pixels);
}

TEST(DragOut, UnpremultiplyAndRegions) {
  std::vector<std::uint8_t> linear = {0, 9, 9, 0, 64, 32, 0, 128, 200, 100, 50, 255};
  unpremultiply(linear, false);
  EXPECT_EQ(linear, (std::vector<std::uint8_t>{0, 0, 0, 0, 128, 64, 0, 128, 200, 100, 50, 255}));
  std::vector<std::uint8_t> srgb = {188, 188, 188, 128};
  unpremultiply(srgb, true);
  EXPECT_EQ(srgb[0], 255);  // the linear value over alpha clamps at 1

  EXPECT_EQ(snapshot_region({10, 10, 20, 20}, 2, 100, 100), (std::array<std::uint32_t, 4>{20, 20, 60, 60}));
  EXPECT_EQ(snapshot_region({-5, 40, 20, 20}, 2, 100, 100), (std::array<std::uint32_t, 4>{0, 80, 30, 100}));
  EXPECT_EQ(snapshot_region({60, 60, 10, 10}, 2, 100, 100), std::nullopt);
  EXPECT_EQ(snapshot_region({0.3f, 0, 0.2f, 1}, 2, 100, 100), (std::array<std::uint32_t, 4>{0, 0, 1, 2}));
}

// A drag on the simulated window server: the items, frames and mask it gets, and one report
// whichever way the drag ends.
TEST(DragOut, ASessionReportsOnceFromItsEndItsTeardownOrAtOnce) {
  using veda::drag_out::DragOutcome;
  platform::ui::sim::SimLoop loop;
  auto made = loop.create_window({});
  ASSERT_TRUE(made) << made.error();
  auto* sw = dynamic_cast<platform::ui::sim::SimWindow*>(made->get());
  ASSERT_TRUE(sw);
  std::vector<DragOutcome> seen;
  const auto on_end = [&seen](DragOutcome o) { seen.push_back(o); };

  veda::drag_out::DragOutStart text;
  text.key = "note";
  text.item.text = "hello";
  text.item.operations = 1 | 2;  // copy, move
  text.visible = {10, 20, 0, 5};
  text.pointer = {50, 60};
  veda::drag_out::begin(sw, text, std::nullopt, on_end);
  ASSERT_EQ(sw->draggings.size(), 1u);
  const auto& first = sw->draggings[0];
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(first.items[0].pasteboard.strings.at("public.utf8-plain-text"), "hello");
  // No picture: the visible part, each side at least one point.
  EXPECT_EQ(first.items[0].frame, (std::array<double, 4>{10, 20, 1, 5}));
  EXPECT_EQ(first.source->mask(false), 17u);
  EXPECT_EQ(first.source->mask(true), 0u) << "not within the app";
  EXPECT_FALSE(first.source->ignore_modifiers()) << "two operations to choose from";
  first.source->ended(18);
  first.source->ended(1);
  EXPECT_EQ(seen, (std::vector<DragOutcome>{DragOutcome::Moved}));

  // Two files with a picture at the pointer: the stack moves 3 points per item.
  veda::drag_out::DragOutStart files;
  files.key = "files";
  files.item.files = {"/tmp/a", "/tmp/b"};
  files.item.operations = 1;
  files.pointer = {50, 60};
  const std::vector<std::uint8_t> rgba(2 * 2 * 4, 255);
  files.item.image = veda::drag_out::DragImage{*veda::drag_out::encode_png(2, 2, rgba), std::nullopt, {}};
  sw->draggings.clear();
  veda::drag_out::begin(sw, files, std::nullopt, on_end);
  ASSERT_EQ(sw->draggings.size(), 1u);
  const auto& second = sw->draggings[0];
  ASSERT_EQ(second.items.size(), 2u);
  EXPECT_EQ(second.items[0].frame, (std::array<double, 4>{49, 59, 2, 2}));
  EXPECT_EQ(second.items[1].frame, (std::array<double, 4>{52, 62, 2, 2}));
  EXPECT_FALSE(second.items[1].png.empty());
  EXPECT_TRUE(second.source->ignore_modifiers());
  // The server lets the session go unended; the next drag releases its source: Cancelled.
  sw->draggings.clear();
  EXPECT_EQ(seen.size(), 1u);

  veda::drag_out::DragOutStart empty;
  veda::drag_out::begin(sw, empty, std::nullopt, on_end);  // releases the last source, then nothing to drag
  sw->drag_error = "no pointer button is down";
  testing::internal::CaptureStderr();
  veda::drag_out::begin(sw, text, std::nullopt, on_end);
  const std::string err = testing::internal::GetCapturedStderr();
  veda::drag_out::begin(nullptr, text, std::nullopt, on_end);
  EXPECT_EQ(seen, (std::vector<DragOutcome>{DragOutcome::Moved, DragOutcome::Cancelled, DragOutcome::Cancelled,
                                             DragOutcome::Cancelled, DragOutcome::Cancelled}));
  EXPECT_EQ(err, "veda: a drag could not start: no pointer button is down\n");
}

}  // namespace drag_out_test_cases
