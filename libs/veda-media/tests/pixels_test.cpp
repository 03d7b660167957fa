// The "video" shader on lavapipe through the surface renderer: placement, edges, colour
// conversion, supersampling, corners and fades, and a frame the GStreamer player decoded.
#include "gst_media.hpp"
#include "support.hpp"

#include <veda_media/native_surface/pipeline.hpp>

#include <veda_staging/buffer.hpp>
#include <veda_staging/health.hpp>

#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/vulkan.hpp>

#include <base/testing/golden.hpp>
#include <platform/media/av.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

namespace {

using namespace media_test;
using nsf::NativeSurface;
using nsf::SurfaceDraw;
using veda_media::native_surface::pipeline::SurfaceRenderer;

// The driver stays loaded to the end, so leak reports inside it name its frames.
[[maybe_unused]] void* const driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);

struct Lavapipe {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::string why;
  Lavapipe() {
    auto instance = gpu::vulkan::create_instance();
    if (!instance) {
      why = instance.error();
      return;
    }
    auto adapter = (*instance)->request_adapter({});
    if (!adapter) {
      why = adapter.error();
      return;
    }
    gpu::DeviceDescriptor d;
    auto dev = (*adapter)->request_device(d);
    if (!dev) {
      why = dev.error();
      return;
    }
    device = *dev;
    queue = device->queue();
  }
};

// One device for the run, never destroyed: the driver's allocations outlive an unloaded module.
Lavapipe& lavapipe() {
  static auto* shared = new Lavapipe();
  return *shared;
}

// RGBA in 0..1 per pixel, row-major.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::array<float, 4>> px;
  const std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t(y) * width + x]; }
};

struct Draw {
  SurfaceDraw draw;
  std::optional<std::array<float, 4>> area;  // a layer's area (viewport origin)
};

Image render(std::span<const Draw> draws, std::uint32_t w, std::uint32_t h, bool unconverted) {
  auto& lp = lavapipe();
  auto r = SurfaceRenderer::make(*lp.device, gpu::TextureFormat::Rgba8Unorm);
  r->set_unconverted(unconverted);
  std::vector<SurfaceDraw> list;
  for (const auto& d : draws) list.push_back(d.draw);
  r->prepare(*lp.device, *lp.queue, list, w, h);
  for (std::uint32_t i = 0; i < draws.size(); ++i)
    if (draws[i].area) r->target(*lp.queue, i, *draws[i].area);
  gpu::TextureDescriptor td;
  td.label = "target";
  td.width = w;
  td.height = h;
  td.format = gpu::TextureFormat::Rgba8Unorm;
  td.usage = gpu::texture_usage::RENDER_ATTACHMENT | gpu::texture_usage::COPY_SRC;
  auto target = lp.device->create_texture(td);
  auto encoder = lp.device->create_command_encoder({"frame"});
  {
    gpu::RenderPassDescriptor pd;
    pd.label = "frame";
    pd.color_attachments.push_back({target->create_view({}), gpu::LoadOp::Clear, {}, gpu::StoreOp::Store});
    auto pass = encoder->begin_render_pass(pd);
    for (std::uint32_t i = 0; i < r->positions().size(); ++i) r->draw_main(*pass, i, gpu::TextureFormat::Rgba8Unorm);
    pass->end();
  }
  veda_staging::buffer::Readback back(*lp.device, "read back", w, h, 4);
  back.copy_from_origin(*encoder, target, {0, 0, 0});
  r->submit(*lp.queue, encoder);
  // Only this thread polls from here: the renderer's completion worker stops with it.
  r.reset();
  back.buffer()->map_async(gpu::MapMode::Read, 0, 0, [](const gpu::CallbackResult&) {});
  std::optional<std::vector<std::byte>> bytes;
  for (int tries = 0; tries < 1000 && !bytes; ++tries) {
    (void)veda_staging::health::poll(*lp.device, {.wait = true, .timeout_ns = std::nullopt, .submission_index = std::nullopt});
    bytes = back.try_take_mapped();
  }
  Image out;
  out.width = w;
  out.height = h;
  if (!bytes) return out;
  out.px.resize(std::size_t(w) * h);
  for (std::size_t i = 0; i < out.px.size(); ++i)
    for (int c = 0; c < 4; ++c) out.px[i][c] = float(std::to_integer<int>((*bytes)[i * 4 + c])) / 255.f;
  return out;
}

SurfaceDraw pixel_draw(const NativeSurface& s, std::array<float, 4> rect) {
  SurfaceDraw d;
  d.rect = rect;
  d.clip = {-1e6f, -1e6f, 1e6f, 1e6f};
  d.surface = s;
  return d;
}

NativeSurface surface_with(nsf::ByteFrame f, nsf::Orient orient = {}) {
  auto s = NativeSurface::make();
  auto frame = std::make_shared<nsf::Frame>();
  frame->width = f.width;
  frame->height = f.height;
  frame->kind = f.nv12 ? nsf::FormatKind::Nv12Video : nsf::FormatKind::Bgra;
  frame->bt709 = f.bt709;
  frame->transfer709 = f.transfer709;
  frame->orient = orient;
  frame->content = std::move(f);
  s.replace(frame);
  return s;
}

constexpr float TOLERANCE = 1.01f / 255.f;

void expect_near(const std::array<float, 4>& got, const std::array<float, 4>& want, float tolerance = TOLERANCE) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

#define NEED_LAVAPIPE()                                       \
  if (!lavapipe().device) GTEST_SKIP() << lavapipe().why

TEST(VideoPixels, PictureEdgesAlphaAndPassThrough) {
  NEED_LAVAPIPE();
  // Blue 50, green 100, red 200 at alpha 128, passed through unconverted.
  auto s = surface_with(bgra(4, 4, {50, 100, 200, 128}));
  // The viewport origin at half a pixel puts the picture's edges on pixel centres.
  const Draw draws[] = {{pixel_draw(s, {1, 1, 4, 4}), std::array<float, 4>{0.5f, 0.5f, 8, 8}}};
  const auto img = render(draws, 8, 8, true);
  ASSERT_FALSE(img.px.empty());
  const float a = 128 / 255.f;
  // Inside: premultiplied; the left and top edges are drawn (at the box edge's half coverage).
  expect_near(img.at(1, 1), {200 / 255.f * a, 100 / 255.f * a, 50 / 255.f * a, a});
  expect_near(img.at(0, 1), {100 / 255.f * a, 50 / 255.f * a, 25 / 255.f * a, a / 2});
  expect_near(img.at(1, 0), {100 / 255.f * a, 50 / 255.f * a, 25 / 255.f * a, a / 2});
  // The right and bottom edges are not.
  expect_near(img.at(4, 1), {0, 0, 0, 0});
  expect_near(img.at(1, 4), {0, 0, 0, 0});
}

TEST(VideoPixels, YCbCrLevelsAndTransfers) {
  NEED_LAVAPIPE();
  struct Case {
    const char* name;
    std::uint8_t y;
    nsf::FormatKind kind;
    bool unconverted;
    float expected;  // grey level
  };
  const Case cases[] = {
      {"video range black", 16, nsf::FormatKind::Nv12Video, false, 0},
      {"video range white", 235, nsf::FormatKind::Nv12Video, false, 1},
      {"full range white", 255, nsf::FormatKind::Nv12Full, false, 1},
      {"full range mid grey, sRGB", 128, nsf::FormatKind::Nv12Full, false,
       float(std::pow((128 / 255.0 + 0.055) / 1.055, 2.4))},
      {"full range mid grey, unconverted", 128, nsf::FormatKind::Nv12Full, true, 128 / 255.f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = nv12(4, 4, c.y);
    auto s = NativeSurface::make();
    auto frame = std::make_shared<nsf::Frame>();
    frame->width = 4;
    frame->height = 4;
    frame->kind = c.kind;
    frame->content = std::move(f);
    s.replace(frame);
    const Draw draws[] = {{pixel_draw(s, {0, 0, 4, 4}), std::nullopt}};
    const auto img = render(draws, 4, 4, c.unconverted);
    ASSERT_FALSE(img.px.empty());
    expect_near(img.at(2, 2), {c.expected, c.expected, c.expected, 1}, 2.01f / 255.f);
  }
}

TEST(VideoPixels, ShrunkenPicturesAverageAtMostEightTapsPerAxis) {
  NEED_LAVAPIPE();
  // Each output pixel spans 40 texels of which the first 3 are white: 40 taps would see 3/40,
  // 8 taps (one per 5 texels, at texel centres 2, 7, ...) see 1/8.
  auto f = bgra(4000, 40);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 4000; ++x)
      for (int c = 0; c < 3; ++c) f.plane0[(std::size_t(y) * 4000 + x) * 4 + c] = std::byte(x % 40 < 3 ? 255 : 0);
  auto s = surface_with(std::move(f));
  const Draw draws[] = {{pixel_draw(s, {0, 0, 100, 1}), std::nullopt}};
  const auto img = render(draws, 100, 4, true);
  ASSERT_FALSE(img.px.empty());
  for (std::uint32_t x : {0u, 37u, 99u}) expect_near(img.at(x, 0), {0.125f, 0.125f, 0.125f, 1}, 2.01f / 255.f);
}

float sd_continuous(float px, float py, float hx, float hy, float r) {
  const float e = 1.52866483f * r;
  const float wx = hx - std::abs(px), wy = hy - std::abs(py);
  const float vx = e - wx, vy = e - wy;
  if (vx <= 0 || vy <= 0) return std::max(-wx, -wy);
  const float t = std::atan2(vy, vx) * 4 / 3.14159265f - 1;
  const float t2 = t * t;
  return std::hypot(vx, vy) - e * (1.14602295f + t2 * (-0.37573161f + t2 * (0.30796609f - 0.07724354f * t2)));
}

TEST(VideoPixels, CornersContinuousAndLimited) {
  NEED_LAVAPIPE();
  auto s = surface_with(bgra(100, 100, {255, 255, 255, 255}));
  auto with_radius = [&](float r) {
    auto d = pixel_draw(s, {0, 0, 100, 100});
    d.radii = {r, r, r, r};
    const Draw draws[] = {{d, std::nullopt}};
    return render(draws, 100, 100, true);
  };
  const auto sixty = with_radius(60), fifty = with_radius(50);
  ASSERT_FALSE(sixty.px.empty());
  for (std::size_t i = 0; i < sixty.px.size(); ++i) ASSERT_EQ(sixty.px[i], fifty.px[i]) << i;
  const auto cont = with_radius(-10);
  for (auto [x, y] : {std::pair{0u, 0u}, {2u, 2u}, {3u, 1u}, {5u, 0u}, {14u, 0u}, {0u, 50u}, {97u, 98u}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const float d = sd_continuous(x + 0.5f - 50, y + 0.5f - 50, 50, 50, 10);
    const float a = std::clamp(0.5f - d, 0.f, 1.f);
    expect_near(cont.at(x, y), {a, a, a, a}, 2.01f / 255.f);
  }
}

TEST(VideoPixels, ZeroFadeWidthsGiveAOnePixelRamp) {
  NEED_LAVAPIPE();
  auto s = surface_with(bgra(20, 4, {255, 255, 255, 255}));
  auto d = pixel_draw(s, {0, 0, 20, 4});
  d.clip = {10.5f, -100, 100, 100};
  const Draw draws[] = {{d, std::nullopt}};
  const auto img = render(draws, 20, 4, true);
  ASSERT_FALSE(img.px.empty());
  expect_near(img.at(9, 2), {0, 0, 0, 0});
  expect_near(img.at(10, 2), {0.5f, 0.5f, 0.5f, 0.5f});
  expect_near(img.at(11, 2), {1, 1, 1, 1});
}

// A frame whose texels name themselves: red and green the low bytes of x and y, blue the rest.
nsf::ByteFrame named(std::uint32_t w, std::uint32_t h) {
  auto f = bgra(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &f.plane0[(std::size_t(y) * w + x) * 4];
      p[0] = std::byte((x >> 8) | ((y >> 8) << 4));
      p[1] = std::byte(y & 255);
      p[2] = std::byte(x & 255);
      p[3] = std::byte{255};
    }
  return f;
}

TEST(VideoPixels, AQuarterTurnedFrameExactlyAndAtHalfSize) {
  NEED_LAVAPIPE();
  const auto f = named(1920, 1080);
  auto s = surface_with(f, nsf::Orient{0, 1, -1, 0});
  auto texel = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = &f.plane0[(std::size_t(y) * 1920 + x) * 4];
    return std::array<float, 4>{std::to_integer<int>(p[2]) / 255.f, std::to_integer<int>(p[1]) / 255.f,
                                std::to_integer<int>(p[0]) / 255.f, 1};
  };
  {
    const Draw draws[] = {{pixel_draw(s, {0, 0, 1080, 1920}), std::nullopt}};
    const auto img = render(draws, 1080, 1920, true);
    ASSERT_FALSE(img.px.empty());
    // Output (x, y) shows texel (y, 1079 - x).
    for (std::uint32_t y = 0; y < 1920; y += 7)
      for (std::uint32_t x = 0; x < 1080; x += 5) ASSERT_EQ(img.at(x, y), texel(y, 1079 - x)) << x << "," << y;
  }
  {
    const Draw draws[] = {{pixel_draw(s, {0, 0, 540, 960}), std::nullopt}};
    const auto img = render(draws, 540, 960, true);
    ASSERT_FALSE(img.px.empty());
    // Each output pixel is the mean of the 2 × 2 texels under it.
    for (std::uint32_t y = 0; y < 960; y += 37)
      for (std::uint32_t x = 0; x < 540; x += 29) {
        std::array<float, 4> mean{};
        for (std::uint32_t j = 0; j < 2; ++j)
          for (std::uint32_t i = 0; i < 2; ++i) {
            const auto t = texel(2 * y + j, 1079 - (2 * x + i));
            for (int c = 0; c < 4; ++c) mean[c] += t[c] / 4;
          }
        SCOPED_TRACE(testing::Message() << x << "," << y);
        expect_near(img.at(x, y), mean);
      }
  }
}

}  // namespace

namespace decoded {

namespace av = platform::media::av;

// The first frame of the movie GStreamer encoded, decoded by the player into an NV12 pixel
// buffer and drawn by the shader: its colour bars are those of the pattern before encoding.
TEST(VideoPixels, DecodedFramesShowTheColourBars) {
  NEED_LAVAPIPE();
  if (av::backend() != av::Backend::Gstreamer) GTEST_SKIP() << "GStreamer did not start";
  const auto& path = media_test::test_movie(media_test::Container::WebmVp8Vorbis);
  ASSERT_FALSE(path.empty());
  const auto url = "file://" + path;
  platform::media::PixelBuffer* buffer = nullptr;
  {
    auto item = av::make_item(av::url_asset(url, {}));
    auto output = av::make_output({platform::media::FORMAT_420V, true, true});
    av::add_output(*item, output);
    auto player = av::make_player(item);
    // Paused, the player shows its first frame once it is ready.
    for (int i = 0; i < 3000 && !buffer; ++i) {
      if (av::status(*item, nullptr) == av::Status::Ready && av::has_new_pixel_buffer(*output, 0))
        buffer = av::copy_pixel_buffer(*output, 0, nullptr);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(buffer);
  auto surface = NativeSurface::make();
  ASSERT_TRUE(surface.push_oriented(buffer, 1, {}));
  const auto img = render(std::array{Draw{pixel_draw(surface, {0, 0, 320, 180}), std::nullopt}}, 320, 180, true);
  ASSERT_EQ(img.px.size(), 320u * 180u);

  const auto source = media_test::source_frame();
  ASSERT_EQ(source.size(), 320u * 180u * 4u);

  test_golden::Image shot{320, 180, 4, {}};
  for (const auto& p : img.px)
    for (int c = 0; c < 4; ++c) shot.pixels.push_back(std::uint8_t(std::lround(p[c] * 255)));
  const auto dir = test_golden::out_dir();
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(test_golden::write_png(dir + "/decoded-bars.png", shot));

  // The middle of each of the seven bars, in the upper part of the pattern.
  for (int bar = 0; bar < 7; ++bar) {
    SCOPED_TRACE(bar);
    const std::uint32_t x = std::uint32_t((bar + 0.5) * 320 / 7), y = 40;
    const auto* bgra = &source[(std::size_t(y) * 320 + x) * 4];
    const std::array<float, 4> want{float(std::to_integer<int>(bgra[2])) / 255.f, float(std::to_integer<int>(bgra[1])) / 255.f,
                                    float(std::to_integer<int>(bgra[0])) / 255.f, 1.f};
    expect_near(img.at(x, y), want, 3.01f / 255.f);
  }
}

}  // namespace decoded
