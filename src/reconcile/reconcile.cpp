#include <velloran/reconcile/reconcile.hpp>

#include <base/arith.hpp>
#include <base/overloaded.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

namespace velloran::reconcile {

using model::Bound;
using model::Slot;
using model::Unresolved;
using observation::NativeObservation;
using observation::ObservedWindow;

namespace {

// Window number first, so lists read in the order new slots get their ids; the
// full identity breaks ties, so nothing depends on hash order.
bool window_order(const PhysicalWindowId& a, const PhysicalWindowId& b) {
  if (a.window_id != b.window_id) return a.window_id < b.window_id;
  return a < b;
}

// Sorted, duplicate-free list standing in for a set of windows.
using WindowSet = std::vector<PhysicalWindowId>;

WindowSet as_set(std::vector<PhysicalWindowId> windows) {
  std::sort(windows.begin(), windows.end(), window_order);
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  return windows;
}

bool set_contains(const WindowSet& set, const PhysicalWindowId& window) {
  return std::binary_search(set.begin(), set.end(), window, window_order);
}

WindowSet set_minus(const WindowSet& a, const WindowSet& b) {
  WindowSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), window_order);
  return out;
}

bool owned_by(const Slot& slot, const AppInstanceId& app) {
  return std::visit(base::Overloaded{[&](const Bound& b) { return b.window.app == app; },
                               [&](const Unresolved& u) { return u.previous.app == app; }},
                    slot.binding);
}

bool pending_for(const Slot& slot, const AppInstanceId& app) {
  const auto* u = std::get_if<Unresolved>(&slot.binding);
  return u && u->previous.app == app;
}

bool bound_anywhere(const Model& model, const PhysicalWindowId& window) {
  return std::any_of(model.slots.begin(), model.slots.end(),
                     [&](const Slot& s) { return s.bound_window() == window; });
}

// The first slot bound to the window, const or not as the model is.
template <class M>
auto first_bound_to(M& model, const PhysicalWindowId& window) -> decltype(&model.slots[0]) {
  for (auto& slot : model.slots)
    if (slot.bound_window() == window) return &slot;
  return nullptr;
}

// Removes, in slot order, the slots the predicate picks; it sees each slot once, in order.
template <class Pred>
void remove_slots(std::vector<Slot>& slots, Pred pick) {
  std::vector<Slot> kept;
  kept.reserve(slots.size());
  for (auto& slot : slots)
    if (!pick(std::as_const(slot))) kept.push_back(std::move(slot));
  slots = std::move(kept);
}

// The windows bound to this model's slots that belong to the application, in slot order.
std::vector<PhysicalWindowId> bound_windows_of(const Model& model, const AppInstanceId& app) {
  std::vector<PhysicalWindowId> out;
  for (const auto& slot : model.slots)
    if (auto w = slot.bound_window(); w && w->app == app) out.push_back(*w);
  return out;
}

// Everything one application's steps work on.
struct AppStep {
  Reconciliation& out;
  const observation::Observed& app;
  const NativeObservation& observation;
  const ReconciliationEvidence& evidence;
  const Settings& settings;

  MatchContext context() const { return MatchContext{app.windows, evidence, settings, app.focused}; }
};

// While the user drags, nothing moves and waiting slots do not age.
void defer_while_button_held(Reconciliation& out, std::uint64_t cycle) {
  for (auto& slot : out.model.slots)
    if (auto* u = std::get_if<Unresolved>(&slot.binding)) u->since = cycle;
  out.decisions = {Deferred{}};
}

// The application's waiting slots are held open; nothing else changes.
void hold_unreadable(Reconciliation& out, const observation::Unavailable& app, std::uint64_t cycle) {
  for (auto& slot : out.model.slots)
    if (auto* u = std::get_if<Unresolved>(&slot.binding); u && u->previous.app == app.app) u->since = cycle;
  out.decisions.push_back(Unreadable{app.app, app.reason});
}

// Every slot the application owned goes; waiting ones silently.
void remove_gone_app(Reconciliation& out, const observation::Exited& app) {
  remove_slots(out.model.slots, [&](const Slot& slot) {
    if (!owned_by(slot, app.app)) return false;
    if (auto w = slot.bound_window()) out.decisions.push_back(Removed{slot.id, *w});
    return true;
  });
  out.model.continuity.erase(app.app);
  out.decisions.push_back(AppGone{app.app});
}

// The application's windows no slot shows, in observation order.
std::vector<PhysicalWindowId> fresh_windows(const AppStep& step) {
  std::vector<PhysicalWindowId> fresh;
  for (const auto& w : step.app.windows)
    if (!bound_anywhere(step.out.model, w.window)) fresh.push_back(w.window);
  return fresh;
}

// A lone waiting slot takes the one focused new window that sits where it was.
bool rebind_pending(AppStep& step, const std::vector<std::size_t>& pending,
                    const std::vector<PhysicalWindowId>& fresh) {
  if (pending.size() != 1 || fresh.size() != 1 || step.app.focused != fresh[0]) return false;
  Slot& slot = step.out.model.slots[pending[0]];
  if (!candidate_matches_target(slot.id, fresh[0], step.context())) return false;
  PhysicalWindowId previous = std::get<Unresolved>(slot.binding).previous;
  slot.binding = Bound{fresh[0]};
  step.out.decisions.push_back(Rebound{slot.id, previous, fresh[0]});
  return true;
}

// Expire the waiting slots once all are old enough, else refresh their candidates.
void expire_or_wait(AppStep& step, const std::vector<std::size_t>& pending,
                    const std::vector<PhysicalWindowId>& fresh) {
  auto& slots = step.out.model.slots;
  const std::uint64_t cycle = step.observation.cycle;
  bool expired = std::all_of(pending.begin(), pending.end(), [&](std::size_t i) {
    return base::saturating_sub(cycle, std::get<Unresolved>(slots[i].binding).since) >= UNRESOLVED_EXPIRY_CYCLES;
  });
  if (expired) {
    remove_slots(slots, [&](const Slot& slot) {
      if (!pending_for(slot, step.app.app)) return false;
      step.out.decisions.push_back(Removed{slot.id, std::get<Unresolved>(slot.binding).previous});
      return true;
    });
    insert_windows(step.out.model, fresh, step.out.decisions);
    return;
  }
  for (std::size_t i : pending) std::get<Unresolved>(slots[i].binding).candidates = fresh;
  step.out.decisions.push_back(Pending{step.app.app});
}

// The application has waiting slots. Returns false when it has none.
bool settle_pending_slots(AppStep& step) {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < step.out.model.slots.size(); ++i)
    if (pending_for(step.out.model.slots[i], step.app.app)) pending.push_back(i);
  if (pending.empty()) return false;
  auto fresh = fresh_windows(step);
  if (!rebind_pending(step, pending, fresh)) expire_or_wait(step, pending, fresh);
  return true;
}

// A native tab switch keeps its slot.
bool rebind_native_tab(AppStep& step, const WindowSet& lost, const WindowSet& fresh) {
  if (!replacement_candidate(step.out.model, lost, fresh, step.context())) return false;
  Slot* slot = first_bound_to(step.out.model, lost[0]);
  slot->binding = Bound{fresh[0]};
  step.out.decisions.push_back(Rebound{slot->id, lost[0], fresh[0]});
  return true;
}

// The special terminal's lost slots wait for one of the new windows.
bool unresolve_special_terminal(AppStep& step, const WindowSet& lost, const WindowSet& fresh) {
  if (step.app.bundle_id != SPECIAL_TERMINAL_BUNDLE_ID || lost.empty() || fresh.empty()) return false;
  for (auto& slot : step.out.model.slots) {
    auto w = slot.bound_window();
    if (w && set_contains(lost, *w)) slot.binding = Unresolved{*w, fresh, step.observation.cycle};
  }
  step.out.decisions.push_back(Pending{step.app.app});
  return true;
}

// Vanished windows lose their slots, new ones get slots.
void plain_update(AppStep& step, const WindowSet& lost, const WindowSet& fresh) {
  remove_slots(step.out.model.slots, [&](const Slot& slot) {
    auto w = slot.bound_window();
    if (!w || !set_contains(lost, *w)) return false;
    step.out.decisions.push_back(Removed{slot.id, *w});
    return true;
  });
  insert_windows(step.out.model, fresh, step.out.decisions);
}

// No waiting slots; compare the bound windows with the observed ones.
void update_app(AppStep& step) {
  std::vector<PhysicalWindowId> observed;
  for (const auto& w : step.app.windows) observed.push_back(w.window);
  WindowSet seen = as_set(std::move(observed));
  WindowSet mine = as_set(bound_windows_of(step.out.model, step.app.app));
  WindowSet lost = set_minus(mine, seen);
  WindowSet fresh = set_minus(seen, mine);
  if (rebind_native_tab(step, lost, fresh)) return;
  if (unresolve_special_terminal(step, lost, fresh)) return;
  plain_update(step, lost, fresh);
}

// Remember the application's focused window for the next cycle.
void record_continuity(Reconciliation& out, const observation::Observed& app) {
  out.model.continuity[app.app].focused = app.focused;
}

void reconcile_observed(Reconciliation& out, const observation::Observed& app, const NativeObservation& observation,
                        const ReconciliationEvidence& evidence, const Settings& settings) {
  AppStep step{out, app, observation, evidence, settings};
  if (!settle_pending_slots(step)) update_app(step);
  record_continuity(out, app);
}

}  // namespace

Reconciliation reconcile(const Model& model, const NativeObservation& observation,
                         const ReconciliationEvidence& evidence, const Settings& settings) {
  Reconciliation out{model, {}, {}};
  if (observation.left_button_down) {
    defer_while_button_held(out, observation.cycle);
    return out;
  }
  // Every display's workspace hears of every application; one with no window here and no
  // slot here only has its focus recorded, without a walk of the slots.
  std::unordered_set<AppInstanceId> owners;
  for (const auto& slot : out.model.slots)
    owners.insert(std::visit(base::Overloaded{[](const Bound& b) { return b.window.app; },
                                              [](const Unresolved& u) { return u.previous.app; }},
                             slot.binding));
  for (const auto& app : observation.apps) {
    std::visit(base::Overloaded{
                   [&](const observation::Unavailable& a) { hold_unreadable(out, a, observation.cycle); },
                   [&](const observation::Exited& a) { remove_gone_app(out, a); },
                   [&](const observation::Observed& a) {
                     if (a.windows.empty() && !owners.contains(a.app)) {
                       record_continuity(out, a);
                       return;
                     }
                     owners.insert(a.app);
                     reconcile_observed(out, a, observation, evidence, settings);
                   },
               },
               app);
  }
  return out;
}

void insert_windows(Model& model, std::span<const PhysicalWindowId> windows, std::vector<Decision>& decisions) {
  std::vector<PhysicalWindowId> sorted(windows.begin(), windows.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PhysicalWindowId& a, const PhysicalWindowId& b) { return a.window_id < b.window_id; });
  for (const auto& window : sorted) {
    // The last id cannot be handed out without wrapping onto ids already in use.
    if (model.next_slot_id == std::numeric_limits<SlotId>::max()) return;
    SlotId id = model.next_slot_id++;
    model.slots.push_back(Slot{id, Bound{window}});
    decisions.push_back(Inserted{id, window});
  }
}

bool candidate_matches_target(SlotId slot, const PhysicalWindowId& window, const MatchContext& context) {
  auto it = std::find_if(context.windows.begin(), context.windows.end(),
                         [&](const ObservedWindow& w) { return w.window == window; });
  if (it == context.windows.end()) return false;
  const std::int32_t t = context.settings.tolerance;
  if (auto p = context.evidence.placed.find(slot); p != context.evidence.placed.end())
    if (it->frame.approximately_equals(p->second, t)) return true;
  if (auto o = context.evidence.observed.find(slot); o != context.evidence.observed.end())
    return it->frame.approximately_equals(o->second, t);
  return false;
}

bool replacement_candidate(const Model& model, std::span<const PhysicalWindowId> lost,
                           std::span<const PhysicalWindowId> new_windows, const MatchContext& context) {
  if (lost.size() != 1 || new_windows.size() != 1) return false;
  const PhysicalWindowId& l = lost[0];
  const PhysicalWindowId& n = new_windows[0];
  if (context.focused != n) return false;
  auto c = model.continuity.find(l.app);
  if (c == model.continuity.end() || c->second.focused != l) return false;
  const Slot* slot = first_bound_to(model, l);
  return slot && candidate_matches_target(slot->id, n, context);
}

bool replaces_native_tab(const Model& model, const ReconciliationEvidence& evidence, const Settings& settings,
                         std::span<const ObservedWindow> windows, std::span<const PhysicalWindowId> new_windows,
                         std::optional<PhysicalWindowId> focused) {
  if (!focused) return false;
  const AppInstanceId& app = focused->app;
  if (std::any_of(model.slots.begin(), model.slots.end(), [&](const Slot& s) { return pending_for(s, app); }))
    return false;
  std::vector<PhysicalWindowId> lost;
  for (const auto& w : bound_windows_of(model, app)) {
    bool seen = std::any_of(windows.begin(), windows.end(), [&](const ObservedWindow& o) { return o.window == w; });
    if (!seen) lost.push_back(w);
  }
  return replacement_candidate(model, lost, new_windows, MatchContext{windows, evidence, settings, focused});
}

}  // namespace velloran::reconcile
