// Pushing frames into native surfaces, the timing kept and observed, and orientations.
#include "support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace media_test;
using nsf::NativeSurface;
using nsf::Orient;

TEST(NativeSurface, ByteFramesAreCheckedBeforeTheyReplaceTheLatest) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    bool nv12;
    std::size_t plane0, plane1;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"widest BGRA", 16384, 1, false, 65536, 0, nullptr},
      {"too wide", 16385, 1, false, 65540, 0, "video size must be 1..16384"},
      {"no width", 0, 10, false, 0, 0, "video size must be 1..16384"},
      {"too tall", 1, 16385, false, 65540, 0, "video size must be 1..16384"},
      {"odd NV12", 4, 3, true, 12, 6, "NV12 requires even dimensions"},
      {"NV12", 4, 2, true, 8, 4, nullptr},
      {"NV12 chroma too long", 4, 2, true, 8, 8, "video plane length does not match dimensions"},
      {"NV12 luma short", 4, 2, true, 7, 4, "video plane length does not match dimensions"},
      {"BGRA with a second plane", 2, 2, false, 16, 1, "video plane length does not match dimensions"},
      {"BGRA short", 2, 2, false, 15, 0, "video plane length does not match dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = NativeSurface::make();
    ASSERT_TRUE(s.push_bytes(bgra(1, 1), 1));
    nsf::ByteFrame f;
    f.width = c.w;
    f.height = c.h;
    f.nv12 = c.nv12;
    f.plane0 = filled(c.plane0);
    f.plane1 = filled(c.plane1);
    const auto r = s.push_bytes(std::move(f), 2);
    const auto latest = s.latest_mirrored();
    ASSERT_TRUE(latest);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(latest->first->token, 1u);  // the surface keeps what it had
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(latest->first->token, 2u);
      EXPECT_EQ(latest->first->kind, c.nv12 ? nsf::FormatKind::Nv12Video : nsf::FormatKind::Bgra);
      EXPECT_EQ(latest->first->orient, Orient{});
    }
  }
}

TEST(NativeSurface, TwoPushesKeepTheSecondAndWakeTwice) {
  auto s = NativeSurface::make();
  EXPECT_FALSE(s.latest_mirrored());
  int wakes = 0;
  s.set_waker([&] {
    ++wakes;
    // The waker runs unlocked: it may read the surface.
    EXPECT_TRUE(s.latest_mirrored());
  });
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 10));
  ASSERT_TRUE(s.push_bytes(bgra(2, 2), 11));
  EXPECT_EQ(wakes, 2);
  s.set_mirrored(true);
  const auto latest = s.latest_mirrored();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->first->token, 11u);
  EXPECT_TRUE(latest->second);
}

TEST(NativeSurface, AnEarlierReportReachesTheObserverButKeepsTheTiming) {
  auto s = NativeSurface::make();
  EXPECT_FALSE(s.observed());
  std::vector<std::uint64_t> seen;
  s.set_observer([&](const nsf::FrameTiming& t) { seen.push_back(t.token); });
  EXPECT_TRUE(s.observed());
  const auto t0 = std::chrono::steady_clock::now();
  nsf::FrameTiming later{.gpu_start = std::nullopt, .gpu_end = std::nullopt, .submitted = t0 + std::chrono::seconds(1), .completed = std::nullopt, .token = 2};
  nsf::FrameTiming earlier = later;
  earlier.submitted = t0;
  earlier.completed = t0 + std::chrono::seconds(2);
  earlier.token = 1;
  s.report(later);
  s.report(earlier);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 1}));
  ASSERT_TRUE(s.last_timing());
  EXPECT_EQ(s.last_timing()->token, 2u);
  // The same instant replaces it (the completion report of the kept frame).
  later.completed = t0 + std::chrono::seconds(3);
  s.report(later);
  EXPECT_TRUE(s.last_timing()->completed);
}

TEST(NativeSurface, PixelBuffersAreDescribedOrReleased) {
  const auto before = platform::media::live_buffers();
  {
    auto s = NativeSurface::make();
    auto* ok = pixel_buffer(platform::media::FORMAT_420V, 1920, 1080);
    ASSERT_TRUE(s.push_oriented(ok, 5, Orient{0, 1, -1, 0}));
    const auto latest = s.latest_mirrored();
    ASSERT_TRUE(latest && latest->first->native());
    EXPECT_EQ(latest->first->kind, nsf::FormatKind::Nv12Video);
    EXPECT_TRUE(latest->first->bt709);
    EXPECT_EQ(latest->first->orient, (Orient{0, 1, -1, 0}));
    auto* bad = pixel_buffer(platform::media::fourcc("x422"), 4, 4);
    const auto r = s.push_oriented(bad, 6, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unsupported CVPixelBuffer format 0x78343232; use BGRA, 420v or 420f");
    EXPECT_EQ(s.latest_mirrored()->first->token, 5u);
  }
  EXPECT_EQ(platform::media::live_buffers(), before);
}

TEST(NativeSurface, PullWithoutAVideoGivesNothing) {
  auto s = NativeSurface::make();
  EXPECT_FALSE(s.video());
  EXPECT_FALSE(s.pull_video(nsf::FrameClock{0.5}, nullptr));
}

TEST(Orient, FromTransformKeepsOnlyWholeAxisAlignedMatrices) {
  struct Case {
    std::array<double, 4> m;
    Orient expected;
  };
  const Case cases[] = {
      {{0, 1, -1, 0}, {0, 1, -1, 0}},
      {{0.7071, 0.7071, -0.7071, 0.7071}, {}},
      {{-1, 0, 0, 1}, {-1, 0, 0, 1}},
      {{-0.9996, 0, 0, -1}, {-1, 0, 0, -1}},
      {{1.002, 0, 0, 1}, {}},
      {{2, 0, 0, 2}, {}},  // a scale
      {{1, 1, 0, 1}, {}},  // a skew
      {{0, -1, 1, 0}, {0, -1, 1, 0}},
      {{0.5, 0, 0, 1}, {}},  // rounds to 1 but too far from it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.m));
    const auto o = Orient::from_transform(c.m[0], c.m[1], c.m[2], c.m[3]);
    EXPECT_EQ(o, c.expected);
  }
  EXPECT_TRUE((Orient{0, 1, -1, 0}).turned());
  EXPECT_FALSE((Orient{-1, 0, 0, -1}).turned());
}

}  // namespace
