// Freezing every observed window's workspace for one cycle, after forgetting what left,
// recalling remembered places, claiming a detached tab and floating what rules float.
#include <velloran/app/cycle/affinity.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include "forget.hpp"

#include <velloran/defaults.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_server.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

using cycle::affinity::FloatCause;
using cycle::affinity::FloatingPlacement;
using cycle::affinity::FloatMode;
using cycle::affinity::FrozenAffinityPolicy;
using cycle::affinity::FrozenWindowAffinity;
using workspace::FloatOrigin;
using workspace::residency::Floating;
using workspace::residency::Stashed;

bool holds_point(const Rect& rect, std::int64_t x, std::int64_t y) {
  return rect.x <= x && x < rect.right() && rect.y <= y && y < rect.bottom();
}

// The first shown display whose area, as `area` picks it, holds the frame's centre.
template <class Area>
const ResolvedWorkspace* display_under(const std::vector<ResolvedWorkspace>& visible, const Rect& frame, Area area) {
  for (const auto& entry : visible) {
    if (holds_point(area(entry), frame.center_x(), frame.center_y())) return &entry;
  }
  return nullptr;
}

FloatMode mode_of(const config::RuleAction& action) {
  struct Visitor {
    FloatMode operator()(const config::RuleAction::Float&) const { return FloatMode::Float; }
    FloatMode operator()(const config::RuleAction::Pin&) const { return FloatMode::Pin; }
    FloatMode operator()(const config::RuleAction::Tile&) const { return FloatMode::Tile; }
    FloatMode operator()(const config::RuleAction::Route&) const { return FloatMode::None; }
    FloatMode operator()(const config::RuleAction::Ignore&) const { return FloatMode::Ignore; }
  };
  return std::visit(Visitor{}, action.value);
}

bool floats_or_pins(FloatMode mode) { return mode == FloatMode::Float || mode == FloatMode::Pin; }

// Read at most once per freeze, only when a step asks.
template <class T>
class Once {
 public:
  explicit Once(std::function<T()> read) : read_(std::move(read)) {}
  const T& get() {
    if (!value_) value_ = read_();
    return *value_;
  }

 private:
  std::function<T()> read_;
  std::optional<T> value_;
};

}  // namespace

std::expected<FrozenAffinityPolicy, std::string> WorkspaceRuntime::freeze_window_affinities(
    const std::vector<observation::AppObservation>& observation, const std::vector<ResolvedWorkspace>& visible,
    const live::FrameMap& all_frames) {
  FrozenAffinityPolicy policy;
  for (const auto& entry : visible) policy.visible.insert(entry.workspace);
  const bool had_floats = !workspaces.window_table.floats().empty();

  forget_exited_floating_apps();
  forget_exited_apps_on_hidden_workspaces(visible);
  close_recalls();
  std::unordered_set<AppInstanceId> present;
  for (const auto& app : observation) {
    std::visit([&](const auto& a) { present.insert(a.app); }, app);
  }
  note_absent_departures(present);

  cycle::affinity::OnscreenOnce onscreen(
      [this] { return macos::ax::window_server_frame_map(services.window_server, true); });
  Once<std::optional<AppInstanceId>> frontmost([this] { return macos::frontmost_application(services); });
  Once<std::optional<PhysicalWindowId>> focused([this] { return macos::focused_window(services); });

  for (const auto& app : observation) {
    const auto* entry = std::get_if<observation::Observed>(&app);
    if (entry == nullptr) continue;
    const std::string& bundle = entry->bundle_id;

    if (had_floats) forget_omitted_floating_windows(*entry, onscreen);
    memory.app_bundles[entry->app] = bundle;
    if (!entry->windows.empty() && memory.apps_with_windows.insert(entry->app).second)
      open_recall(*entry, observation);
    if (!entry->windows.empty() && memory.recalls.contains(entry->app)) prepare_recall(*entry);
    const auto claim = claim_detached_tab(*entry);
    bool holds_route = workspaces.app_holds_route(entry->app);
    bool has_windows = workspaces.app_owns_windows(entry->app);

    for (const auto& window : entry->windows) {
      const PhysicalWindowId& id = window.window;
      const base::Instant now = clock.now();
      auto settle = [&](FrozenWindowAffinity affinity, FloatMode mode) {
        if (const auto* r = workspaces.window_table.find(id); r != nullptr && std::holds_alternative<Floating>(*r)) {
          workspaces.set_rule_pinned(id, mode == FloatMode::Pin);
        }
        policy.affinities.insert_or_assign(id, affinity);
      };

      // A parked window the user brought back onto a shown display.
      if (const auto* record = parked.record(id); record != nullptr && record->display_stamp == parked.display_generation &&
                                                  !all_frames.empty() && !parked.settling(id, now) && !visible.empty()) {
        if (auto listed = all_frames.find(id.window_id); listed != all_frames.end()) {
          const auto* under = display_under(visible, listed->second,
                                            [](const ResolvedWorkspace& v) { return v.visible_frame; });
          const auto settled = space_transition_settled_at();
          const bool calm = !settled || now >= *settled + std::chrono::seconds(2) || focused.get() == id;
          if (under != nullptr && frontmost.get() == entry->app && calm) {
            // The pass may rewrite the park table; keep our own copy of the recovery frame.
            const Rect recovery = record->frame;
            if (auto shown = honor_reappearance(id, listed->second, recovery, *under)) {
              policy.hud_workspace = *shown;
            }
          }
        }
      }

      // A hidden scratchpad window.
      const auto* residency = workspaces.window_table.find(id);
      if (parked.contains_key(id) && !workspaces.workspace_of(id) && residency != nullptr) {
        if (const auto* stashed = std::get_if<Stashed>(residency); stashed != nullptr && !stashed->shown) {
          settle(FrozenWindowAffinity::ignored(), FloatMode::None);
          continue;
        }
      }

      // What the rules and resizability make of it.
      const bool tiled = workspaces.workspace_of(id).has_value();
      const auto* rule = config.matching_rule(bundle, window);
      FloatMode rule_mode = rule != nullptr ? mode_of(rule->action) : FloatMode::None;
      std::optional<WorkspaceId> route;
      if (rule != nullptr) {
        if (const auto* r = rule->action.route()) route = r->workspace;
      }
      if (rule_mode == FloatMode::None && defaults::floats_by_default(bundle)) rule_mode = FloatMode::Float;
      FloatMode mode = rule_mode;
      if (mode == FloatMode::None && !tiled && !window.resizable) mode = FloatMode::Float;

      // Ignored windows leave wherever they are.
      if (mode == FloatMode::Ignore) {
        if (auto held = workspaces.workspace_of_any(id)) {
          log::info("release {} from workspace {}: ignored", id, *held);
          cycle::forget_on(*this, *held, id, tiling_canvas(*held));
        }
        settle(FrozenWindowAffinity::ignored(), mode);
        continue;
      }

      // A float restored from the saved state settles its origin now.
      if (const auto* r = workspaces.window_table.find(id)) {
        if (const auto* f = std::get_if<Floating>(r); f != nullptr && f->origin == FloatOrigin::Restored) {
          workspaces.float_window(id, f->workspace,
                                  floats_or_pins(rule_mode) ? FloatOrigin::Automatic : FloatOrigin::Manual);
        }
      }
      const auto recalled = memory.recalled(id);

      // Whether the window floats, and with which origin.
      std::optional<FloatOrigin> floats;
      bool released = false;  // it floated until now
      residency = workspaces.window_table.find(id);
      const auto* floating = residency != nullptr ? std::get_if<Floating>(residency) : nullptr;
      const bool stashed = residency != nullptr && std::holds_alternative<Stashed>(*residency);
      if (stashed || (floating != nullptr && floating->origin == FloatOrigin::Manual)) {
        floats = FloatOrigin::Manual;
      } else if (tiled || (floating != nullptr && floating->origin == FloatOrigin::Automatic)) {
        // With its reason to float gone, a float on a hidden workspace stays there until that
        // workspace shows: only then can the display it stands on take it as a tile.
        if (floats_or_pins(mode) || (floating != nullptr && !policy.visible.contains(floating->workspace)))
          floats = FloatOrigin::Automatic;
      } else if (residency == nullptr) {
        if (floats_or_pins(rule_mode)) {
          floats = FloatOrigin::Automatic;
        } else if (arranged_floats.contains(id)) {
          floats = FloatOrigin::Manual;
        } else if (recalled && recalled->floating) {
          floats = FloatOrigin::Manual;
        } else if (mode == FloatMode::Float) {
          floats = FloatOrigin::Automatic;
        }
      }
      if (floats) {
        if (auto tiles = workspaces.workspace_of(id)) {
          cycle::forget_on(*this, *tiles, id, tiling_canvas(*tiles));
          workspaces.float_window(id, *tiles, *floats);
          workspaces.window_table.routed.insert(id);
        }
      } else if (residency != nullptr && workspaces.floating_workspace_of(id)) {
        workspaces.forget_floating(id);
        released = true;
      }

      // A layout holds it.
      if (auto owner = workspaces.workspace_of(id)) {
        settle(FrozenWindowAffinity::owned(*owner), mode);
        continue;
      }

      // The window claimed for a detached tab.
      if (claim && claim->window == id) {
        has_windows = true;
        if (floats) {
          workspaces.float_window(id, claim->workspace, *floats);
          policy.floats.push_back({id, window.frame, FloatCause::routed(), claim->workspace});
          settle(FrozenWindowAffinity::floating(), mode);
        } else {
          holds_route = true;
          settle(FrozenWindowAffinity::detached_tab(claim->workspace), mode);
        }
        continue;
      }

      // A floating window.
      if (floats) {
        if (workspaces.floating_workspace_of(id)) {
          settle(FrozenWindowAffinity::floating(), mode);
        } else if (recalled) {
          note_placement(id, memory::PlacementSource::Recall, recalled->workspace);
          workspaces.float_window(id, recalled->workspace, *floats);
          policy.floats.push_back({id, window.frame, FloatCause::recalled(recalled->frame), recalled->workspace});
          has_windows = true;
          settle(FrozenWindowAffinity::floating(), mode);
        } else if (route && (!has_windows || config.routes_every_window(bundle, window)) && in_managed_scope(*route)) {
          log::info("route floating {} -> workspace {}", id, *route);
          note_placement(id, memory::PlacementSource::Rule, *route);
          workspaces.float_window(id, *route, *floats);
          policy.floats.push_back({id, window.frame, FloatCause::routed(), *route});
          has_windows = true;
          settle(FrozenWindowAffinity::floating(), mode);
        } else if (const auto* under =
                       display_under(visible, window.frame, [](const ResolvedWorkspace& v) { return v.frame; })) {
          log::info("adopt floating {} -> workspace {}", id, under->workspace);
          workspaces.float_window(id, under->workspace, *floats);
          note_placement(id, memory::PlacementSource::Active, under->workspace);
          has_windows = true;
          settle(FrozenWindowAffinity::floating(), mode);
        } else {
          settle(FrozenWindowAffinity::current_display(), mode);
        }
        continue;
      }

      // A window that does not float.
      if (const auto candidate_of = workspaces.replacement_workspaces(id); !candidate_of.empty()) {
        const bool ambiguous = std::any_of(candidate_of.begin(), candidate_of.end(),
                                           [&](WorkspaceId w) { return w != candidate_of.front(); });
        settle(ambiguous ? FrozenWindowAffinity::ambiguous_replacement()
                         : FrozenWindowAffinity::pending_replacement(candidate_of.front()),
               mode);
        continue;
      }
      if (auto arranged = explicit_routes.find(id); arranged != explicit_routes.end() &&
                                                    workspaces.is_enabled(arranged->second) &&
                                                    in_managed_scope(arranged->second)) {
        holds_route = true;
        has_windows = true;
        settle(FrozenWindowAffinity::explicit_route(arranged->second), mode);
        continue;
      }
      if (!route) {
        holds_route = true;
        has_windows = true;
        // A recall places a window its application has just opened, not one that was placed
        // already and only stopped floating.
        settle(recalled && !released ? FrozenWindowAffinity::inferred(recalled->workspace)
                                     : FrozenWindowAffinity::current_display(),
               mode);
        continue;
      }
      if (!in_managed_scope(*route)) {
        // One misdirected rule must not stop every display from being arranged: the
        // window goes by the display it stands on.
        if (unmanaged_route_warned.insert(*route).second) {
          log::info("window rule routes to unmanaged workspace {}; its windows stay on their current display", *route);
        }
        holds_route = true;
        settle(FrozenWindowAffinity::current_display(), mode);
        continue;
      }
      FrozenWindowAffinity affinity = FrozenWindowAffinity::explicit_route(*route);
      if (holds_route && !config.routes_every_window(bundle, window)) {
        affinity = FrozenWindowAffinity::current_display();
      } else if (holds_route && entry->focused == id) {
        const auto* under = display_under(visible, window.frame, [](const ResolvedWorkspace& v) { return v.frame; });
        if (under != nullptr && replaces_native_tab(*entry, id, *under)) affinity = FrozenWindowAffinity::current_display();
      }
      if (affinity.tag() == FrozenWindowAffinity::Tag::ExplicitRoute) has_windows = true;
      holds_route = true;
      settle(affinity, mode);
    }
  }
  return policy;
}

}  // namespace velloran::app::runtime
