// One managed display of a cycle: the observation narrowed to its workspace, accepted by
// the workspace's layout engine, and only the placements that still need it applied.
#include <velloran/app/reconcile_cycle/needs_application.hpp>
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/app/cycle/readback.hpp>
#include <velloran/log.hpp>

#include <base/debug_format.hpp>

#include <algorithm>
#include <variant>

namespace velloran::live {

bool needs_application(const reconcile::Placement& placement,
                       const std::unordered_map<model::PhysicalWindowId, geometry::Rect>& observed,
                       std::int32_t tolerance) {
  if (!placement.window || observed.empty()) return false;
  auto it = observed.find(*placement.window);
  if (it == observed.end()) return false;
  return !it->second.approximately_equals(placement.frame, tolerance);
}

}  // namespace velloran::live

namespace velloran::app::runtime {

namespace {

using cycle::affinity::FrozenWindowAffinity;
using Tag = FrozenWindowAffinity::Tag;

constexpr std::int32_t TOLERANCE = 2;

// A slot's bound window, or an unresolved slot's previous one.
const PhysicalWindowId& slot_window(const model::Slot& slot) {
  if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) return bound->window;
  return std::get<model::Unresolved>(slot.binding).previous;
}

bool slot_holds(const model::Slot& slot, const PhysicalWindowId& window) { return slot_window(slot) == window; }

// The first workspace, in workspace order, whose layout holds the window.
std::optional<WorkspaceId> first_holder(const workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    if (std::ranges::any_of(workspaces.engines[i].model.slots,
                            [&](const model::Slot& s) { return slot_holds(s, window); })) {
      return WorkspaceId::from_index(i);
    }
  }
  return std::nullopt;
}

// Whether the observed window belongs to this display's workspace in this cycle.
bool belongs_here(const workspace::Workspaces& workspaces, const cycle::affinity::FrozenAffinityPolicy& policy,
                  const ResolvedWorkspace& display, const observation::ObservedWindow& observed) {
  const auto here = display.workspace;
  if (const auto affinity = policy.affinity(observed.window)) {
    switch (affinity->tag()) {
      case Tag::Owned:
      case Tag::PendingReplacement:
        return affinity->workspace() == here;
      case Tag::AmbiguousReplacement:
      case Tag::Floating:
      case Tag::Ignored:
        return false;
      case Tag::Inferred:
        if (policy.visible.contains(*affinity->workspace())) return affinity->workspace() == here;
        break;
      case Tag::ExplicitRoute:
      case Tag::DetachedTab:
      case Tag::CurrentDisplay:
        break;
    }
  }
  if (!display.frame.contains_center(observed.frame)) return false;
  const auto holder = first_holder(workspaces, observed.window);
  return !holder || *holder == here;
}

std::string bundle_text(const WorkspaceRuntime& rt, const AppInstanceId& app) {
  return rt.bundle_id(app).value_or("unknown");
}

}  // namespace

std::expected<void, std::string> WorkspaceRuntime::reconcile_display(const ResolvedWorkspace& display,
                                                                     DisplayCycle& context) {
  const auto ws = display.workspace;
  const auto index = ws.index();
  auto& engine = workspaces.engine(ws);
  const auto ticket = engine.begin_cycle();
  observation::NativeObservation working;
  working.apps = context.observation.apps;
  working.cycle = ticket.cycle;
  working.left_button_down = context.observation.left_button_down;

  const auto settings = settings_for(display.visible_frame, TOLERANCE);

  for (auto& app : working.apps) {
    auto* observed = std::get_if<observation::Observed>(&app);
    if (observed == nullptr) continue;
    std::erase_if(observed->windows, [&](const observation::ObservedWindow& w) {
      return !belongs_here(workspaces, context.affinities, display, w);
    });
    if (observed->focused && std::ranges::none_of(observed->windows, [&](const observation::ObservedWindow& w) {
          return w.window == *observed->focused;
        })) {
      observed->focused.reset();
    }
  }

  if (context.onscreen_frames && !working.left_button_down) {
    guard_omitted_windows(ws, working, context.onscreen_frames, context.next_wake);
  }
  const auto evidence =
      apps_with_window_server_evidence(ws, working, context.onscreen_frames, context.all_frames, context.next_wake);
  add_absent_applications(ws, working, context.all_frames, evidence);

  const auto before = settle_fullscreen_set_aside(ws);

  auto accepted = engine.accept(ticket.cycle, ticket.revision, working, settings);
  if (!accepted) return std::unexpected(fmt::format("stale workspace cycle: {}", accepted.error()));
  const auto& decisions = accepted->decisions;

  std::vector<PhysicalWindowId> arrived;
  for (const auto& decision : decisions) {
    if (const auto* bound = std::get_if<reconcile::Inserted>(&decision)) {
      arrived.push_back(bound->window);
      log::info("workspace {}: bound {} ({}, {}) to slot {}", ws, bound->window, bundle_text(*this, bound->window.app),
                base::debug(context.affinities.affinity(bound->window)), bound->slot);
    } else if (const auto* retired = std::get_if<reconcile::Removed>(&decision)) {
      log::info("workspace {}: retired slot {} ({} / {} absent)", ws, retired->slot, retired->window,
                bundle_text(*this, retired->window.app));
    } else if (const auto* replaced = std::get_if<reconcile::Rebound>(&decision)) {
      log::info("workspace {}: slot {} {} -> {}", ws, replaced->slot, replaced->previous, replaced->window);
    } else if (const auto* gone = std::get_if<reconcile::AppGone>(&decision)) {
      log::info("workspace {}: {} terminated", ws, gone->app);
    }
  }

  for (const auto& window : arrived) {
    std::optional<memory::PlacementSource> source;
    const auto affinity = context.affinities.affinity(window);
    if (!affinity || affinity->tag() == Tag::CurrentDisplay) {
      source = memory::PlacementSource::Active;
    } else if (affinity->tag() == Tag::Inferred) {
      source = memory::PlacementSource::Recall;
    } else if (affinity->tag() == Tag::ExplicitRoute) {
      source = memory::PlacementSource::Rule;
    }
    if (!source) continue;
    if (auto holder = first_holder(workspaces, window)) note_placement(window, *source, *holder);
  }

  settle_fullscreen_set_aside(ws, before, arrived);

  // Tidy what the workspace keeps about windows it no longer has.
  std::unordered_set<PhysicalWindowId> members;
  for (const auto& slot : engine.model.slots) members.insert(slot_window(slot));
  if (!arrived.empty() && workspaces.deck[index].is_monocle()) context.hud_workspace = ws;
  if (auto& focused = focus_slots[index];
      focused && std::ranges::none_of(engine.model.slots, [&](const model::Slot& s) { return s.id == *focused; })) {
    focused.reset();
  }
  if (engine.model.slots.empty()) workspaces.deck[index] = workspace::DeckMode::Off;
  if (!workspaces.deck[index].is_monocle()) focus.fullscreen_awaiting_focus.erase(ws);
  std::erase_if(refused_frames[index], [&](const auto& e) { return !members.contains(e.first); });
  std::erase_if(applied_frames[index], [&](const auto& e) { return !members.contains(e.first); });
  std::erase_if(apply_attempts[index], [&](const auto& e) { return !members.contains(e.first); });
  std::erase_if(min_sizes, [&](const auto& e) { return !first_holder(workspaces, e.first); });
  std::erase_if(float_frames, [&](const auto& e) { return !workspaces.workspace_of_any(e.first); });

  const auto observed = live::observed_frames(working.apps);
  engine.fit_minimums(settings, min_sizes);
  auto placements = engine.placements(settings);
  for (const auto& p : placements) engine.evidence.placed[p.slot] = p.frame;
  if (workspaces.deck[index].is_monocle()) {
    const auto single = settings.single();
    for (auto& p : placements) {
      p.frame = single;
      engine.evidence.placed[p.slot] = single;
    }
  }

  if (!placements.empty() && !working.left_button_down) {
    cycle::readback::read_back_before_apply({applied_frames[index], refused_frames[index], apply_attempts[index]}, ws,
                                            placements, observed, display.frame, clock.now(), TOLERANCE);
  }
  std::vector<reconcile::Placement> pending;
  for (const auto& p : placements) {
    if (!live::needs_application(p, observed, TOLERANCE)) continue;
    if (p.window && full_screen_windows.contains(*p.window)) continue;
    if (cycle::readback::withheld(refused_frames[index], apply_attempts[index], p, observed, TOLERANCE)) continue;
    pending.push_back(p);
  }
  if (pending.empty()) return {};

  auto results = backend->apply_managed(pending, settings, context.cancel);
  record_results(ws, results);
  const auto failed = static_cast<std::uint64_t>(
      std::ranges::count_if(results, [](const ApplyResult& r) { return r.outcome != ApplyOutcome::Applied; }));
  if (auto refit = refit_minimum_sizes(ws, display.visible_frame, std::move(results), context.cancel)) {
    context.retries += refit->first;
  } else {
    context.retries += failed;
  }
  return {};
}

}  // namespace velloran::app::runtime
