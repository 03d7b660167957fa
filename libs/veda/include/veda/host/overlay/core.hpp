#pragma once
// The host state of one overlay panel on the main thread: its panel or window with the GPU
// surface, placement, presence, pacing and the shared request block; how it prepares, shows,
// hides, draws and lets everything go.
#include <veda/runtime/frame/clock.hpp>
#include <veda/runtime/frame/host_step.hpp>
#include <veda/runtime/frame/surface_stats.hpp>
#include <veda/host/overlay/app.hpp>
#include <veda/host/overlay/options.hpp>
#include <veda/host/overlay/presence.hpp>
#include <veda/host/overlay/shared.hpp>
#include <veda/runtime/input/capture.hpp>
#include <veda/render/system_material/present_flag.hpp>
#include <veda/host/window/surface/backoff.hpp>
#include <veda/host/window/surface/pacing.hpp>
#include <veda/host/window/surface/presented.hpp>

#include <gpu/records.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gpu {
class Surface;
}
namespace platform::ui {
class Loop;
class Window;
namespace panel {
class PanelServer;
}
}  // namespace platform::ui
namespace veda::platform::display_link {
class DisplayLink;
}
namespace veda::platform::macos {
class Panel;
}
namespace veda::frame::present_worker {
class PresentWorker;
}
namespace veda::render {
class Gpu;
class Renderer;
}  // namespace veda::render
namespace veda::window {
struct GpuCell;
}
namespace veda::a11y {
struct Adapter;
}
namespace veda::clipboard {
struct Client;
}
namespace veda::input::fn_key {
class FnKey;
}
namespace veda::system_material {
class Materials;
}
namespace veda::platform::accent {
struct SystemAccent;
}
namespace veda::platform::ime_bridge {
struct ImeBridge;
}
namespace veda::input::host_events {
struct ImeSync;
}

namespace veda::overlay::frame_copy {
class FrameCopy;
}
namespace veda::overlay {

using Waker = std::shared_ptr<const std::function<void()>>;

// The live native window and everything that lives per surface.
struct Live {
  std::shared_ptr<::platform::ui::Window> window;
  std::shared_ptr<gpu::Surface> surface;
  gpu::SurfaceConfiguration config;
  double scale = 0;  // the scale the surface was last configured for; 0 forces a reconfigure
  std::unique_ptr<frame::present_worker::PresentWorker> worker;
  std::unique_ptr<platform::display_link::DisplayLink> link;
  std::unique_ptr<a11y::Adapter> a11y;  // none without a waker or when the view refuses it
  // The materials behind the panel's content, on the panel window's views, and whether its
  // layer presents inside the compositor's transactions for them.
  std::unique_ptr<system_material::Materials> materials;
  system_material::PresentFlag present_flag;
  std::unique_ptr<input::fn_key::FnKey> fn_key;  // while the runtime asks for Fn-key events
  // Each presented frame read back into the window; none while the surface presents itself.
  std::shared_ptr<frame_copy::FrameCopy> copy;
  Live();
  Live(Live&&) noexcept;
  ~Live();
};

// The overlay's native window: live with its surface, parked without one, or nothing.
class Surface {
 public:
  Surface();
  Surface(Surface&&) noexcept;
  Surface& operator=(Surface&&) noexcept;
  ~Surface();
  void made(std::unique_ptr<Live> live);
  void park(std::shared_ptr<::platform::ui::Window> window);
  std::unique_ptr<Live> take_live();
  std::shared_ptr<::platform::ui::Window> take_parked();
  void announce() { announced_ = true; }
  // Hands out what was held; empty and unannounced after.
  std::variant<std::monostate, std::unique_ptr<Live>, std::shared_ptr<::platform::ui::Window>> release();

  Live* live() const { return live_.get(); }
  const std::shared_ptr<::platform::ui::Window>& parked() const { return parked_; }
  bool announced() const { return announced_; }
  bool empty() const { return !live_ && !parked_; }

 private:
  std::unique_ptr<Live> live_;
  std::shared_ptr<::platform::ui::Window> parked_;
  bool announced_ = false;
};

// What the overlay core is built from.
struct CoreParts {
  std::string title;
  std::shared_ptr<SharedCore> shared;
  options::Layout layout;
  options::Options options;
  bool accept_all = false;
  std::function<void(std::optional<std::uint32_t>, OverlayCapabilities)> on_ready;
  std::optional<std::int64_t> level;
  bool keep_scene = false;
  base::Duration release_delay{};
  // With a release delay: the surface goes at each hide, the rest after the delay (Hold).
  bool park_when_hidden = false;
};

// The release delay of an overlay that names none of its own: long enough that a panel shown
// again and again (a heads-up display on every switch) keeps its renderer and atlas between
// showings, short enough that one shown once lets them go.
inline constexpr base::Duration DEFAULT_RELEASE_DELAY = std::chrono::seconds(30);

// Where an overlay's platform pieces come from: the panel server of
// the loop (none: the X11 one of the window's display, or a plain window), and faults that
// tests inject into surfaces and presents.
struct Services {
  std::function<::platform::ui::panel::PanelServer*(::platform::ui::Loop&)> panels;
  std::function<std::optional<std::string>()> surface_fault;
  std::function<std::optional<std::string>()> worker_fault;  // a present job's failure
  // The process's resident bytes; none: unknown. Unset: read from the system.
  std::function<std::optional<std::uint64_t>()> resident;
};
Services& services();

struct OverlayPopup;

using DragInbox = runtime::input::capture::DragInbox;

class OverlayCore {
 public:
  OverlayCore(app::OverlayApp& app, CoreParts parts, base::Instant now);
  OverlayCore(const OverlayCore&) = delete;
  ~OverlayCore();

  // Lifecycle.
  void prepare(::platform::ui::Loop& loop, app::OverlayApp& app, bool force);
  std::unique_ptr<Live> attach(::platform::ui::Window& window, double scale, app::OverlayApp& app);
  void rescale(app::OverlayApp& app, double scale);
  void resized(app::OverlayApp& app);
  void fail(const std::string& reason);
  void surface_refused(app::OverlayApp& app, const std::string& reason);
  // A present that failed on the present worker: said once, and the surface is given up.
  void present_failed(app::OverlayApp& app, const std::string& failure);
  void release();
  // Lets the GPU surface and its per-surface parts go and keeps the window (and the panel,
  // renderer and GPU) for the next show.
  void park();
  // Gives the heap's free memory back: `Now` at once; `Released` unless an overlay did a
  // moment ago; `Parked` neither then nor while the process has grown little since.
  enum class Trim : std::uint8_t { Parked, Released, Now };
  void trim_heap(Trim why);
  // A new system accent: stored and drawn when any component differs from the runtime's.
  void accent_changed(runtime::RuntimeCore& core, const platform::accent::SystemAccent& accent);
  // The system scroll-bar style into the runtime; whether it changed.
  static bool scroll_bars_changed(runtime::RuntimeCore& core);

  // Requests and placement.
  void sync(::platform::ui::Loop& loop, app::OverlayApp& app);
  void resolve_size();
  void place_window(app::OverlayApp& app);
  void sync_live_origin(app::OverlayApp& app);
  void carry_out(app::OverlayApp& app, presence::Effects effects);
  void hide_now(app::OverlayApp& app);

  // Frames.
  bool draw_frame(app::OverlayApp& app, bool warm);
  void warm_frame(app::OverlayApp& app);
  void commit_at(app::OverlayApp& app, base::Instant at);
  void advance_at(app::OverlayApp& app, base::Instant at);
  void missed(app::OverlayApp& app, frame::host_step::MissKind kind, bool link_running, bool stepped);
  void backoff_step(window::surface::backoff::Event event);
  void occluded(app::OverlayApp& app, bool occluded);
  // Opens the pop-up menu the runtime queued, over the panel while it shows.
  void open_popup(app::OverlayApp& app);

  // Input.
  options::Input effective_input() const;
  void apply_input(app::OverlayApp& app);
  void cursor_moved(app::OverlayApp& app, float x, float y);
  void native_moved(app::OverlayApp& app, float x, float y);
  void native_left(app::OverlayApp& app, bool pressed);
  void left_edge(app::OverlayApp& app, bool pressed, std::optional<std::array<float, 2>> lost,
                 std::optional<std::array<float, 2>> report);
  void apply_cursor(app::OverlayApp& app);
  // Starts the drag out of the overlay that the runtime asked for.
  void begin_drag_out(app::OverlayApp& app);
  // Delivers the queued Fn-key changes while shown and taking the keyboard, else drops them.
  void fn_key(app::OverlayApp& app);
  // Focus left the panel, or it hides: marked text is discarded and the input method is off.
  void input_method_off();

  // Prepared early under Keep.
  bool early_keep() const { return options.prepare_early && release_policy == presence::Release::Keep; }
  // Whether the overlay cannot draw now: hidden, or shown and occluded.
  bool not_drawing() const { return presence.hidden() || presence.occluded(); }
  base::Instant now() const;

  std::string title;
  std::shared_ptr<SharedCore> shared;
  std::optional<std::int64_t> level;
  options::Options options;
  options::Layout layout;
  bool accept_all = false;
  bool keep_scene = false;
  presence::Release release_policy = presence::Release::AtOnce;
  base::Duration release_delay{};
  presence::Presence presence;
  Surface surface;
  std::unique_ptr<platform::macos::Panel> panel;
  std::shared_ptr<render::Gpu> gpu;
  std::unique_ptr<render::Renderer> renderer;
  std::shared_ptr<window::GpuCell> gpu_cell;
  Waker link_waker;
  std::unique_ptr<OverlayPopup> popup;  // from the host's connect on
  std::unique_ptr<clipboard::Client> clipboard;  // its replies wake the overlay from the connect on
  std::shared_ptr<DragInbox> drag_inbox = std::make_shared<DragInbox>();
  std::function<void(std::optional<std::uint32_t>, OverlayCapabilities)> on_ready;
  std::unique_ptr<frame::surface_stats::SurfaceMeter> meter;
  frame::clock::FrameClock clock{base::Instant{}};
  window::surface::backoff::Backoff backoff;
  window::surface::pacing::HiddenPace hidden_pace;
  std::optional<window::surface::presented::Presented> presented;
  bool needs_frame = true;
  bool settled = true;
  bool quiet = false;
  bool reuse_candidate = false;
  // A panel kept between showings prepares early only from the warm renderer, once it is ready.
  bool warm_awaited = false;
  std::uint8_t miss_latch = 0;
  bool dark = true;
  bool occlusion_checked = false;  // this turn
  std::optional<options::Input> pending_input;
  options::Input input = options::Input::Legacy;
  bool control_click = false;
  // The keyboard overlay's modifier bits as last reported, and its input method's state.
  std::uint32_t modifiers = 0;
  std::uint8_t ime_allowance = 0;
  std::unique_ptr<platform::ime_bridge::ImeBridge> ime_bridge;
  std::unique_ptr<input::host_events::ImeSync> ime_sync;
  std::optional<std::array<std::int32_t, 2>> outer;  // the last outer position, pixels
  ::platform::ui::Loop* loop = nullptr;
  std::uint64_t presents = 0;  // frames presented
  std::uint64_t warm_frames = 0;
  std::uint64_t quiet_frames = 0;
  std::uint64_t unchanged_frames = 0;  // stepped frames whose image the window already showed
  std::uint64_t heap_trims = 0;  // free memory given back at a park or a release
  // The present thread of the last showing, idle while the overlay is parked, and how many
  // such threads the overlay started.
  std::unique_ptr<frame::present_worker::PresentWorker> spare_worker;
  std::uint64_t worker_spawns = 0;
  // The window shows the renderer's kept image: its last present carried it, and since then
  // the window was neither hidden, exposed, resized nor missed a frame.
  bool shows_kept = false;

 private:
  // A surface for a window, with its configuration and the frame copy that reads it back.
  struct Made {
    std::shared_ptr<gpu::Surface> surface;
    std::shared_ptr<frame_copy::FrameCopy> copy;
    gpu::SurfaceConfiguration config;
  };
  // What a parked window's frame copy drew through, for its next showing at the same scale.
  struct KeptCopy {
    std::weak_ptr<::platform::ui::Window> window;
    std::weak_ptr<render::Gpu> gpu;
    double scale = 0;
    Made made;
  };
  std::optional<Made> make_surface(::platform::ui::Window& window, double scale, app::OverlayApp& app);
  // The kept copy, taken; used when it still fits the window, the scale, the size and the device.
  std::optional<Made> reuse_copy(const ::platform::ui::Window& window, double scale);
  std::optional<KeptCopy> kept_copy;

  void show(::platform::ui::Loop& loop, app::OverlayApp& app, base::Duration fade);
  // A preparation that ended without a surface: the recorded reason stands, else the platform's.
  void unprepared();
  // The runtime's viewport for the resolved size at the scale, through its content zoom.
  void set_viewport(runtime::RuntimeCore& core, double scale);
  void set_capabilities_pointer();
};

}  // namespace veda::overlay
