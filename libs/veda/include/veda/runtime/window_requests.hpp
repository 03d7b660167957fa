#pragma once
// What a runtime asks of the window host that shows it: the title, links, dialogs, menus,
// the title bar, content sizing, and the host's own viewport and settings the runtime keeps.
#include <veda/el/file_dialog.hpp>
#include <veda/el/open_url/link.hpp>
#include <veda/el/popup_menu.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::window_requests {

// The window title: none, the spec's initial text, or a text the app set.
struct Title {
  enum class State : std::uint8_t { None, Initial, Set };
  State state = State::None;
  std::string text;

  struct Start {
    std::string text;
  };
  struct Request {
    std::string text;
  };
  struct NewWindow {};
  using Event = std::variant<Start, Request, NewWindow>;

  // The new state and whether the title must be sent to the window again.
  static std::pair<Title, bool> step(Title title, Event event);
  // The spec's title of a freshly built window's runtime; ignored once any title is known.
  static Title start(Title title, std::string text);

  bool operator==(const Title&) const = default;
};

// The title bar the app asked for.
struct TitleBar {
  float leading_inset = 16;
  bool hides_controls = false;
  bool controls_inset = false;
  bool hides_caption = false;
  std::uint8_t chrome = 0;  // 2: no drawn frame; 1: caption buttons in reverse order
  bool operator==(const TitleBar&) const = default;
};

// The title bar a view asks for: a drawn title bar, an inset one (with an inset height of
// its own or the default), or neither.
struct TitleBarRequest {
  bool title_bar = false;
  bool inset = false;
  std::optional<float> inset_height;
  bool operator==(const TitleBarRequest&) const = default;
};

// The title-bar height a request reserves, with the values it was derived from.
struct TitleBarReserve {
  float height = 0;
  bool title_bar = false;
  bool inset = false;
  bool operator==(const TitleBarReserve&) const = default;
};

// A custom title bar: tag 2 keeps the native one; otherwise bit 0 says a button position is
// given at (x, y).
struct CustomBar {
  std::uint32_t tag = 2;
  float x = 0;
  float y = 0;
  float bar_height = 0;
  bool operator==(const CustomBar&) const = default;
};

// The native chrome as the host last synced it, and the app's title-bar overrides.
struct NativeChrome {
  float lights_extent = 0;
  float leading_inset = 0;
  float trailing_inset = 0;
  float bar_height = 0;
  float band = 0;  // the native title bar over the content
  std::optional<float> bar_height_override;
  std::optional<CustomBar> bar_override;
  bool operator==(const NativeChrome&) const = default;
};

// A content height apply wrote for the host to resize the window to.
struct ContentSize {
  float height = 0;
  float width = 0;
  bool animate = false;
  std::optional<std::pair<float, float>> spring;  // duration, bounce
  bool operator==(const ContentSize&) const = default;
};

// A window-frame request: a content size or a frame kind with parts.
struct WindowFrame {
  std::optional<std::array<float, 2>> content_size;
  std::uint8_t kind = 0;
  std::array<float, 4> parts{};
  std::optional<std::pair<float, float>> spring;
  bool recentre = false;
  double made_at = 0;
  bool operator==(const WindowFrame&) const = default;
};

// The caption a window draws itself when it has no native one.
struct Caption {
  float bar_height = 0;
  std::uint8_t phase = 0;  // 0 and 2 none, 1 pressed, 3 hovered
  std::uint8_t button = 0;
  bool maximized = false;
  bool minimizable = true;
  bool zoomable = true;
  bool hidden = false;
  std::uint8_t side = 0;  // 2: no drawn frame; bit 0: reversed order
  std::optional<zevo_zovi::Color> color;
  bool operator==(const Caption&) const = default;
};

// The open file dialog for the host to show: `pending` until it has been shown.
struct FileDialogSlot {
  bool pending = true;
  file_dialog::FileDialogOptions options;
  std::uint64_t id = 0;
  file_dialog::FileDialogKind kind = file_dialog::FileDialogKind::Open;
};

struct HostState {
  // The host's viewport and zoom.
  float width = 0;
  float height = 0;
  float scale = 1;
  float content_zoom = 1;
  // The window content's top-left corner in screen pixels, when the host knows it.
  std::optional<std::array<float, 2>> inner_position;
  // Content sizing: the window follows its content's height unless the user is resizing it.
  bool sized_to_content = false;
  bool content_sizing = false;
  bool user_resizing = false;
  std::optional<float> requested_height;
  std::optional<ContentSize> content_size;
  bool resize_marker = false;

  std::uint8_t first_frame = 0;     // 1: the first frame after showing
  std::uint8_t window_request = 0;  // 0 none, 1 requested, 2 base, 3 base and requested
  Title title;
  bool live = false;  // connected to a live host
  std::vector<open_url::Link> links;  // requested this frame, for the host to open
  std::vector<file_dialog::Call> file_dialogs;
  std::optional<FileDialogSlot> file_dialog;  // the dialog open now

  TitleBar title_bar;
  std::optional<TitleBar> title_bar_request;
  bool title_bar_marked = false;
  float reserved_height = 0;  // 0, inset + 46 + 14, or 67 points
  // The last title-bar request a commit measured, and what it reserves.
  std::optional<TitleBarRequest> title_bar_requested;
  TitleBarReserve title_bar_reserve;
  bool keeps_title_bar = false;  // the host keeps title-bar state
  std::uint8_t title_bar_stage = 0;  // 2 once a commit has seen the title bar
  Caption caption;
  NativeChrome native_chrome;

  // System settings as last seen.
  std::array<float, 16> accent{};
  bool increase_contrast = false;
  bool differentiate_without_colour = false;
  std::array<std::uint8_t, 3> scroll_bar_style{};
  double double_click_interval = 0.5;
  bool translucent = false;
  // Blending on the surface's non-sRGB view; the host rebuilds its surface and renderer to match.
  bool linear_blend = false;

  // One-shot window requests the host reads and clears.
  bool zoom_toggle = false;
  bool full_screen_toggle = false;
  bool chrome_sync = false;
  std::uint8_t leave_request = 255;  // 0 close, 1 exit the loop, 2 quit; the higher wins
  std::optional<std::uint8_t> window_action;  // 0 close, 1 quit, 2 relaunch
  std::uint8_t settle_request = 2;            // 2: none
  std::optional<WindowFrame> window_frame;
  std::uint8_t frame_timing = 2;  // 2: no shift
  bool wants_fn_keys = false;

  // Regions shown as the system's own help tags: x0, y0, x1, y1 in points, and the text.
  std::vector<std::pair<std::array<float, 4>, std::string>> native_help;

  // Read by painting.
  std::optional<float> content_offset;
  std::optional<std::pair<zevo_zovi::Color, float>> focus_ring;  // colour, width

  // Hands the links a frame's transactions requested to the host, which opens them with the
  // system's default application.
  void open_urls(std::vector<open_url::Link> requested);
};

}  // namespace veda::runtime::window_requests
