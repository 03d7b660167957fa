#pragma once
// A native window with its GPU surface, the surface's configuration, its display link and
// pacing state; and the configuration rules of window surfaces.
#include <veda/host/platform/display_link.hpp>
#include <veda/runtime/frame/present_time.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/host/platform/macos/help.hpp>
#include <veda/host/platform/macos/window_shape.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/render/system_material/present_flag.hpp>
#include <veda/host/window/chrome/mac.hpp>
#include <veda/host/window/surface/backoff.hpp>
#include <veda/host/window/surface/pacing.hpp>
#include <veda/host/window/surface/presented.hpp>
#include <veda/host/window/surface/redraw.hpp>

#include <base/clock.hpp>
#include <gpu/records.hpp>
#include <platform/ui/loop.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gpu {
class Adapter;
class Surface;
}  // namespace gpu
namespace veda::render {
class Gpu;
class Renderer;
namespace alpha_surface {
class AlphaSurface;
}
}  // namespace veda::render
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::window::surface {

class Win {
 public:
  Win() = default;
  Win(const Win&) = delete;
  Win& operator=(const Win&) = delete;
  // Removes the window observations that point into this record.
  ~Win();

  std::shared_ptr<::platform::ui::Window> window;
  std::shared_ptr<gpu::Surface> surface;
  gpu::SurfaceConfiguration config;
  std::unique_ptr<platform::display_link::DisplayLink> link;
  backoff::Backoff backoff;
  bool surface_ok = true;
  bool seen_unoccluded = false;  // found on screen once; later occlusion skips frames
  std::uint8_t presume_left = 0;  // frames that may draw, presumed shown, before it is seen
  system_material::PresentFlag present_flag;
  // The system materials behind the window's content; their views are the window's.
  std::unique_ptr<system_material::Materials> materials;
  std::uint64_t live_end_token = 0;  // the live-resize end observer, once a live resize began
  redraw::Redraw redraw_state;
  std::optional<presented::Presented> presented;  // the last settled frame, to prove the next unchanged
  pacing::TimerFrame timer_frame;                 // when a timer frame was asked for
  pacing::HiddenPace hidden_pace;
  std::uint32_t proposed_latency = 2;  // what surface_config proposed
  bool latency_at_most_one = false;
  chrome::mac::FullScreenWatch full_screen;
  // Present times where the server gives them, for a shadow that follows the window's shape.
  std::shared_ptr<frame::present_time::Log> present_log;
  std::optional<frame::present_time::metal::LayerHook> layer_hook;
  std::optional<platform::macos::window_shape::Shadow> shadow;
  std::optional<input::fn_key::FnKey> fn_key;  // while the runtime wants Fn-key events
  platform::macos::help::NativeHelp help;  // dropped before the window, which it clears

  // Every request reaches the window; the record keeps the first outstanding one's time.
  void request_redraw(base::Instant now);
  // Whether the frame wants its presents inside the compositor's transaction.
  void present_with_transaction(bool frame_wants);
  // Stops a running link; a stopped window no longer asks for transaction presents.
  void stop_pacing();
  void set_live_resize(bool on);
  // None without a running link; else now plus the link's period (60 Hz at most in Low Power).
  std::optional<base::Instant> next_tick(base::Instant now) const;
  // Keeps the configured size for a side of 0 or beyond the device's limit; false when the size
  // did not change. A refused configuration prints a line and clears surface_ok.
  bool resize_surface(const render::Gpu* gpu, std::uint32_t width, std::uint32_t height);
};

// The proposal for a window surface of that size; none when the adapter cannot present to it.
std::optional<gpu::SurfaceConfiguration> surface_config(const gpu::Surface& surface, const gpu::Adapter& adapter,
                                                        std::uint32_t width, std::uint32_t height, bool linear_blend);
// Configures under error scopes; the error as one line with the size, format, alpha and present
// modes, or the device-lost text.
std::expected<void, std::string> configure(gpu::Surface& surface, const render::Gpu& gpu,
                                           const gpu::SurfaceConfiguration& config);
// Follows the runtime's linear-blend flag: a new surface view format when it needs one, the
// renderer on the matching render format, a new straight-alpha pass. False when the surface
// cannot take it (printed) or the adapter proposes nothing.
bool reblend_core(gpu::Surface& surface, const render::Gpu& gpu, gpu::SurfaceConfiguration& config,
                  render::Renderer& renderer, std::unique_ptr<render::alpha_surface::AlphaSurface>* alpha,
                  runtime::RuntimeCore& core);
// The renderer on `format`, and the glyph outline store told what the renderer draws.
void rebuild_renderer_core(const render::Gpu& gpu, render::Renderer& renderer, gpu::TextureFormat format,
                           runtime::RuntimeCore& core);
// Whether the renderer blends as the runtime asks.
bool blend_matches(const render::Renderer& renderer, const runtime::RuntimeCore& core);

// A multi-line error as one line: each line trimmed, empty and "Caused by:" lines dropped,
// the rest joined with ": ".
std::string fold_error(std::string_view text);

}  // namespace veda::window::surface
