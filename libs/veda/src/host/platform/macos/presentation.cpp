#include <veda/host/platform/macos/presentation.hpp>

#include <platform/ui/panel.hpp>

namespace veda::platform::macos::presentation {

namespace {

namespace pp = presence;
namespace pn = ::platform::ui::panel;

// Ordered out first when visible, then the collection behaviour off and back on.
void join_active_space(pn::NativePanel& panel) {
  const std::uint64_t bits = panel.collection_behavior();
  if ((bits & pn::COLLECTION_JOINS_ALL_SPACES) == 0) return;
  if (panel.is_visible() && panel.on_active_space()) return;
  if (panel.is_visible()) panel.order_out();
  panel.set_collection_behavior(0);
  panel.set_collection_behavior(bits);
}

void fade(const std::shared_ptr<pn::NativePanel>& panel, const Cell& cell, const pp::FadeTo& f) {
  if (!f.duration) {
    panel->set_alpha(f.alpha);
    return;
  }
  const double seconds = static_cast<double>(f.duration->count()) / 1e9;
  std::weak_ptr<pn::NativePanel> weak = panel;
  panel->animate_alpha(f.alpha, seconds, [weak, cell, generation = f.generation] {
    if (auto held = weak.lock()) apply(held, cell, pp::FadeDone{generation});
  });
}

}  // namespace

void carry_out(const std::shared_ptr<pn::NativePanel>& panel, const Cell& cell, pp::Effects effects) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    std::visit(
        [&](const auto& effect) {
          using T = std::decay_t<decltype(effect)>;
          if constexpr (std::is_same_v<T, pp::SetSharing>) {
            panel->set_sharing_type(effect.excluded ? 0 : 1);
          } else if constexpr (std::is_same_v<T, pp::JoinActiveSpace>) {
            join_active_space(*panel);
          } else if constexpr (std::is_same_v<T, pp::OrderFront>) {
            if (!panel->is_visible()) {
              if (effect.clear_alpha) panel->set_alpha(0);
              panel->order_front_regardless();
            }
          } else if constexpr (std::is_same_v<T, pp::OrderOut>) {
            panel->order_out();
          } else if constexpr (std::is_same_v<T, pp::SetAlpha>) {
            panel->set_alpha(effect.value);
          } else if constexpr (std::is_same_v<T, pp::IgnoreMouse>) {
            panel->set_ignores_mouse(true);
          } else if constexpr (std::is_same_v<T, pp::Presume>) {
            cell->presence.presume_visible = effect.on;
          } else if constexpr (std::is_same_v<T, pp::FadeTo>) {
            fade(panel, cell, effect);
          } else {
            panel->resign_key();
          }
        },
        *e);
  }
}

void apply(const std::shared_ptr<pn::NativePanel>& panel, const Cell& cell, const pp::Event& event) {
  // The step finishes before any effect runs, so a completion that fires at once sees the new phase.
  auto effects = pp::Presence::step(cell->presence, event);
  carry_out(panel, cell, std::move(effects));
}

Prewarm::Prewarm(Cell cell, std::shared_ptr<pn::NativePanel> panel) : cell_(std::move(cell)), panel_(std::move(panel)) {
  apply(panel_, cell_, pp::BeginPrewarm{});
}

Prewarm::~Prewarm() {
  if (cell_ && panel_) apply(panel_, cell_, pp::EndPrewarm{});
}

}  // namespace veda::platform::macos::presentation
