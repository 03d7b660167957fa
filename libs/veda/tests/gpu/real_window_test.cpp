// A framework window as a person meets it: the fixture's app through App::try_run on SDL2 and
// X11 under an Xvfb of the test's own, its pixels read back from the server and compared
// with a golden image; a close request ends the run.
#include <gpu_test/xvfb.hpp>

#include <veda/app/app.hpp>
#include <veda/quit.hpp>
#include <veda/testkit/painter.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/window/event_loop.hpp>
#include <veda/window/handle.hpp>
#include <veda/window/host/host.hpp>

#include <gtest/gtest.h>
#include <png.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WindowImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

bool window_png_write(const std::string& path, const WindowImage& image) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

std::optional<WindowImage> window_png_read(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  WindowImage out{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// The window's pixels as the X server holds them.
std::optional<WindowImage> grab(const platform::ui::Window& window) {
  const auto h = window.surface_handle();
  if (h.offscreen()) return std::nullopt;
  auto* display = static_cast<::Display*>(h.x_display);
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, h.x_window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  const auto w = static_cast<std::uint32_t>(attributes.width);
  const auto hgt = static_cast<std::uint32_t>(attributes.height);
  XImage* image = XGetImage(display, h.x_window, 0, 0, w, hgt, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  WindowImage out{w, hgt, std::vector<std::uint8_t>(std::size_t{w} * hgt * 4)};
  for (std::uint32_t y = 0; y < hgt; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      std::uint8_t* o = &out.rgba[(std::size_t{y} * w + x) * 4];
      o[0] = static_cast<std::uint8_t>((p >> 16) & 0xff);
      o[1] = static_cast<std::uint8_t>((p >> 8) & 0xff);
      o[2] = static_cast<std::uint8_t>(p & 0xff);
      o[3] = 255;
    }
  XDestroyImage(image);
  return out;
}

int worst_channel(const WindowImage& a, const WindowImage& b) {
  if (a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

class RealWindow : public gpu_test::XvfbWindow {
 protected:
  // Room for the window's least size, 420 × 400.
  const char* screen() const override { return "640x480x24"; }
};

TEST_F(RealWindow, TheFixturesAppShowsItsBoxesAndACloseRequestEndsTheRun) {
  auto& services = veda::window::host::services();
  const auto saved = services;
  services.painter = [](veda::runtime::RuntimeCore& core, veda::runtime::driver::AppDriver&) {
    veda::testkit::Painted painted;
    veda::testkit::paint(core.tree, core.scale, painted);
    core.instances = painted.instances;
    return false;
  };
  const std::string golden = std::string(GPU_TEST_DATA_DIR) + "/test_app_boxes.png";
  const auto expected = window_png_read(golden);
  const bool update = std::getenv("VEDA_UPDATE_GOLDEN") != nullptr;
  std::optional<WindowImage> drawn;
  int ready_calls = 0;

  veda::app::AppSpec<veda::testkit::TestApp> spec;
  spec.name = "Test app";
  spec.size = {240, 160};
  spec.state = [] { return veda::testkit::TestApp{}; };
  spec.view = veda::testkit::TestApp::view;
  veda::app::App<veda::testkit::TestApp> app(std::move(spec));
  app.on_ready = [&](const veda::window::handle::WindowHandle& handle) {
    ++ready_calls;
    auto window = handle.window();
    ASSERT_TRUE(window);
    // The present reaches the server on the driver's own time: look until it matches.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      drawn = grab(*window);
      if (drawn && expected && worst_channel(*drawn, *expected) <= 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = static_cast<Uint32>(window->id().value);
    SDL_PushEvent(&close);
  };
  const auto started = std::chrono::steady_clock::now();
  auto ran = std::move(app).args({}).try_run();
  services = saved;
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(ready_calls, 1);
  ASSERT_TRUE(drawn);
  if (update || !expected) {
    ASSERT_TRUE(window_png_write(golden, *drawn)) << golden;
    if (!update) FAIL() << "no golden yet; wrote " << golden;
    return;
  }
  const int worst = worst_channel(*drawn, *expected);
  if (worst > 1) window_png_write((std::filesystem::path(testing::TempDir()) / "drawn_test_app_boxes.png").string(), *drawn);
  EXPECT_LE(worst, 1) << "drawn image in " << testing::TempDir();
}

TEST(RealWindowSession, WithoutAnXDisplayThereIsNoWindowServerSession) {
  const char* old = std::getenv("DISPLAY");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  unsetenv("DISPLAY");
  veda::app::AppSpec<veda::testkit::TestApp> spec;
  spec.state = [] { return veda::testkit::TestApp{}; };
  spec.view = veda::testkit::TestApp::view;
  auto ran = veda::app::App<veda::testkit::TestApp>(std::move(spec)).args({}).try_run();
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "event loop: no window server session (no one is logged in to this Mac)");
}

}  // namespace
