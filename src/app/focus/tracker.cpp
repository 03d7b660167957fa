#include <velloran/app/focus/tracker.hpp>

#include <algorithm>

namespace velloran::app::focus {

namespace {

bool contains(const std::vector<std::optional<PhysicalWindowId>>& list, const std::optional<PhysicalWindowId>& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

}  // namespace

void FocusTracker::request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> item) {
  const std::optional<PhysicalWindowId> items[] = {item};
  request_items(now, target, items);
}

void FocusTracker::request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> first,
                           std::optional<PhysicalWindowId> second) {
  const std::optional<PhysicalWindowId> items[] = {first, second};
  request_items(now, target, items);
}

void FocusTracker::request(base::Instant now, const PhysicalWindowId& target, std::optional<PhysicalWindowId> first,
                           std::span<const PhysicalWindowId> rest) {
  std::vector<std::optional<PhysicalWindowId>> items;
  items.reserve(rest.size() + 1);
  items.push_back(first);
  for (const auto& w : rest) items.emplace_back(w);
  request_items(now, target, items);
}

void FocusTracker::request_items(base::Instant now, const PhysicalWindowId& target,
                                 std::span<const std::optional<PhysicalWindowId>> items) {
  choice.reset();
  std::vector<std::optional<PhysicalWindowId>> start;
  // A request still settling hands on what it explained, and its own target, which may
  // still show up on the way to the new one.
  if (within_window(now)) {
    const auto& pending = std::get<Pending>(state);
    start = pending.explained;
    start.emplace_back(pending.target);
  }
  start.insert(start.end(), items.begin(), items.end());

  std::vector<std::optional<PhysicalWindowId>> kept;
  kept.reserve(start.size());
  for (const auto& entry : start) {
    if (entry && *entry == target) continue;
    if (contains(kept, entry)) continue;
    kept.push_back(entry);
  }

  std::optional<FocusExpectation> expectation;
  if (const auto* p = std::get_if<Pending>(&state)) {
    expectation = p->expectation;
  } else if (const auto* e = std::get_if<Expecting>(&state)) {
    expectation = e->expectation;
  }
  state = Pending{std::move(expectation), std::move(kept), now, target};
}

bool FocusTracker::within_window(base::Instant now) const {
  const auto* pending = std::get_if<Pending>(&state);
  return pending && now.saturating_since(pending->requested_at) < SETTLING_WINDOW;
}

bool FocusTracker::explains(const std::optional<PhysicalWindowId>& observed) const {
  const auto* pending = std::get_if<Pending>(&state);
  if (!pending || !observed) return false;
  return contains(pending->explained, observed);
}

std::optional<PhysicalWindowId> FocusTracker::effective(base::Instant now,
                                                        const std::optional<PhysicalWindowId>& observed) const {
  if (within_window(now) && (!observed || explains(observed))) return std::get<Pending>(state).target;
  return observed;
}

std::optional<PhysicalWindowId> FocusTracker::resolve(base::Instant now,
                                                      const std::optional<PhysicalWindowId>& observed) {
  bool settling = within_window(now) && (!observed || explains(observed));
  auto answer = effective(now, observed);
  if (std::holds_alternative<Pending>(state) && !settling) finish_pending();
  return answer;
}

bool FocusTracker::holds_back(base::Instant now, const std::optional<PhysicalWindowId>& window,
                              const std::optional<AppInstanceId>& app, bool by_window) const {
  if (window && within_window(now) && explains(window)) return true;
  const FocusExpectation* e = expectation();
  if (by_window) {
    if (!e) return !window;
    return e->window == window;
  }
  if (!app) return true;
  return e && e->app == app;
}

bool FocusTracker::explain_as_target(const PhysicalWindowId& window) {
  auto* pending = std::get_if<Pending>(&state);
  if (!pending) return false;
  // The target is never one of its own intermediate observations.
  if (pending->target == window) return false;
  std::optional<PhysicalWindowId> entry = window;
  if (contains(pending->explained, entry)) return false;
  pending->explained.push_back(entry);
  return true;
}

void FocusTracker::follow_failed(base::Instant now) {
  const FocusExpectation* e = expectation();
  FocusExpectation carried = e ? *e : FocusExpectation{};
  state = Expecting{carried, now};
}

void FocusTracker::settle_fullscreen(WorkspaceId workspace) { fullscreen_awaiting_focus.erase(workspace); }

void FocusTracker::record_workspace(WorkspaceId workspace,
                                    const std::function<std::optional<WorkspaceId>()>& fallback) {
  if (choice && choice->workspace != workspace) choice.reset();
  if (current_workspace == workspace) return;
  if (current_workspace) {
    previous_workspace = current_workspace;
  } else {
    auto before = fallback ? fallback() : std::nullopt;
    previous_workspace = before == workspace ? std::nullopt : before;
  }
  current_workspace = workspace;
}

void FocusTracker::expect(std::optional<PhysicalWindowId> window, std::optional<AppInstanceId> app) {
  FocusExpectation next{window, app};
  if (auto* pending = std::get_if<Pending>(&state)) {
    pending->expectation = next;
    return;
  }
  state = Expecting{next, std::nullopt};
}

void FocusTracker::forget_expectation() {
  if (auto* pending = std::get_if<Pending>(&state)) {
    pending->expectation.reset();
    return;
  }
  state = Idle{};
}

void FocusTracker::finish_pending() {
  auto* pending = std::get_if<Pending>(&state);
  if (!pending) return;
  if (pending->expectation) {
    FocusExpectation kept = *pending->expectation;
    state = Expecting{kept, std::nullopt};
  } else {
    state = Idle{};
  }
}

const FocusExpectation* FocusTracker::expectation() const {
  if (const auto* p = std::get_if<Pending>(&state)) return p->expectation ? &*p->expectation : nullptr;
  if (const auto* e = std::get_if<Expecting>(&state)) return &e->expectation;
  return nullptr;
}

}  // namespace velloran::app::focus

using velloran::app::focus::Expecting;
using velloran::app::focus::FocusExpectation;
using velloran::app::focus::FocusState;
using velloran::app::focus::Idle;
using velloran::app::focus::Pending;
using velloran::app::focus::WorkspaceChoice;

fmt::format_context::iterator fmt::formatter<WorkspaceChoice>::format(const WorkspaceChoice& v,
                                                                      fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "WorkspaceChoice", base::field("window", v.window),
                            base::field("workspace", v.workspace));
}

fmt::format_context::iterator fmt::formatter<FocusExpectation>::format(const FocusExpectation& v,
                                                                       fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "FocusExpectation", base::field("window", v.window),
                            base::field("app", v.app));
}

fmt::format_context::iterator fmt::formatter<FocusState>::format(const FocusState& v, fmt::format_context& ctx) const {
  if (std::holds_alternative<Idle>(v)) return fmt::format_to(ctx.out(), "Idle");
  if (const auto* p = std::get_if<Pending>(&v)) {
    std::int64_t at = p->requested_at.nanos;
    return base::write_struct(ctx.out(), "Pending", base::field("expectation", p->expectation),
                              base::field("explained", p->explained), base::field("requested_at", at),
                              base::field("target", p->target));
  }
  const auto& e = std::get<Expecting>(v);
  std::optional<std::int64_t> failed;
  if (e.failed_at) failed = e.failed_at->nanos;
  return base::write_struct(ctx.out(), "Expecting", base::field("expectation", e.expectation),
                            base::field("failed_at", failed));
}
