#include <platform/panels.hpp>

#include <base/panic.hpp>

namespace platform::panels {

PanelState* RecordingPanelHost::live(PanelId id) {
  auto it = panels_.find(id);
  // Touching a closed or unknown panel is the caller's bug, as it would be with AppKit.
  if (it == panels_.end() || it->second.closed) base::panic("panel used after close or never created");
  return &it->second;
}

PanelId RecordingPanelHost::create(Rect frame, int level) {
  const PanelId id = next_++;
  panels_[id] = PanelState{frame, level, 1, false, false};
  calls_.push_back({Call::Create, id, frame, 1, level});
  return id;
}

void RecordingPanelHost::set_frame(PanelId panel, Rect frame) {
  live(panel)->frame = frame;
  calls_.push_back({Call::SetFrame, panel, frame});
}

void RecordingPanelHost::set_alpha(PanelId panel, double alpha) {
  live(panel)->alpha = alpha;
  calls_.push_back({Call::SetAlpha, panel, {}, alpha});
}

void RecordingPanelHost::order_front(PanelId panel) {
  live(panel)->visible = true;
  calls_.push_back({Call::OrderFront, panel});
}

void RecordingPanelHost::order_out(PanelId panel) {
  live(panel)->visible = false;
  calls_.push_back({Call::OrderOut, panel});
}

void RecordingPanelHost::close(PanelId panel) {
  PanelState* p = live(panel);
  p->visible = false;
  p->closed = true;
  calls_.push_back({Call::Close, panel});
}

std::optional<PanelState> RecordingPanelHost::panel(PanelId id) const {
  auto it = panels_.find(id);
  if (it == panels_.end()) return std::nullopt;
  return it->second;
}

std::vector<PanelId> RecordingPanelHost::open_panels() const {
  std::vector<PanelId> out;
  for (const auto& [id, p] : panels_)
    if (!p.closed) out.push_back(id);
  return out;
}

}  // namespace platform::panels
