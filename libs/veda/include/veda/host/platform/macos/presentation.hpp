#pragma once
// Carries a panel presence's effects out on the panel window, fade completions included, and
// the prewarm token that keeps a hidden panel ordered in at alpha 0 while it lives.
#include <veda/host/platform/macos/presence.hpp>

#include <memory>

namespace platform::ui::panel {
class NativePanel;
}

namespace veda::platform::macos::presentation {

// The presence shared by the panel, its window and pending fade completions.
struct PresenceCell {
  presence::Presence presence;
};
using Cell = std::shared_ptr<PresenceCell>;

// Performs the effects in order. A fade with a duration completes through the window server;
// its completion feeds FadeDone back into the cell, and a stale one changes nothing.
void carry_out(const std::shared_ptr<::platform::ui::panel::NativePanel>& panel, const Cell& cell,
               presence::Effects effects);
// Steps the cell's presence and carries the effects out.
void apply(const std::shared_ptr<::platform::ui::panel::NativePanel>& panel, const Cell& cell,
           const presence::Event& event);

// Ends the prewarm when released.
class Prewarm {
 public:
  // Begins the prewarm.
  Prewarm(Cell cell, std::shared_ptr<::platform::ui::panel::NativePanel> panel);
  Prewarm(Prewarm&& other) noexcept = default;
  Prewarm& operator=(Prewarm&&) = delete;
  Prewarm(const Prewarm&) = delete;
  ~Prewarm();

 private:
  Cell cell_;
  std::shared_ptr<::platform::ui::panel::NativePanel> panel_;
};

}  // namespace veda::platform::macos::presentation
