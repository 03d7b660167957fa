#pragma once
// The Accessibility-permission guide's controller: opens the System Settings pane, floats
// the guide panel over its window, follows it, reopens it when closed and flies the tile in.
// Timers run on the guide's own scheduler, driven by `run_due` from the main run loop.
#include <velloran/macos/permission_guide.hpp>

#include <base/clock.hpp>
#include <platform/panels.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {
class SystemSettings;
}

extern "C" {
void velloran_show_accessibility_guide();
void velloran_close_accessibility_guide();
bool velloran_accessibility_guide_active();
bool velloran_prompt_accessibility_trust();
std::int32_t velloran_permission_settings_state();
const char* velloran_accessibility_list_name();
bool velloran_accessibility_drag_supported();
}

namespace velloran::permission_guide {

inline constexpr std::string_view SETTINGS_PANE_URL =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";
inline constexpr int PANEL_LEVEL = 3;
inline constexpr int FLIGHT_LEVEL = 4;

struct Screen {
  GuideRect frame;    // bottom-left origin
  GuideRect visible;
  double backing_scale = 2;
};

class VelloranGuideDelegate;
class VelloranDragView;
struct GuideViews;

// What the guide reaches of the desktop. Unset functions answer "no" / nothing.
struct GuideServices {
  base::Clock* clock = nullptr;
  platform::panels::PanelHost* panels = nullptr;
  platform::sim::SystemSettings* settings = nullptr;
  OsVersion version{};
  std::vector<Screen> screens;  // the first is the main screen
  std::int32_t own_pid = 0;
  std::int32_t modal_panel_level = 8;
  std::string bundle_path = "/Applications/Velloran.app";  // the main bundle's path
  std::string display_name = "Velloran.app";  // the file manager's name for it
  bool reduce_motion = false;
  std::function<bool()> trusted;
  std::function<bool()> prompt_trust;  // shows the system prompt when not trusted
  std::function<bool()> app_active;
  std::function<bool()> on_main_thread;
  std::function<GuidePoint()> pointer;                // bottom-left screen coordinates
  std::function<bool(GuidePoint)> over_own_window;  // a visible window of ours holds the point
  // In the label's font; unset: the system font's measure.
  std::function<double(std::string_view)> text_width;
  // Unset: the system's icons and symbols.
  std::function<platform::panels::Image(std::string_view path)> icon_for_file;
  platform::panels::SymbolLookup symbol;
};

// The file URL of a path, as a standardised bundle URL: "file://" and the path with a
// trailing slash, bytes outside the unreserved set percent-encoded.
std::string file_url(std::string_view path, bool directory);
// Whether the path's last component has the extension "app" in any case.
bool has_app_extension(std::string_view path);

// The guide's state between show and close, and its pending timers.
class GuideHost {
 public:
  explicit GuideHost(GuideServices services);
  ~GuideHost();
  GuideHost(const GuideHost&) = delete;
  GuideHost& operator=(const GuideHost&) = delete;

  void show();
  void close();
  bool active() const { return panel_.has_value(); }
  std::int32_t settings_state() const;
  // Asks for trust, letting the system show its prompt; the trust flag.
  bool prompt_trust() const;
  // Runs every timer and delayed call that is due, in time order.
  void run_due();
  // When the next timer is due, if any.
  std::optional<base::Instant> next_due() const;

  // For inspection.
  std::optional<std::uint64_t> panel() const { return panel_; }
  std::optional<std::uint64_t> flight_window() const { return flight_window_; }
  const std::optional<FlightFrame>& flight_frame() const { return flight_frame_; }
  bool tile_hidden() const;
  const Follower& follower() const { return follower_; }
  GuideSize panel_size() const { return size_; }
  std::string_view panel_text() const { return text_; }
  const VelloranDragView* drag_view() const { return drag_view_.get(); }
  const platform::panels::Layer* flight_layer() const { return flight_layer_.get(); }

 private:
  struct Task {
    std::uint64_t id;
    base::Instant due;
    std::optional<base::Duration> every;
    std::function<void()> fn;
  };
  std::uint64_t schedule(base::Duration after, std::function<void()> fn,
                         std::optional<base::Duration> every = std::nullopt);
  void cancel(std::uint64_t id);

  bool settings_has_window() const;
  bool settings_window_exists() const;
  std::vector<GuideWindowInfo> read_windows() const;
  void open_settings_pane_may_quit(bool may_quit);
  void poll_quit(std::uint64_t token, unsigned polls);
  void poll_launch(std::uint64_t token, unsigned polls);
  void update_guide_position();
  void place(const GuideRect& settings_frame_top_left);
  void order_front_positioning(std::uint64_t panel);
  GuidePoint tile_centre() const;
  void set_flight_centre(GuidePoint centre);
  void apply_flight_frame(const FlightFrame& frame);
  void begin_flight(GuidePoint from);
  void flight_tick();
  void end_flight();
  double now_seconds() const;

  GuideServices s_;
  std::vector<Task> tasks_;
  std::uint64_t next_task_ = 1;
  std::optional<std::uint64_t> running_task_;
  bool running_cancelled_ = false;

  std::optional<std::uint64_t> panel_;
  std::unique_ptr<VelloranGuideDelegate> guide_delegate_;
  std::shared_ptr<VelloranDragView> drag_view_;
  std::shared_ptr<platform::panels::View> content_view_;
  std::optional<std::string> pane_url_;
  std::optional<std::uint64_t> position_timer_;
  Follower follower_;
  bool positioning_guide_ = false;
  std::uint64_t pane_generation_ = 0;
  GuideSize size_{0, 0};
  std::string text_;
  // What a close let go of while one of its own handlers may still run; dropped later.
  std::vector<std::shared_ptr<void>> released_;

  std::optional<std::uint64_t> flight_window_;
  std::shared_ptr<platform::panels::Layer> flight_layer_;
  std::optional<std::uint64_t> flight_timer_;
  GuidePoint flight_origin_{0, 0};
  double flight_start_time_ = 0;
  double flight_landing_time_ = 0;
  std::optional<FlightFrame> flight_frame_;
};

// Hands the process-wide guide its services, before the entry points are used (a second
// call replaces the guide); until then the entry points do nothing and answer "no".
void set_up_guide(GuideServices services);
// The process-wide guide, if set up.
GuideHost* process_guide();
// Drops the process-wide guide (tests).
void tear_down_guide();

}  // namespace velloran::permission_guide
