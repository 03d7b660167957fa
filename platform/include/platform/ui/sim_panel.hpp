#pragma once
// The simulated panel server: panels as records on the simulated loop's clock, screens with
// display numbers, a pointer and its buttons that tests move, and mouse monitors that tests
// feed. Alpha animations end at virtual time, through the loop's timed actions.
#include <platform/ui/panel.hpp>
#include <platform/ui/sim.hpp>

#include <map>

namespace platform::ui::sim {

class SimPanelServer;

class SimPanel final : public panel::NativePanel {
 public:
  SimPanel(SimPanelServer& server, std::uint64_t number, const panel::PanelSettings& settings,
           screens::AppKitRect frame);

  std::uint64_t window_number() const override { return number_; }
  const panel::PanelSettings& settings() const override { return settings_; }
  screens::AppKitRect frame() const override { return frame_; }
  void set_frame(const screens::AppKitRect& frame) override {
    ++set_frame_calls;
    frame_ = frame;
  }
  bool is_visible() const override { return visible_; }
  bool on_active_space() const override { return on_active_space_; }
  void order_front_regardless() override {
    ++order_fronts;
    visible_ = true;
    on_active_space_ = true;
  }
  void order_out() override {
    ++order_outs;
    visible_ = false;
    key_ = false;
  }
  double alpha() const override { return alpha_; }
  void set_alpha(double alpha) override { alpha_ = alpha; }
  void animate_alpha(double alpha, double seconds, std::function<void()> done) override;
  bool ignores_mouse() const override { return ignores_mouse_; }
  void set_ignores_mouse(bool ignores) override {
    if (ignores != ignores_mouse_) ++ignore_flips;
    ignores_mouse_ = ignores;
  }
  std::uint8_t sharing_type() const override { return sharing_; }
  void set_sharing_type(std::uint8_t type) override { sharing_ = type; }
  std::uint64_t collection_behavior() const override { return collection_; }
  void set_collection_behavior(std::uint64_t bits) override {
    ++collection_sets;
    collection_ = bits;
  }
  std::int64_t level() const override { return level_; }
  void set_level(std::int64_t level) override { level_ = level; }
  void set_has_shadow(bool on) override { shadow = on; }
  std::uint32_t occlusion() const override { return visible_ && !occluded ? OCCLUSION_VISIBLE : 0; }
  bool is_key() const override { return key_; }
  void make_key() override {
    if (settings_.can_become_key && visible_) key_ = true;
  }
  void resign_key() override { key_ = false; }
  std::optional<std::uint32_t> screen_number() const override;
  void set_title(const std::string& title) override { this->title = title; }

  // Test controls and records.
  bool occluded = false;
  bool shadow = false;
  std::string title;
  std::uint32_t set_frame_calls = 0;
  std::uint32_t order_fronts = 0;
  std::uint32_t order_outs = 0;
  std::uint32_t ignore_flips = 0;
  std::uint32_t collection_sets = 0;
  // Animations begun, and the alpha each one heads for.
  std::vector<std::pair<double, double>> animations;  // (alpha, seconds)
  void leave_active_space() { on_active_space_ = false; }

 private:
  SimPanelServer& server_;
  std::uint64_t number_;
  panel::PanelSettings settings_;
  screens::AppKitRect frame_;
  bool visible_ = false;
  bool on_active_space_ = true;
  bool key_ = false;
  double alpha_ = 1;
  bool ignores_mouse_ = true;
  std::uint8_t sharing_ = 1;
  std::uint64_t collection_ = 0;
  std::int64_t level_ = 0;
};

class SimPanelServer final : public panel::PanelServer {
 public:
  // Fades end on `loop`'s clock; without a loop they wait for run_fades.
  explicit SimPanelServer(SimLoop* loop, std::vector<screens::Screen> screens = {});

  std::expected<std::shared_ptr<panel::NativePanel>, std::string> make_panel(Window& shell,
                                                                             const panel::PanelSettings& settings) override;
  std::vector<screens::Screen> screens() const override { return screens_; }
  std::array<double, 2> mouse_location() const override { return pointer; }
  std::uint32_t pressed_buttons() const override { return buttons; }
  std::optional<std::uint64_t> add_global_monitor(std::uint64_t mask, panel::MonitorHandler handler) override;
  std::optional<std::uint64_t> add_local_monitor(std::uint64_t mask, panel::MonitorHandler handler) override;
  void remove_monitor(std::uint64_t token) override { monitors_.erase(token); }
  bool monitors_see_motion() const override { return see_motion && !monitors_.empty(); }
  void set_default_cursor() override { ++default_cursor_sets; }

  // Test controls.
  void set_screens(std::vector<screens::Screen> screens) { screens_ = std::move(screens); }
  // Sends the event to every monitor of that kind whose mask has its type.
  void feed(bool global, const panel::MonitorEvent& event);
  // Ends every fade due by `now` (without a loop).
  void run_fades(base::Instant now);
  std::size_t monitor_count() const { return monitors_.size(); }
  std::vector<std::uint64_t> masks() const;
  std::shared_ptr<SimPanel> panel(std::uint64_t number) const;
  std::array<double, 2> pointer{0, 0};
  std::uint32_t buttons = 0;
  std::optional<std::string> fail_next_panel;
  bool refuse_monitors = false;
  // The monitors report every move, as a server with raw pointer events does.
  bool see_motion = false;
  std::uint32_t default_cursor_sets = 0;

 private:
  friend class SimPanel;
  void after(double seconds, std::function<void()> done);
  struct MonitorEntry {
    bool global = false;
    std::uint64_t mask = 0;
    panel::MonitorHandler handler;
  };
  struct Fade {
    base::Instant at;
    std::function<void()> done;
  };
  SimLoop* loop_;
  std::vector<screens::Screen> screens_;
  std::map<std::uint64_t, MonitorEntry> monitors_;
  std::vector<std::weak_ptr<SimPanel>> panels_;
  std::vector<Fade> fades_;
  base::Instant epoch_{};
  std::uint64_t next_token_ = 1;
  std::uint64_t next_number_ = 1000;
};

}  // namespace platform::ui::sim
