// Cursor images, the per-thread cache, applying cursors to a window and the badge choice.
#include <veda/el/input/cursor/image.hpp>
#include <veda/el/input/cursor/os.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/cursor_choice.hpp>

#include <platform/main_queue.hpp>
#include <rizo_zozod/decode.hpp>

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cursor_tests {

namespace cur = veda::input::cursor;
using cur::Cursor;
using cur::Named;

// Records every platform call; image cursors are numbered from 1.
struct RecordingCursors final : cur::os::CursorService {
  bool has_view(cur::os::WindowId) const override { return view; }
  void set_named(Named kind) override { calls.push_back("named " + std::to_string(static_cast<int>(kind))); }
  std::expected<cur::os::Handle, std::string> make_image(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::uint32_t hx,
                                                         std::uint32_t hy) override {
    if (rgba.size() != std::size_t{w} * h * 4) return std::unexpected(std::string("bad bitmap"));
    made.push_back({w, h, hx, hy});
    return ++next;
  }
  void set_image(cur::os::Handle c) override { calls.push_back("image " + std::to_string(c)); }
  void release_image(cur::os::Handle c) override { released.push_back(c); }
  bool cursor_rects_enabled(cur::os::WindowId) const override { return rects; }
  void set_cursor_rects(cur::os::WindowId, bool on) override {
    rects = on;
    calls.push_back(on ? "rects on" : "rects off");
  }
  void set_window_cursor(cur::os::WindowId w, Named kind, std::optional<cur::os::Handle> image) override {
    calls.push_back("window " + std::to_string(w) + " " + std::to_string(static_cast<int>(kind)) +
                    (image ? " image " + std::to_string(*image) : ""));
  }
  bool view = true;
  bool rects = true;
  cur::os::Handle next = 0;
  std::vector<std::string> calls;
  std::vector<std::array<std::uint32_t, 4>> made;  // width, height, hot x, hot y
  std::vector<cur::os::Handle> released;
};

std::shared_ptr<const std::vector<std::uint8_t>> png_of(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
  pixels[0] = shade;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  auto out = std::make_shared<std::vector<std::uint8_t>>(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out->data(), &size, 0, pixels.data(), 0, nullptr));
  out->resize(size);
  return out;
}

Cursor image_cursor(std::shared_ptr<const std::vector<std::uint8_t>> png, float hx, float hy, bool pixelated = false) {
  return Cursor{cur::ImageCursor{std::move(png), hx, hy, pixelated}};
}

TEST(CursorImage, A64PixelImageKeepsItsSizeAndDoublesItsHotSpot) {
  RecordingCursors rec;
  cur::image::ImageCursors cache;
  ASSERT_TRUE(cache.get(image_cursor(png_of(64, 64, 1), 16, 16), 2.0f, rec).has_value());
  ASSERT_EQ(rec.made.size(), 1u);
  EXPECT_EQ(rec.made[0], (std::array<std::uint32_t, 4>{64, 64, 32, 32}));
  // At scale 1 the 2× image is halved, pixelated or not.
  for (const bool pixelated : {true, false}) {
    const auto p = cur::image::prepare(std::get<cur::ImageCursor>(image_cursor(png_of(64, 64, 2), 16, 16, pixelated).v),
                                       1.0f);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 32u);
    EXPECT_EQ(p->hot_x, 16u);
    EXPECT_EQ(p->rgba.size(), 32u * 32u * 4u);
  }
}

TEST(CursorImage, AnOversizedImageShowsTheArrowAndSaysSoOnce) {
  struct Case {
    const char* name;
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    std::string reason;
  };
  // Only the header of a 300 × 300 image: its size is known without decoding anything.
  const auto small = png_of(4, 4, 0);
  auto header = std::make_shared<std::vector<std::uint8_t>>(small->begin(), small->begin() + 33);
  (*header)[16] = 0, (*header)[17] = 0, (*header)[18] = 1, (*header)[19] = 44;  // width 300
  (*header)[20] = 0, (*header)[21] = 0, (*header)[22] = 1, (*header)[23] = 44;  // height 300
  const Case cases[] = {
      {"a whole 300 px image", png_of(300, 300, 0), "300\u00d7300 px is over the 256 px limit"},
      {"a 300 px header alone", header, "300\u00d7300 px is over the 256 px limit"},
      {"no PNG at all", std::make_shared<std::vector<std::uint8_t>>(8, 7), "not a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCursors rec;
    cur::image::ImageCursors cache;
    const Cursor cursor = image_cursor(c.png, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache.get(cursor, 2.0f, rec).has_value());
    EXPECT_FALSE(cache.get(cursor, 2.0f, rec).has_value());  // the failure stays cached
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "veda: cursor image (" + std::to_string(c.png->size()) + " bytes) shows the arrow instead: " +
                       c.reason + "\n");
    EXPECT_TRUE(rec.made.empty());
  }
}

TEST(CursorImage, The33rdImageEvictsTheLeastRecentlyUsed) {
  RecordingCursors rec;
  cur::image::ImageCursors cache;
  std::vector<Cursor> cursors;
  for (int i = 0; i < 33; ++i) cursors.push_back(image_cursor(png_of(2, 2, static_cast<std::uint8_t>(i)), 0, 0));
  for (int i = 0; i < 32; ++i) cache.get(cursors[i], 2.0f, rec);
  cache.get(cursors[0], 2.0f, rec);  // the first is used again: the second is now the oldest
  EXPECT_TRUE(rec.released.empty());
  cache.get(cursors[32], 2.0f, rec);
  EXPECT_EQ(cache.entries().size(), 32u);
  EXPECT_EQ(rec.released, std::vector<cur::os::Handle>{2});
  EXPECT_TRUE(cache.cached(cursors[0], 2.0f).has_value());
  EXPECT_FALSE(cache.cached(cursors[1], 2.0f).has_value());
}

TEST(OsCursor, NamedKindsGoThroughTheWindowAndImagesAreSetDirectly) {
  RecordingCursors rec;
  cur::os::OsCursor os(rec, 7);
  os.apply(Cursor{Named::Pointer}, true);
  os.apply(Cursor{Named::Pointer}, true);  // unchanged: nothing is applied again
  const Cursor img = image_cursor(png_of(8, 8, 3), 1, 1);
  os.apply(img, true);
  os.apply(img, true);  // unchanged: reasserted from the cache
  os.apply(Cursor{Named::Text}, true);
  os.apply(Cursor{Named::Text}, false);  // the pointer left: the arrow, once
  os.apply(Cursor{Named::Text}, false);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"window 7 1", "rects off", "image 1", "image 1", "rects on",
                                                 "named 2", "window 7 2", "window 7 0"}));
}

TEST(OsCursor, HiddenWaitsForTheLoopTurnThatMakesTheTransparentCursor) {
  RecordingCursors rec;
  cur::os::hidden_cursor().reset();
  cur::os::OsCursor os(rec, 3);
  os.apply(Cursor{Named::Hidden}, true);
  EXPECT_EQ(cur::os::waiting_for_hidden(), std::vector<cur::os::WindowId>{3});
  cur::os::make_pending(rec);
  EXPECT_TRUE(cur::os::waiting_for_hidden().empty());
  ASSERT_EQ(rec.made.size(), 1u);
  EXPECT_EQ(rec.made[0], (std::array<std::uint32_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(rec.calls.back(), "window 3 13 image 1");
  cur::os::hidden_cursor().reset();
}

TEST(OsCursor, AnotherThreadPostsTheWindowCursorInsteadOfWaiting) {
  RecordingCursors rec;
  cur::os::OsCursor os(rec, 5);
  std::thread t([&] { os.apply(Cursor{Named::Crosshair}, true); });
  t.join();  // would never return if the thread waited for this one
  EXPECT_TRUE(rec.calls.empty());
  platform::main_queue::drain();
  EXPECT_EQ(rec.calls, std::vector<std::string>{"window 5 9"});
}

TEST(CursorChoice, TheAutoscrollBadgeFollowsTheDistanceFromItsReference) {
  using veda::runtime::input::cursor_choice::Badge;
  using veda::runtime::input::cursor_choice::autoscroll_badge;
  struct Case {
    float dx, dy;
    bool h, v;
    Badge badge;
  };
  const Case cases[] = {
      {0, 10, true, true, Badge::Both},      {0, 30, true, true, Badge::Down},
      {0, 10, false, true, Badge::Vertical}, {0, -30, false, true, Badge::Up},
      {30, 30, true, true, Badge::DownRight}, {-30, 0, true, false, Badge::Left},
      {30, 0, false, true, Badge::Vertical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    EXPECT_EQ(autoscroll_badge({100, 100}, {100 + c.dx, 100 + c.dy}, c.h, c.v), c.badge);
  }
}

TEST(CursorChoice, AnArmedAutoscrollShowsItsBadgeAsAPixelatedImage) {
  veda::runtime::RuntimeCore core(true, nullptr, 400, 300, 2);
  EXPECT_EQ(core.cursor(), Cursor{});  // no pointer: the arrow
  auto& a = core.pointer.autoscroll;
  a.mode = veda::runtime::input::autoscroll::Autoscroll::Mode::Armed;
  a.vertical = 1;
  a.reference_x = 100;
  a.reference_y = 100;
  core.pointer.pointer = std::array<float, 2>{100, 130};
  const Cursor down = core.cursor();
  const auto* image = std::get_if<cur::ImageCursor>(&down.v);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->hot_x, 16.0f);
  EXPECT_EQ(image->hot_y, 16.0f);
  EXPECT_TRUE(image->pixelated);
  const auto decoded = rizo_zozod::decode::png_rgba8(*image->png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 64u);
  // Within the dead zone the resting badge shows: another image.
  core.pointer.pointer = std::array<float, 2>{100, 110};
  EXPECT_FALSE(core.cursor() == down);
  // The same badge is the same image, drawn once.
  core.pointer.pointer = std::array<float, 2>{100, 140};
  EXPECT_EQ(std::get<cur::ImageCursor>(core.cursor().v).png, image->png);
}

}  // namespace cursor_tests
