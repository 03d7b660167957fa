#pragma once
// Window specs: the app's description of a window before it exists (key, options, the app
// builder behind a type-erased interface), the displays handed to the spec factory, and the
// rules that turn the factory's answer into started hosts.
#include <veda/tooling/args.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {
class Proxy;
}
namespace veda::render {
class Gpu;
}
namespace veda::overlay {
class PendingOverlay;
}
namespace veda::window::handle {
class WindowHandle;
}

namespace veda::window {

class AnyHost;
using HostIndex = std::size_t;

// The loop-wide cell of the one GPU device every window and overlay draws with. It holds the
// device for the whole run, so that an overlay that lets its renderer go and comes back finds
// the device, its queue and the pipelines kept on it; only a lost device is replaced.
struct GpuCell {
  std::shared_ptr<render::Gpu> gpu;
};

// What the event loop hands every start besides the args.
struct Start {
  std::shared_ptr<::platform::ui::Proxy> proxy;
  std::shared_ptr<GpuCell> gpu;
  std::vector<std::shared_ptr<overlay::PendingOverlay>>* overlays = nullptr;
  HostIndex index = 0;
  bool selected = false;

  // Without the trace and frame options when --native runs and the spec is not the selected one.
  static tooling::args::Args inherit_args(const Start& start, tooling::args::Args args);
};

}  // namespace veda::window

namespace veda::window::spec {

struct Display {
  std::optional<std::string> name;
  std::shared_ptr<const void> monitor;  // the platform's handle, kept alive with the record
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
  bool primary = false;

  // None (after one line on standard error per process) when the scale is not a positive
  // normal number: a display that reports no scale while it wakes is left out of the list.
  static std::optional<Display> make(std::optional<std::string> name, std::int32_t x, std::int32_t y,
                                     std::uint32_t width, std::uint32_t height, double scale, bool primary);
};

// A placement on a display, as an overlay is placed (top-left screen points).
struct PlaceRequest {
  std::uint8_t target = 0;  // 0 primary, 1 pointer, 2 display id
  std::uint32_t display = 0;
  std::optional<std::array<float, 4>> frame;  // x, y, width, height
  bool operator==(const PlaceRequest&) const = default;
};

struct Chrome {
  std::optional<std::pair<float, float>> traffic_light_inset;
  bool transparent_title_bar = false;
  bool drags_by_content = false;
};

struct TitleBar {
  float height = 0;
  std::optional<std::pair<float, float>> traffic_lights;
};

// Window-server settings an ordinary window takes once created; absent ones stay the system's.
struct NativeSettings {
  std::optional<bool> shadow;
  std::optional<std::int32_t> level;
  std::optional<std::uint64_t> collection_behavior;
  std::optional<bool> capture_excluded;  // kept out of screen captures
};

// How a resizable window opens the first time it is created.
enum class StartState : std::uint8_t { Normal, Maximized, FullScreen, FullScreenMaximized };

// Rounded, clipped corners of a transparent undecorated window: radius in points, and the
// circular curve rather than the continuous one.
struct Corners {
  float radius = 0;
  bool circular = false;
  bool operator==(const Corners&) const = default;
};

// The plain options window creation reads.
struct WindowOptions {
  std::optional<std::string> title;
  std::pair<float, float> size{800, 600};  // points
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_size;
  std::optional<std::pair<float, float>> min_size;
  std::optional<std::pair<float, float>> min_size_fallback;
  std::optional<std::pair<float, float>> max_size;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // pixels
  bool resizable = true;
  bool visible = true;
  bool transparent = false;
  bool undecorated = false;
  bool click_through = false;
  bool always_on_top = false;
  Chrome chrome;
  std::optional<TitleBar> title_bar;
  bool launcher = false;
  bool keeps_loop = true;
  bool hides_on_close = false;
  bool release_when_hidden = false;
  std::optional<PlaceRequest> place;
  NativeSettings native;
  StartState start_state = StartState::Normal;
  std::optional<bool> dark_appearance;  // overrides the system's appearance
  bool size_runtime_early = false;       // the runtime takes the window's size before it exists
  std::optional<Corners> corners;
};

inline constexpr std::pair<float, float> DEFAULT_MIN_SIZE{420, 400};

// The minimum inner size: the first minimum, else the second, else 420 × 400, clamped per
// axis by the maximum.
std::pair<float, float> min_size(const WindowOptions& options);
// Where the traffic lights of a custom title bar of that height sit without an explicit place.
std::pair<float, float> traffic_lights(const WindowOptions& options, float height);

// A type-erased window spec.
class AnyWindowSpec {
 public:
  virtual ~AnyWindowSpec() = default;
  virtual std::string key() const = 0;
  // Takes the child specs, leaving none.
  virtual std::vector<std::shared_ptr<AnyWindowSpec>> take_windows() = 0;
  virtual tooling::args::Args resolve_args(tooling::args::Args args) = 0;
  virtual bool secondary() const = 0;
  // The host of the spec; the process ends when the options ask for tooling this build lacks.
  virtual std::unique_ptr<AnyHost> start(tooling::args::Args args, Start& start) = 0;
};
using ErasedWindow = AnyWindowSpec;

// Every spec followed by its own children, depth first.
std::vector<std::shared_ptr<AnyWindowSpec>> flatten(std::vector<std::shared_ptr<AnyWindowSpec>> specs);
// "empty or duplicate window key: {}" for the first empty or repeated key.
std::expected<void, std::string> validate(const std::vector<std::shared_ptr<AnyWindowSpec>>& specs);
// A secondary spec drops --scene and --size unless --window names it.
tooling::args::Args secondary_args(bool secondary, const std::string& key, tooling::args::Args args);
// The option rules of a start: secondary_args, then Start::inherit_args.
tooling::args::Args start_args(bool secondary, const std::string& key, const Start& start,
                               tooling::args::Args args);
// Ends the process with the no-tooling text when the options ask for tooling.
void refuse_tooling(const tooling::args::Args& args);

// Windows the app opened while running; the loop's upkeep takes them (main thread).
std::vector<std::shared_ptr<AnyWindowSpec>>& opened();

}  // namespace veda::window::spec
