#include <veda/host/window/state/reveal.hpp>

namespace veda::window::state::reveal {

Effects Reveal::effects(Kind kind, std::uint16_t flags) {
  Effects out;
  const auto push = [&](Code code, std::uint8_t arg = 0) { out.push(RevealEffect{code, arg}); };
  const auto condition = static_cast<Condition>(flags & 0xff);
  const bool minimized = ((flags >> 8) & 0xff) == 1;
  if (condition == Condition::NoWindow) {
    if (kind != Kind::Launcher) {
      push(Code::SyncPreferences);
      push(Code::CreateWindow);
    }
    return out;
  }
  const bool hidden = condition == Condition::NotShown;
  const bool covered = condition == Condition::ShownCovered;
  if (kind == Kind::Launcher) {
    if (hidden) {
      push(Code::TakeFrameRequest);
      push(Code::Place);
    }
    push(Code::Show, 1);
    push(Code::MarkShown, 1);
    push(Code::RescheduleWakes);
    push(Code::PublishWindowNumber);
    push(Code::RedrawUnlessSettled);
    return out;
  }
  const bool activating = kind == Kind::Activating;
  const bool m = activating && minimized;
  push(Code::SyncPreferences);
  if (m || hidden) push(Code::BuildForShow);
  push(Code::Place);
  if (hidden) push(Code::Show, 0);
  if (m) {
    push(Code::Unminimize);
    push(Code::ForceRebuild);
  } else if (hidden || covered) {
    push(Code::ForceRebuild);
  }
  push(Code::MarkShown, 1);
  push(Code::RescheduleWakes);
  push(Code::PublishWindowNumber);
  if (activating) push(Code::Focus);
  push(Code::Redraw);
  return out;
}

}  // namespace veda::window::state::reveal
