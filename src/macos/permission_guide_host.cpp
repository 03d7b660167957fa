#include <velloran/macos/permission_guide_host.hpp>
#include <velloran/macos/permission_guide_views.hpp>

#include <base/panic.hpp>
#include <platform/panels.hpp>
#include <platform/screens.hpp>
#include <platform/sim/system_settings.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <memory>

namespace velloran::permission_guide {
namespace {

using namespace std::chrono_literals;
using platform::panels::Rect;
namespace panels = platform::panels;

constexpr base::Duration POSITION_EVERY = 120ms;
constexpr base::Duration FLIGHT_EVERY = std::chrono::nanoseconds(1'000'000'000 / 120);
constexpr base::Duration QUIT_POLL_EVERY = 50ms;
constexpr unsigned QUIT_POLLS = 40;
constexpr base::Duration LAUNCH_POLL_EVERY = 100ms;
constexpr unsigned LAUNCH_POLLS = 100;

constexpr std::array<std::string_view, 2> SETTINGS_NAMES = {"System Settings", "System Preferences"};
constexpr std::array<std::string_view, 6> AUTH_AGENTS = {
    "SecurityAgent",           "CoreServicesUIAgent",         "LocalAuthenticationUIAgent",
    "UniversalAccessAuthWarn", "Open and Save Panel Service", "UserNotificationCenter"};
constexpr std::array<std::string_view, 5> SYSTEM_UI = {"Window Server", "Dock", "Control Center", "SystemUIServer",
                                                       "Notification Center"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool intersects(const GuideRect& a, const GuideRect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

GuideHost::GuideHost(GuideServices services) : s_(std::move(services)) {
  if (s_.clock == nullptr) s_.clock = &base::real_clock();
}

// A guide going away takes its panels with it.
GuideHost::~GuideHost() {
  if (s_.panels != nullptr && (panel_ || flight_window_)) close();
}

// --- scheduler

std::uint64_t GuideHost::schedule(base::Duration after, std::function<void()> fn, std::optional<base::Duration> every) {
  const std::uint64_t id = next_task_++;
  tasks_.push_back({id, s_.clock->now() + after, every, std::move(fn)});
  return id;
}

void GuideHost::cancel(std::uint64_t id) {
  if (running_task_ == id) running_cancelled_ = true;
  std::erase_if(tasks_, [&](const Task& t) { return t.id == id; });
}

std::optional<base::Instant> GuideHost::next_due() const {
  std::optional<base::Instant> due;
  for (const auto& t : tasks_)
    if (!due || t.due < *due) due = t.due;
  return due;
}

void GuideHost::run_due() {
  released_.clear();
  const base::Instant now = s_.clock->now();
  for (;;) {
    auto best = tasks_.end();
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
      if (it->due <= now && (best == tasks_.end() || it->due < best->due)) best = it;
    if (best == tasks_.end()) return;
    Task task = std::move(*best);
    tasks_.erase(best);
    running_task_ = task.id;
    running_cancelled_ = false;
    task.fn();
    running_task_.reset();
    if (task.every && !running_cancelled_) {
      // Like a run-loop timer, a late timer skips the firings it missed.
      do task.due = task.due + *task.every;
      while (task.due <= now);
      tasks_.push_back(std::move(task));
    }
  }
}

double GuideHost::now_seconds() const { return static_cast<double>(s_.clock->now().nanos) / 1e9; }

// --- reading the desktop

bool GuideHost::settings_has_window() const {
  if (s_.settings == nullptr) return false;
  const std::int32_t pid = s_.settings->pid();
  if (pid <= 0) return false;
  for (const auto& w : s_.settings->window_list(false))
    if (w.owner_pid == pid && w.layer == 0) return true;
  return false;
}

bool GuideHost::settings_window_exists() const {
  if (s_.settings == nullptr) return false;
  const std::int32_t pid = s_.settings->pid();
  if (pid <= 0) return false;
  for (const auto& w : s_.settings->window_list(true))
    if (w.owner_pid == pid && w.layer == 0 && w.width >= 300 && w.height >= 200) return true;
  return false;
}

std::vector<GuideWindowInfo> GuideHost::read_windows() const {
  std::vector<GuideWindowInfo> out;
  if (s_.settings == nullptr) return out;
  const std::int32_t pid = s_.settings->pid();
  for (const auto& w : s_.settings->window_list(false)) {
    GuideWindowInfo info{w.owner_pid, w.layer, w.alpha, {w.x, w.y, w.width, w.height}, false, false, false};
    info.isSettings = (pid > 0 && w.owner_pid == pid) || one_of(SETTINGS_NAMES, w.owner_name);
    info.isAuthAgent = one_of(AUTH_AGENTS, w.owner_name);
    info.isSystemUI = one_of(SYSTEM_UI, w.owner_name);
    out.push_back(info);
  }
  return out;
}

bool GuideHost::prompt_trust() const { return s_.prompt_trust && s_.prompt_trust(); }

std::int32_t GuideHost::settings_state() const {
  std::int32_t bits = 0;
  if (settings_has_window()) bits |= 1;
  if (s_.settings != nullptr && s_.settings->frontmost()) bits |= 2;
  if (s_.app_active && s_.app_active()) bits |= 4;
  return bits;
}

// --- opening the pane

void GuideHost::open_settings_pane_may_quit(bool may_quit) {
  if (s_.settings == nullptr) return;
  const bool was_running = s_.settings->running();
  const std::uint64_t token = ++pane_generation_;
  // A window that exists but is not on screen (another Space, minimized) would keep the
  // pane from showing; a fresh process shows it.
  if (may_quit && was_running && !settings_has_window() && settings_window_exists()) {
    s_.settings->terminate();
    schedule(QUIT_POLL_EVERY, [this, token] { poll_quit(token, 1); });
    return;
  }
  s_.settings->open_url(std::string(SETTINGS_PANE_URL));
  if (!was_running) schedule(LAUNCH_POLL_EVERY, [this, token] { poll_launch(token, 1); });
}

void GuideHost::poll_quit(std::uint64_t token, unsigned polls) {
  if (token != pane_generation_) return;
  if (!s_.settings->running() || polls >= QUIT_POLLS) {
    open_settings_pane_may_quit(false);
    return;
  }
  schedule(QUIT_POLL_EVERY, [this, token, polls] { poll_quit(token, polls + 1); });
}

void GuideHost::poll_launch(std::uint64_t token, unsigned polls) {
  if (token != pane_generation_) return;
  if (settings_has_window()) {
    // A freshly launched System Settings may land on its last pane; ask again once it settled.
    for (base::Duration after : {base::Duration(350ms), base::Duration(1200ms)})
      schedule(after, [this, token] {
        if (token == pane_generation_) s_.settings->open_url(std::string(SETTINGS_PANE_URL));
      });
    return;
  }
  if (polls >= LAUNCH_POLLS) return;
  schedule(LAUNCH_POLL_EVERY, [this, token, polls] { poll_launch(token, polls + 1); });
}

// --- show, follow, close

std::string file_url(std::string_view path, bool directory) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (directory && p != "/") p += '/';
  std::string out = "file://";
  for (unsigned char c : p) {
    const bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

bool has_app_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = last.substr(dot + 1);
  return ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'a' &&
         std::tolower(static_cast<unsigned char>(ext[1])) == 'p' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'p';
}

bool GuideHost::tile_hidden() const { return drag_view_ && drag_view_->hidden(); }

void GuideHost::show() {
  const GuidePoint pointer = s_.pointer ? s_.pointer() : GuidePoint{0, 0};
  const bool fly = drag_supported(s_.version) && s_.over_own_window && s_.over_own_window(pointer) && !s_.reduce_motion;
  close();
  released_.clear();
  follower_.shown();

  const std::string bundle_url = file_url(s_.bundle_path, true);
  const std::string list = list_name(list_name_for(s_.version));
  const std::string app = velloran_app_name(s_.display_name);
  open_settings_pane_may_quit(true);
  pane_url_ = std::string(SETTINGS_PANE_URL);
  if (!has_app_extension(s_.bundle_path) || s_.panels == nullptr) return;

  const bool unsupported = !drag_supported(s_.version);
  text_ = permission_guide::panel_text(unsupported, app, list);
  const double text_width =
      s_.text_width ? s_.text_width(text_)
                    : panels::text_width(text_, panels::system_font(LABEL_FONT_SIZE, panels::FontWeight::Medium));
  // Without a main screen there is no width to stay within.
  const double visible_width =
      s_.screens.empty() ? std::numeric_limits<double>::infinity() : s_.screens.front().visible.width;
  const PanelLayout layout = panel_layout(unsupported, text_width, visible_width);
  size_ = {layout.width, layout.height};

  panels::PanelStyle style;
  style.style_mask = 0x8080;  // non-activating, full-size content view
  style.buffered = true;
  style.floating_panel = true;
  style.level = PANEL_LEVEL;
  style.collection_behavior = 0x101;  // on every Space, beside full-screen windows
  style.opaque = false;
  style.clear_background = true;
  style.has_shadow = true;
  style.hides_on_deactivate = false;
  style.released_when_closed = false;
  style.movable_by_window_background = true;
  panel_ = s_.panels->create({0, 0, size_.width, size_.height}, style);
  guide_delegate_ = std::make_unique<VelloranGuideDelegate>(positioning_guide_, follower_.user_moved, [this] { close(); });
  s_.panels->set_delegate(*panel_, guide_delegate_.get());

  GuideViewsSpec spec;
  spec.drag_unsupported = unsupported;
  spec.text = text_;
  spec.size = {size_.width, size_.height};
  spec.corner_radius = layout.corner_radius;
  spec.bundle_url = bundle_url;
  spec.app_icon = s_.icon_for_file ? s_.icon_for_file(s_.bundle_path) : panels::icon_for_file(s_.bundle_path);
  spec.app_name = app;
  spec.symbol = s_.symbol ? s_.symbol : panels::SymbolLookup(panels::system_symbol);
  GuideViews views = make_guide_views(spec, *guide_delegate_);
  content_view_ = views.content;
  drag_view_ = views.drag_view;
  s_.panels->set_content_view(*panel_, views.content);
  if (fly) begin_flight(pointer);

  position_timer_ = schedule(POSITION_EVERY, [this] { update_guide_position(); }, POSITION_EVERY);
  update_guide_position();
}

void GuideHost::close() {
  ++pane_generation_;
  end_flight();
  if (drag_view_) drag_view_->set_hidden(false);
  if (position_timer_) cancel(*position_timer_);
  position_timer_.reset();
  if (panel_) {
    s_.panels->set_alpha(*panel_, 1);
    s_.panels->set_delegate(*panel_, nullptr);
    s_.panels->order_out(*panel_);
    s_.panels->close(*panel_);
  }
  panel_.reset();
  // The close button's click may be what closes us: its views and the delegate stay alive
  // until the next show or timer firing.
  if (guide_delegate_) released_.push_back(std::shared_ptr<VelloranGuideDelegate>(std::move(guide_delegate_)));
  if (content_view_) released_.push_back(std::move(content_view_));
  drag_view_.reset();
  pane_url_.reset();
  follower_.settings_seen = false;
  follower_.user_moved = false;
  positioning_guide_ = false;
}

void GuideHost::update_guide_position() {
  FollowInput in;
  in.trusted = s_.trusted && s_.trusted();
  if (!in.trusted) {
    const std::vector<GuideWindowInfo> windows = read_windows();
    in.analysis =
        velloran_permission_guide_analyze_windows(windows.data(), windows.size(), s_.own_pid, s_.modal_panel_level);
    in.settings_frontmost = s_.settings != nullptr && s_.settings->frontmost();
    in.settings_window_exists = !in.analysis.found && settings_window_exists();
    in.pane_url_set = pane_url_.has_value();
  }
  const FollowStep step = follower_.step(in, flight_window_.has_value());
  switch (step.kind) {
    case FollowStep::Wait:
      return;
    case FollowStep::Hide:
      if (step.end_flight) end_flight();
      if (panel_) s_.panels->order_out(*panel_);
      return;
    case FollowStep::Show:
      if (!panel_) return;
      if (step.place) place(in.analysis.settingsFrame);
      if (flight_window_) {
        if (flight_landing_time_ == 0) flight_landing_time_ = now_seconds();
        s_.panels->order_front(*flight_window_);
      }
      order_front_positioning(*panel_);
      return;
    case FollowStep::Reopen:
      if (panel_) s_.panels->order_out(*panel_);
      open_settings_pane_may_quit(true);
      return;
    case FollowStep::Close:
      close();
      return;
  }
}

void GuideHost::order_front_positioning(std::uint64_t panel) {
  positioning_guide_ = true;
  s_.panels->order_front(panel);
  positioning_guide_ = false;
}

void GuideHost::place(const GuideRect& top_left) {
  const double first_height = s_.screens.empty() ? 0 : s_.screens.front().frame.height;
  const GuideRect settings{top_left.x, first_height - top_left.y - top_left.height, top_left.width, top_left.height};
  GuideRect visible = settings;
  if (!s_.screens.empty()) visible = s_.screens.front().visible;
  for (const auto& screen : s_.screens)
    if (intersects(screen.frame, settings)) {
      visible = screen.visible;
      break;
    }
  const GuidePoint origin = velloran_permission_guide_origin(!drag_supported(s_.version), settings, visible, size_);
  // The delegate hears of this move too; it is ours, not the user's.
  positioning_guide_ = true;
  s_.panels->set_frame(*panel_, {origin.x, origin.y, size_.width, size_.height});
  positioning_guide_ = false;
}

GuidePoint GuideHost::tile_centre() const {
  if (!drag_view_) return {0, 0};
  const Rect r = drag_view_->convert_rect_to_screen(drag_view_->bounds());
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// --- the tile's flight

void GuideHost::begin_flight(GuidePoint from) {
  if (drag_view_) drag_view_->set_hidden(true);
  s_.panels->set_alpha(*panel_, 0);
  flight_origin_ = from;
  flight_start_time_ = now_seconds();
  flight_landing_time_ = 0;

  const panels::Size tile{size_.width - 2 * TILE_X, TILE_HEIGHT};
  const bool dark = s_.panels->appearance() == panels::Appearance::DarkAqua;
  auto image = std::make_shared<panels::Image>(
      tile_image(drag_view_ ? drag_view_->app_icon() : nullptr, drag_view_ ? drag_view_->app_name() : "", dark, tile));

  panels::PanelStyle style;
  style.style_mask = 0x80;
  style.buffered = true;
  style.level = FLIGHT_LEVEL;
  style.collection_behavior = 0x101;
  style.opaque = false;
  style.clear_background = true;
  style.has_shadow = false;
  style.ignores_mouse_events = true;
  style.hides_on_deactivate = false;
  style.released_when_closed = false;
  const double w = tile.width + 80, h = tile.height + 80;
  flight_window_ = s_.panels->create({from.x - w / 2, from.y - h / 2, w, h}, style);
  auto content = std::make_shared<panels::View>(Rect{0, 0, w, h});
  content->layer = panels::LayerStyle{.uses_core_image_filters = true};

  flight_layer_ = std::make_shared<panels::Layer>();
  flight_layer_->frame = {40, 40, tile.width, tile.height};
  flight_layer_->contents = image;
  double scale = s_.screens.empty() ? 2 : s_.screens.front().backing_scale;
  if (!(scale > 0)) scale = 1;
  flight_layer_->contents_scale = scale;
  flight_layer_->shadow_opacity = 0.25;
  flight_layer_->shadow_radius = 12;
  flight_layer_->shadow_offset = {0, -6};
  flight_layer_->filters = {{"CIGaussianBlur", "blur", 0}};
  content->sublayers.push_back(flight_layer_);
  s_.panels->set_content_view(*flight_window_, content);
  // Nothing animates implicitly here, so these take effect at once.
  flight_layer_->set_value("transform.scale", 0.7);
  flight_layer_->set_value("opacity", 0);
  flight_layer_->set_value("filters.blur.inputRadius", 4);
  flight_frame_ = FlightFrame{from, 0.7, 0, 4, std::nullopt, false};
  s_.panels->order_front(*flight_window_);
  flight_timer_ = schedule(FLIGHT_EVERY, [this] { flight_tick(); }, FLIGHT_EVERY);
}

void GuideHost::set_flight_centre(GuidePoint centre) {
  const Rect f = s_.panels->frame(*flight_window_);
  s_.panels->set_frame(*flight_window_, {centre.x - f.width / 2, centre.y - f.height / 2, f.width, f.height});
}

void GuideHost::apply_flight_frame(const FlightFrame& frame) {
  flight_frame_ = frame;
  set_flight_centre(frame.centre);
  flight_layer_->set_value("transform.scale", frame.scale);
  flight_layer_->set_value("opacity", frame.opacity);
  flight_layer_->set_value("filters.blur.inputRadius", frame.blur);
  if (frame.panel_alpha && panel_) s_.panels->set_alpha(*panel_, *frame.panel_alpha);
}

void GuideHost::flight_tick() {
  if (!flight_window_) return;
  const double now = now_seconds();
  const FlightFrame frame = flight_landing_time_ == 0
                                ? rising(flight_origin_, now - flight_start_time_)
                                : landing(flight_origin_, tile_centre(), now - flight_landing_time_);
  if (frame.done && flight_landing_time_ == 0) {
    end_flight();  // the landing never began
    return;
  }
  apply_flight_frame(frame);
  if (frame.done) end_flight();
}

void GuideHost::end_flight() {
  if (flight_timer_) cancel(*flight_timer_);
  flight_timer_.reset();
  if (!flight_window_) return;
  s_.panels->order_out(*flight_window_);
  s_.panels->close(*flight_window_);
  flight_window_.reset();
  flight_layer_.reset();
  flight_frame_.reset();
  if (drag_view_) drag_view_->set_hidden(false);
  if (panel_) s_.panels->set_alpha(*panel_, 1);
}

// --- the process-wide guide

namespace {

std::unique_ptr<GuideHost>& guide_slot() {
  static std::unique_ptr<GuideHost> guide;
  return guide;
}
std::function<bool()>& main_thread_check() {
  static std::function<bool()> check;
  return check;
}
OsVersion& guide_version() {
  static OsVersion version{};
  return version;
}

void require_main_thread(const char* message) {
  const auto& check = main_thread_check();
  if (!(check ? check() : platform::screens::is_process_main_thread())) base::panic(message);
}

constexpr const char* GUIDE_THREAD = "permission guide must run on the main thread";

}  // namespace

void set_up_guide(GuideServices services) {
  main_thread_check() = services.on_main_thread;
  guide_version() = services.version;
  guide_slot() = std::make_unique<GuideHost>(std::move(services));
}

GuideHost* process_guide() { return guide_slot().get(); }

void tear_down_guide() {
  guide_slot().reset();
  main_thread_check() = nullptr;
  guide_version() = OsVersion{};
}

}  // namespace velloran::permission_guide

namespace pg = velloran::permission_guide;

extern "C" void velloran_show_accessibility_guide() {
  pg::require_main_thread(pg::GUIDE_THREAD);
  if (auto* g = pg::process_guide()) g->show();
}

extern "C" void velloran_close_accessibility_guide() {
  pg::require_main_thread(pg::GUIDE_THREAD);
  if (auto* g = pg::process_guide()) g->close();
}

extern "C" bool velloran_accessibility_guide_active() {
  pg::require_main_thread(pg::GUIDE_THREAD);
  auto* g = pg::process_guide();
  return g != nullptr && g->active();
}

extern "C" bool velloran_prompt_accessibility_trust() {
  auto* g = pg::process_guide();
  return g != nullptr && g->prompt_trust();
}

extern "C" std::int32_t velloran_permission_settings_state() {
  pg::require_main_thread("settings state must run on the main thread");
  auto* g = pg::process_guide();
  return g == nullptr ? 0 : g->settings_state();
}

extern "C" const char* velloran_accessibility_list_name() {
  // The names are string literals, so the view's data is NUL-terminated and lives forever.
  return pg::list_name_for(pg::guide_version()).data();
}

extern "C" bool velloran_accessibility_drag_supported() { return pg::drag_supported(pg::guide_version()); }
