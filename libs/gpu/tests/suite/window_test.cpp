// A window surface on a real X server: Xvfb started by the fixture, an SDL2 window, frames
// presented by lavapipe and read back from the server.
#include <gpu_test/xvfb.hpp>

#include <gtest/gtest.h>

#include <string>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>
#include <gpu/vulkan.hpp>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success  // X11's, not SurfaceStatus::Success

namespace gpu_test {
namespace {

TEST_F(XvfbWindow, PresentsTenFramesOfChangingColour) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  constexpr int W = 64, H = 48;
  SDL_Window* window = SDL_CreateWindow("gpu", 0, 0, W, H, SDL_WINDOW_SHOWN);
  ASSERT_TRUE(window) << SDL_GetError();
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &wm));
  ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
  Display* display = wm.info.x11.display;
  const ::Window xid = wm.info.x11.window;
  XWindowAttributes attributes{};
  for (int i = 0; i < 1000; ++i) {
    SDL_PumpEvents();
    XSync(display, False);
    XGetWindowAttributes(display, xid, &attributes);
    if (attributes.map_state == IsViewable) break;
  }
  ASSERT_EQ(attributes.map_state, IsViewable);
  {
    auto instance = gpu::vulkan::create_instance({.validation = true});
    ASSERT_TRUE(instance) << instance.error();
    auto surface = (*instance)->create_surface(gpu::SurfaceTarget::xlib(display, xid));
    ASSERT_TRUE(surface) << surface.error();
    auto adapter = (*instance)->request_adapter({.compatible_surface = surface->get()});
    ASSERT_TRUE(adapter) << adapter.error();
    auto device = (*adapter)->request_device({});
    ASSERT_TRUE(device) << device.error();
    std::vector<gpu::Error> errors;
    (*device)->set_uncaptured_error_handler([&](const gpu::Error& e) { errors.push_back(e); });
    auto caps = (*surface)->capabilities(**adapter);
    ASSERT_NE(std::ranges::find(caps.formats, gpu::TextureFormat::Bgra8Unorm), caps.formats.end());
    auto config = *(*surface)->default_configuration(**adapter, W, H);
    config.format = gpu::TextureFormat::Bgra8Unorm;
    // Immediate presents land before the call returns; a FIFO queue would present later.
    if (std::ranges::find(caps.present_modes, gpu::PresentMode::Immediate) != caps.present_modes.end())
      config.present_mode = gpu::PresentMode::Immediate;
    (*surface)->configure(**device, config);
    auto queue = (*device)->queue();
    const auto made_before = gpu::vulkan::surface_sync_objects_made();
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      auto frame = (*surface)->get_current_texture();
      ASSERT_EQ(frame.status, gpu::SurfaceStatus::Success);
      auto encoder = (*device)->create_command_encoder({});
      encoder
          ->begin_render_pass({.color_attachments = {{.view = frame.texture->texture()->create_view({}),
                                                      .clear_value = {i * 25 / 255.0, (255 - i * 25) / 255.0, 128 / 255.0, 1}}}})
          ->end();
      queue->submit({encoder->finish()});
      frame.texture->present();
      XSync(display, False);
      XImage* image = XGetImage(display, xid, 0, 0, W, H, AllPlanes, ZPixmap);
      ASSERT_TRUE(image);
      const unsigned long pixel = XGetPixel(image, W / 2, H / 2);
      XDestroyImage(image);
      EXPECT_EQ(pixel & 0xffffff, (static_cast<unsigned long>(i * 25) << 16) | (static_cast<unsigned long>(255 - i * 25) << 8) | 128u);
      (void)(*device)->poll({});
    }
    (void)(*device)->poll({.wait = true});
    // The acquire's fence and the present's command buffer, semaphore and fence, made once.
    EXPECT_EQ(gpu::vulkan::surface_sync_objects_made() - made_before, 4u);
    EXPECT_TRUE(errors.empty());
    for (const auto& m : gpu::vulkan::take_validation_messages(**instance)) ADD_FAILURE() << "validation: " << m;
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
}  // namespace gpu_test
