// Routing by the frozen affinities: the moves the per-display reconcile cannot make by
// itself, because the window stands on a display that shows another workspace.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <cstdlib>

namespace velloran::app::runtime {

namespace {

using cycle::affinity::FrozenWindowAffinity;
using Tag = FrozenWindowAffinity::Tag;

struct Route {
  PhysicalWindowId window;
  WorkspaceId target;
  FrozenWindowAffinity affinity;
};

// Seam: carrying a floating window between displays is not part of the runtime yet; until
// it is, such a float stays where it is and counts as a retry.
bool carry_floating_for_route(WorkspaceRuntime& rt, const PhysicalWindowId& window, const Rect& from, const Rect& to) {
  return rt.carry_floating_window(window, from, to);
}

bool holds_window(const workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  return std::ranges::any_of(workspaces.engines, [&](const ::velloran::runtime::Engine& engine) {
    return std::ranges::any_of(engine.model.slots, [&](const model::Slot& slot) {
      if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) return bound->window == window;
      return std::get<model::Unresolved>(slot.binding).previous == window;
    });
  });
}

bool done(ApplyOutcome outcome) { return outcome == ApplyOutcome::Applied || outcome == ApplyOutcome::Gone; }

}  // namespace

void WorkspaceRuntime::route_before_reconcile(cycle::affinity::FrozenAffinityPolicy& policy,
                                              const std::vector<observation::AppObservation>& observation,
                                              const std::vector<ResolvedWorkspace>& visible,
                                              const DisplayOutputs& outputs, std::uint64_t& retries) {
  const auto observed = live::observed_frames(observation);
  auto shown = [&](WorkspaceId w) { return policy.visible.contains(w); };
  auto home = [&](WorkspaceId w) { return output_for(workspaces, w, outputs); };

  std::vector<Route> routes;
  for (const auto& [window, affinity] : policy.affinities) {
    const auto target = affinity.workspace();
    switch (affinity.tag()) {
      case Tag::ExplicitRoute:
      case Tag::DetachedTab:
        routes.push_back({window, *target, affinity});
        break;
      case Tag::Inferred:
        if (policy.visible.empty() || !shown(*target)) routes.push_back({window, *target, affinity});
        break;
      default:
        break;
    }
  }
  std::ranges::stable_sort(routes, [](const Route& a, const Route& b) { return a.window < b.window; });

  for (const auto& [window, target, affinity] : routes) {
    auto frame = observed.find(window);
    if (frame == observed.end() || visible.empty()) continue;
    const ResolvedWorkspace* current = nullptr;
    for (const auto& entry : visible) {
      if (in_managed_scope(entry.selector) && entry.frame.contains_center(frame->second)) {
        current = &entry;
        break;
      }
    }
    if (current == nullptr || current->workspace == target || holds_window(workspaces, window)) continue;

    if (!shown(target)) {
      Rect toward = current->visible_frame;
      const auto outcome = park_window_toward(
          window, toward, parking::TranslateFrame{current->visible_frame, home(target)}, outputs);
      if (outcome == ApplyOutcome::Gone) {
        policy.affinities.insert_or_assign(window, FrozenWindowAffinity::ignored());
        continue;
      }
      if (outcome != ApplyOutcome::Applied) {
        log::info("route {} -> workspace {}: park failed; retrying", window, target);
        ++retries;
        policy.affinities.insert_or_assign(window, FrozenWindowAffinity::ignored());
        continue;
      }
    }

    auto& engine = workspaces.engine(target);
    std::optional<SlotId> insertion = engine.insertion_focus;
    if (!columns() && !insertion) {
      if (const auto slot = focus_slots[target.index()]) {
        for (const auto& s : engine.model.slots) {
          if (s.id != *slot) continue;
          if (const auto* bound = std::get_if<model::Bound>(&s.binding)) insertion = engine.slot_for_window(bound->window);
        }
      }
    }
    workspaces.adopt_tile(window, target, columns(), settings_for(home(target), 2).canvas(), insertion);
    log::info("route {} -> workspace {} ({})", window, target, affinity);
    if (affinity.tag() == Tag::ExplicitRoute) note_placement(window, memory::PlacementSource::Rule, target);
    if (affinity.tag() == Tag::Inferred) note_placement(window, memory::PlacementSource::Recall, target);
    const bool deck = workspaces.deck[target.index()].is_monocle();
    if (shown(target) && deck) policy.hud_workspace = target;
    if (!deck) focus.fullscreen_awaiting_focus.erase(target);
    policy.affinities.insert_or_assign(window, FrozenWindowAffinity::owned(target));
  }

  std::vector<Rect> display_frames;
  for (const auto& d : outputs.outputs) display_frames.push_back(d.visible_frame);
  for (const auto& [window, frame, cause, target] : policy.floats) {
    const auto current = display_for_frame(frame, display_frames);
    if (!current) continue;
    const Rect goal = home(target);
    std::optional<Rect> recalled;
    if (cause.tag == cycle::affinity::FloatCause::Tag::Recalled && cause.recalled_frame &&
        goal.contains_center(*cause.recalled_frame)) {
      recalled = cause.recalled_frame;
    }
    bool settled = false;
    if (!policy.visible.empty() && shown(target)) {
      if (recalled) {
        if (std::abs(std::int64_t{recalled->x} - frame.x) <= 1 && std::abs(std::int64_t{recalled->y} - frame.y) <= 1) {
          settled = true;
        } else {
          const auto outcome = macos::apply::set_position_only(services, window, *recalled);
          log::info("float home: {} to {} ({})", window, *recalled, outcome);
          settled = done(outcome);
        }
      } else {
        settled = *current == goal || carry_floating_for_route(*this, window, *current, goal);
      }
    } else {
      Rect toward = *current;
      const parking::RecoveryMove move = recalled ? parking::RecoveryMove{parking::PlaceFrame{recalled->x, recalled->y}}
                                                  : parking::RecoveryMove{parking::TranslateFrame{*current, goal}};
      settled = done(park_window_toward(window, toward, move, outputs));
    }
    if (!settled) ++retries;
  }
  policy.floats.clear();
}

}  // namespace velloran::app::runtime
