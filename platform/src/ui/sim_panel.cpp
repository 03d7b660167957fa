#include <platform/ui/sim_panel.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::ui::sim {

SimPanel::SimPanel(SimPanelServer& server, std::uint64_t number, const panel::PanelSettings& settings,
                   screens::AppKitRect frame)
    : server_(server),
      number_(number),
      settings_(settings),
      frame_(frame),
      alpha_(settings.alpha),
      ignores_mouse_(settings.ignores_mouse),
      collection_(settings.collection_behavior),
      level_(settings.level) {
  shadow = settings.has_shadow;
}

void SimPanel::animate_alpha(double alpha, double seconds, std::function<void()> done) {
  animations.emplace_back(alpha, seconds);
  // The window server shows the end value once the animation ran; the completion follows.
  server_.after(seconds, [this, alpha, done = std::move(done)] {
    alpha_ = alpha;
    if (done) done();
  });
}

std::optional<std::uint32_t> SimPanel::screen_number() const {
  const double cx = frame_.x + frame_.width / 2, cy = frame_.y + frame_.height / 2;
  for (const auto& s : server_.screens_) {
    const auto& f = s.frame;
    if (cx >= f.x && cx < f.x + f.width && cy > f.y && cy <= f.y + f.height) return s.display_number;
  }
  return std::nullopt;
}

SimPanelServer::SimPanelServer(SimLoop* loop, std::vector<screens::Screen> screens)
    : loop_(loop), screens_(std::move(screens)) {
  if (screens_.empty() && loop_)
    for (const auto& m : loop_->monitors()) screens_.push_back(m.screen);
}

std::expected<std::shared_ptr<panel::NativePanel>, std::string> SimPanelServer::make_panel(
    Window& shell, const panel::PanelSettings& settings) {
  if (fail_next_panel) return std::unexpected(*std::exchange(fail_next_panel, std::nullopt));
  const auto f = shell.frame();
  auto p = std::make_shared<SimPanel>(*this, next_number_++, settings, screens::AppKitRect{0, 0, f.width, f.height});
  panels_.push_back(p);
  return p;
}

std::optional<std::uint64_t> SimPanelServer::add_global_monitor(std::uint64_t mask, panel::MonitorHandler handler) {
  if (refuse_monitors) return std::nullopt;
  monitors_[next_token_] = {true, mask, std::move(handler)};
  return next_token_++;
}

std::optional<std::uint64_t> SimPanelServer::add_local_monitor(std::uint64_t mask, panel::MonitorHandler handler) {
  if (refuse_monitors) return std::nullopt;
  monitors_[next_token_] = {false, mask, std::move(handler)};
  return next_token_++;
}

void SimPanelServer::feed(bool global, const panel::MonitorEvent& event) {
  // Handlers may add or remove monitors: take the matching ones first.
  std::vector<panel::MonitorHandler> handlers;
  for (const auto& [token, m] : monitors_)
    if (m.global == global && event.type < 64 && (m.mask >> event.type & 1u)) handlers.push_back(m.handler);
  for (auto& h : handlers) h(event);
}

std::vector<std::uint64_t> SimPanelServer::masks() const {
  std::vector<std::uint64_t> out;
  for (const auto& [token, m] : monitors_) out.push_back(m.mask);
  return out;
}

std::shared_ptr<SimPanel> SimPanelServer::panel(std::uint64_t number) const {
  for (const auto& w : panels_)
    if (auto p = w.lock(); p && p->window_number() == number) return p;
  return nullptr;
}

void SimPanelServer::after(double seconds, std::function<void()> done) {
  const auto nanos = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 1e9)));
  if (loop_) {
    loop_->at(loop_->clock().now() + nanos, [done = std::move(done)](SimLoop&) { done(); });
    return;
  }
  fades_.push_back({epoch_ + nanos, std::move(done)});
}

void SimPanelServer::run_fades(base::Instant now) {
  epoch_ = now;
  for (;;) {
    auto due = std::find_if(fades_.begin(), fades_.end(), [&](const Fade& f) { return f.at <= now; });
    if (due == fades_.end()) return;
    auto done = std::move(due->done);
    fades_.erase(due);
    done();
  }
}

}  // namespace platform::ui::sim
