#include <velloran/macos/apply.hpp>

#include <velloran/macos/ax.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/macos/snapshot.hpp>

#include "app_calls.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <variant>

namespace velloran::macos::apply {

namespace pax = platform::ax;
using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;

namespace {

constexpr float TIMEOUT = 0.5f;
constexpr float QUICK_TIMEOUT = 0.05f;

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

bool position_within(const Rect& a, const Rect& b, std::int64_t tolerance) {
  return distance(a.x, b.x) <= tolerance && distance(a.y, b.y) <= tolerance;
}

pax::Element application_element(pax::Accessibility& ax, std::int32_t pid) {
  pax::Element element = ax.create_application(pid);
  ax.set_messaging_timeout(element, TIMEOUT);
  return element;
}

// The window's number as the element reports it; none when it cannot be read.
std::optional<std::uint32_t> window_number(pax::Accessibility& ax, const pax::Element& element) {
  pax::GetWindowFunction get = ax.find_get_window_function();
  if (get == nullptr) return std::nullopt;
  std::uint32_t number = 0;
  if (get(element, &number) != pax::SUCCESS || number == 0) return std::nullopt;
  return number;
}

// The elements of the application's window list, each with its time-out set.
std::vector<pax::Element> window_elements(pax::Accessibility& ax, const pax::Array& array) {
  std::vector<pax::Element> out;
  for (auto& element : ax::cf_array_items<pax::Element>(array)) {
    ax.set_messaging_timeout(element, TIMEOUT);
    out.push_back(std::move(element));
  }
  return out;
}

// A fresh search of the application's window list for the window.
std::expected<pax::Element, WindowAccessError> find_window(AppCalls& ax, const PhysicalWindowId& window) {
  pax::Element app = application_element(ax, window.app.pid);
  auto windows = ax::attribute<pax::Array>(ax, app, "AXWindows");
  if (!windows) {
    if (windows.error().code == pax::INVALID_ELEMENT) return std::unexpected(WindowAccessError::Gone);
    return std::unexpected(WindowAccessError::Unavailable);
  }
  for (auto& element : window_elements(ax, *windows)) {
    if (ax.late()) return std::unexpected(WindowAccessError::Unavailable);
    if (window_number(ax, element) == window.window_id) return element;
  }
  return std::unexpected(WindowAccessError::Gone);
}

// Window numbers of this application's cached elements, by element: a window listed again
// is known without asking for its number.
std::unordered_map<const pax::ElementObject*, std::uint32_t> known_numbers(const AppInstanceId& app) {
  std::unordered_map<const pax::ElementObject*, std::uint32_t> out;
  managed_windows().with([&](ManagedWindows& map) {
    const ManagedWindows::Windows* windows = map.of_pid(app.pid);
    if (windows == nullptr) return;
    for (const auto& [window, element] : *windows) {
      if (window.app == app && element) out.emplace(element.get(), window.window_id);
    }
  });
  return out;
}

enum class WriteKind { PositionOnly, Restore, Parked };
enum class Verdict { Verified, Constrained, Gone, Failed };

// What a write's move left to read: a restore reads (and sizes) the window right after it.
struct AfterMove {
  std::optional<Rect> actual;
  bool read_is_last = false;  // nothing was written since `actual` was read
};

AfterMove after_move(AppCalls& ax, const pax::Element& element, const Rect& target, WriteKind kind) {
  AfterMove out;
  if (kind != WriteKind::Restore) return out;
  out.actual = ax::window_frame(ax, element);
  out.read_is_last = true;
  if (out.actual && (out.actual->width != target.width || out.actual->height != target.height)) {
    (void)ax::set_size(ax, element, target.width, target.height);
    out.read_is_last = false;
  }
  return out;
}

Verdict verdict_of(AppCalls& ax, const pax::Element& element, const Rect& target, WriteKind kind,
                   std::span<const Rect> screens, const std::expected<void, ax::AXError>& moved, AfterMove after) {
  // The read after the writes; the restore's own read already is one when nothing followed it.
  if (!after.read_is_last) after.actual = ax::window_frame(ax, element);
  const std::optional<Rect>& actual = after.actual;
  bool verified = false;
  if (actual) {
    bool x_ok = distance(actual->x, target.x) <= POSITION_SLACK;
    if (kind == WriteKind::Parked) {
      std::int64_t below = std::int64_t{actual->y} - target.y;
      verified = x_ok && below <= POSITION_SLACK;
      // Far above the corner means the system pushed it back; parked only if still off screen.
      if (verified && below < -POSITION_SLACK && geometry::shows_on(*actual, screens)) return Verdict::Constrained;
    } else {
      verified = x_ok && distance(actual->y, target.y) <= POSITION_SLACK;
    }
  }
  if (verified) return Verdict::Verified;
  if (!moved && moved.error().code == pax::INVALID_ELEMENT) return Verdict::Gone;
  return Verdict::Failed;
}

Verdict write_window(AppCalls& ax, const PhysicalWindowId& window, const pax::Element& element, const Rect& target,
                     WriteKind kind, std::span<const Rect> screens) {
  std::expected<void, ax::AXError> moved;
  AfterMove after;
  {
    pax::Element app = application_element(ax, window.app.pid);
    WindowAnimationGuard guard(ax, app, window.app);
    moved = ax::set_position(ax, element, target.x, target.y);
    after = after_move(ax, element, target, kind);
    if (guard.restores()) after.read_is_last = false;
  }
  return verdict_of(ax, element, target, kind, screens, moved, std::move(after));
}

// An application's calls for one pass of writes, its windows' animation switched off meanwhile.
struct App {
  AppCalls calls;
  pax::Element element;
  std::optional<WindowAnimationGuard> guard;
  bool writes = false;  // a window of it is among the writes
  App(pax::Accessibility& ax, const AppInstanceId& app) : calls(ax, app) {}
};

// The frames of these windows, read together, each through its application's calls: not asked
// once that application stopped answering, and asked again alone when its answer holds no batch.
std::vector<std::optional<Rect>> read_frames(pax::Accessibility& ax, std::span<AppCalls* const> calls,
                                             std::span<const pax::Element> elements) {
  std::vector<std::optional<Rect>> frames(elements.size());
  std::vector<std::size_t> asked;
  std::vector<pax::Element> batch;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    if (calls[k]->late()) continue;
    asked.push_back(k);
    batch.push_back(elements[k]);
  }
  const auto answers = ax.copy_attribute_values_of(batch, ax::frame_attributes(), 0);
  for (std::size_t n = 0; n < asked.size(); ++n) {
    const std::size_t k = asked[n];
    std::optional<std::optional<Rect>> frame;
    if (n < answers.size()) {
      if (!answers[n]) calls[k]->heard(answers[n].error());
      frame = ax::frame_in(answers[n]);
    }
    frames[k] = frame ? *frame : ax::window_frame(*calls[k], elements[k]);
  }
  return frames;
}

ApplyOutcome single_write(platform::Services& services, const PhysicalWindowId& window, const Rect& target,
                          WriteKind kind, std::span<const Rect> screens) {
  AppCalls ax(services.ax, window.app);
  if (ax.late()) return ApplyOutcome::Unavailable;
  auto cached = with_managed_window_result(
      window, [&](const pax::Element& element) { return write_window(ax, window, element, target, kind, screens); });
  if (cached) {
    if (*cached == Verdict::Verified) return ApplyOutcome::Applied;
    if (*cached == Verdict::Constrained) return ApplyOutcome::Constrained;
    evict_managed_window(window);
  }
  if (!running_application(services, window.app)) {
    evict_managed_app(window.app);
    return ApplyOutcome::Gone;
  }
  auto element = find_window(ax, window);
  if (!element)
    return element.error() == WindowAccessError::Gone ? ApplyOutcome::Gone : ApplyOutcome::Unavailable;
  switch (write_window(ax, window, *element, target, kind, screens)) {
    case Verdict::Verified:
      cache_managed_window(window, *element);
      return ApplyOutcome::Applied;
    case Verdict::Constrained:
      cache_managed_window(window, *element);
      return ApplyOutcome::Constrained;
    case Verdict::Gone:
      return ax.late() ? ApplyOutcome::Unavailable : ApplyOutcome::Gone;
    case Verdict::Failed:
      break;
  }
  return ApplyOutcome::Unavailable;
}

// The windows' moves go out in one batch before any is answered; each outcome is what
// single_write gives the window alone. A window without a cached element, or whose cached one
// did not take the write, goes the single way after the batch.
std::vector<ApplyOutcome> batch_write(platform::Services& services, std::span<const std::pair<PhysicalWindowId, Rect>> targets,
                                      WriteKind kind, std::span<const Rect> screens) {
  std::vector<ApplyOutcome> out(targets.size(), ApplyOutcome::Unavailable);
  struct Entry {
    std::size_t index;
    App* app;
    pax::Element element;
    std::expected<void, ax::AXError> moved;
    AfterMove after;
  };
  std::vector<std::unique_ptr<App>> apps;
  std::vector<Entry> entries;
  std::vector<std::size_t> single;
  for (const auto& [id, indices] : group_placements_by_app(targets)) {
    auto app = std::make_unique<App>(services.ax, id);
    if (app->calls.late()) continue;
    for (std::size_t i : indices) {
      auto cached = with_managed_window_result(targets[i].first, [](const pax::Element& e) { return e; });
      if (cached && *cached) {
        entries.push_back(Entry{i, app.get(), std::move(*cached), {}, {}});
        app->writes = true;
      } else {
        single.push_back(i);
      }
    }
    apps.push_back(std::move(app));
  }
  if (!entries.empty()) {
    for (auto& app : apps) {
      if (!app->writes) continue;
      app->element = application_element(app->calls, app->calls.app().pid);
      app->guard.emplace(app->calls, app->element, app->calls.app());
    }
    // An application that did not answer its guard's call is not asked again: one time-out.
    std::erase_if(entries, [](const Entry& e) { return e.app->calls.late(); });
    std::vector<pax::Accessibility::PositionWrite> writes;
    writes.reserve(entries.size());
    for (const Entry& e : entries) {
      const Rect& target = targets[e.index].second;
      writes.push_back({e.element, pax::Point{double(target.x), double(target.y)}});
    }
    const std::vector<pax::AXError> codes = services.ax.set_positions(writes);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      Entry& e = entries[k];
      const pax::AXError code = e.app->calls.heard(k < codes.size() ? codes[k] : pax::FAILURE);
      if (code != pax::SUCCESS) e.moved = std::unexpected(ax::AXError{code});
    }
    // The reads go together too: a restore's right after the moves (a window brought back at
    // another size is sized then), and the reads after the writes.
    auto read_entries = [&](auto&& wanted) {
      std::vector<AppCalls*> calls;
      std::vector<pax::Element> elements;
      std::vector<Entry*> read;
      for (Entry& e : entries) {
        if (!wanted(e)) continue;
        calls.push_back(&e.app->calls);
        elements.push_back(e.element);
        read.push_back(&e);
      }
      const auto frames = read_frames(services.ax, calls, elements);
      for (std::size_t n = 0; n < read.size(); ++n) read[n]->after = AfterMove{frames[n], true};
    };
    if (kind == WriteKind::Restore) {
      read_entries([](const Entry&) { return true; });
      for (Entry& e : entries) {
        const Rect& target = targets[e.index].second;
        const auto& actual = e.after.actual;
        if (actual && (actual->width != target.width || actual->height != target.height)) {
          (void)ax::set_size(e.app->calls, e.element, target.width, target.height);
          e.after.read_is_last = false;
        }
      }
    }
    for (Entry& e : entries)
      if (e.app->guard->restores()) e.after.read_is_last = false;
    for (auto& app : apps) app->guard.reset();
    read_entries([](const Entry& e) { return !e.after.read_is_last; });
    for (Entry& e : entries) {
      const auto& [window, target] = targets[e.index];
      switch (verdict_of(e.app->calls, e.element, target, kind, screens, e.moved, std::move(e.after))) {
        case Verdict::Verified:
          out[e.index] = ApplyOutcome::Applied;
          continue;
        case Verdict::Constrained:
          out[e.index] = ApplyOutcome::Constrained;
          continue;
        case Verdict::Gone:
        case Verdict::Failed:
          // An application that did not answer the batch is not asked again: one time-out.
          if (e.app->calls.late()) {
            out[e.index] = ApplyOutcome::Unavailable;
            continue;
          }
          evict_managed_window(window);
          single.push_back(e.index);
      }
    }
  }
  std::ranges::sort(single);
  for (std::size_t i : single) out[i] = single_write(services, targets[i].first, targets[i].second, kind, screens);
  return out;
}

bool raise_element(pax::Accessibility& ax, const pax::Element& element, bool focus) {
  if (focus) {
    (void)ax.set_attribute_value(element, "AXMain", pax::Value(true));
    (void)ax.set_attribute_value(element, "AXFocused", pax::Value(true));
  }
  return ax.perform_action(element, "AXRaise") == pax::SUCCESS;
}

}  // namespace

std::string_view debug_name(ApplyOutcome outcome) {
  switch (outcome) {
    case ApplyOutcome::Applied:
      return "Applied";
    case ApplyOutcome::Constrained:
      return "Constrained";
    case ApplyOutcome::Gone:
      return "Gone";
    case ApplyOutcome::Unavailable:
      return "Unavailable";
    case ApplyOutcome::Deferred:
      return "Deferred";
  }
  return "Unavailable";
}

WindowAnimationGuard::WindowAnimationGuard(pax::Accessibility& ax, const pax::Element& application)
    : ax_(ax), application_(application) {
  auto enhanced = ax::attribute<bool>(ax_, application_, "AXEnhancedUserInterface");
  if (enhanced && *enhanced) {
    (void)ax_.set_attribute_value(application_, "AXEnhancedUserInterface", pax::Value(false));
    restore_ = true;
  }
}

WindowAnimationGuard::WindowAnimationGuard(pax::Accessibility& ax, const pax::Element& application,
                                           const AppInstanceId& app)
    : ax_(ax), application_(application) {
  // Read once per pass: the guard puts back what it found, so the value holds for the pass.
  std::optional<bool> enhanced = enhanced_interface(app);
  if (!enhanced) {
    auto read = ax::attribute<bool>(ax_, application_, "AXEnhancedUserInterface");
    if (read) {
      enhanced = *read;
      note_enhanced_interface(app, *read);
    }
  }
  if (enhanced && *enhanced) {
    (void)ax_.set_attribute_value(application_, "AXEnhancedUserInterface", pax::Value(false));
    restore_ = true;
  }
}

WindowAnimationGuard::~WindowAnimationGuard() {
  if (restore_) (void)ax_.set_attribute_value(application_, "AXEnhancedUserInterface", pax::Value(true));
}

std::vector<std::pair<AppInstanceId, std::vector<std::size_t>>> group_placements_by_app(
    std::span<const std::pair<PhysicalWindowId, Rect>> targets) {
  std::vector<std::pair<AppInstanceId, std::vector<std::size_t>>> groups;
  std::unordered_map<AppInstanceId, std::size_t> index;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const AppInstanceId& app = targets[i].first.app;
    auto [it, fresh] = index.try_emplace(app, groups.size());
    if (fresh) groups.emplace_back(app, std::vector<std::size_t>{});
    groups[it->second].second.push_back(i);
  }
  return groups;
}

namespace {

// A window's write, sent and not yet read back.
struct Written {
  std::optional<Rect> before;
  bool moved = false, sized = false;
};

bool in_place(const std::optional<Rect>& frame, const Rect& target, const reconcile::Settings& settings) {
  return frame && frame->approximately_equals(target, settings.tolerance);
}

// Sends the writes; a window already in place is done at once.
std::variant<ApplyResult, Written> write_element(pax::Accessibility& ax, const PhysicalWindowId& window,
                                                 const pax::Element& element, const Rect& target,
                                                 const reconcile::Settings& settings) {
  auto before = ax::window_frame(ax, element);
  if (in_place(before, target, settings)) return ApplyResult{window, target, before, ApplyOutcome::Applied};
  (void)ax::set_size(ax, element, target.width, target.height);
  const bool moved = ax::set_position(ax, element, target.x, target.y).has_value();
  const bool sized = ax::set_size(ax, element, target.width, target.height).has_value();
  return Written{before, moved, sized};
}

// What the frame read after the writes (`after`) says of them.
ApplyResult read_back(pax::Accessibility& ax, const PhysicalWindowId& window, const pax::Element& element,
                      const Rect& target, const reconcile::Settings& settings, const Written& written,
                      std::optional<Rect> after) {
  const std::int32_t tolerance = settings.tolerance;
  if (!written.moved || !written.sized) {
    bool placed = after && after->approximately_equals(target, tolerance);
    return ApplyResult{window, target, after, placed ? ApplyOutcome::Applied : ApplyOutcome::Unavailable};
  }
  if (written.before && after) {
    // Coming from another display the size is limited by the old one; once moved it can grow.
    bool was_outside = !settings.frame.contains_center(*written.before);
    bool short_of_target = std::int64_t{after->height} + tolerance < target.height ||
                           std::int64_t{after->width} + tolerance < target.width;
    if (was_outside && position_within(*after, target, tolerance) && short_of_target) {
      (void)ax::set_size(ax, element, target.width, target.height);
      after = ax::window_frame(ax, element);
    }
  }
  if (!after) return ApplyResult{window, target, std::nullopt, ApplyOutcome::Unavailable};
  bool placed = after->approximately_equals(target, tolerance);
  return ApplyResult{window, target, after, placed ? ApplyOutcome::Applied : ApplyOutcome::Constrained};
}

// A window found in its application's list, written with every other application's.
struct Found {
  std::size_t i;  // its target
  App* app;
  pax::Element element;
};

// Every window's frame is read, then every write sent, then every frame read back, each in one
// go where the port can: many applications' windows cost what one application's do. A window
// of an application that stopped answering is not asked again.
void place_found(pax::Accessibility& ax, std::span<const Found> found,
                 std::span<const std::pair<PhysicalWindowId, Rect>> targets, const reconcile::Settings& settings,
                 std::vector<std::optional<ApplyResult>>& slots) {
  auto frames_of = [&](std::span<const std::size_t> which) {
    std::vector<AppCalls*> calls;
    std::vector<pax::Element> elements;
    for (std::size_t k : which) {
      calls.push_back(&found[k].app->calls);
      elements.push_back(found[k].element);
    }
    return read_frames(ax, calls, elements);
  };
  std::vector<std::size_t> all(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) all[k] = k;
  const auto before = frames_of(all);
  std::vector<std::size_t> writing;
  std::vector<Written> written;
  std::vector<pax::Accessibility::FrameWrite> writes;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Found& f = found[k];
    const auto& [window, target] = targets[f.i];
    if (in_place(before[k], target, settings)) {
      slots[f.i] = ApplyResult{window, target, before[k], ApplyOutcome::Applied};
    } else if (f.app->calls.late()) {
      slots[f.i] = ApplyResult{window, target, std::nullopt, ApplyOutcome::Unavailable};
    } else {
      writing.push_back(k);
      written.push_back(Written{before[k]});
      writes.push_back({f.element, pax::Point{double(target.x), double(target.y)},
                        pax::Size{double(target.width), double(target.height)}});
    }
  }
  const auto answers = ax.set_frames(writes);
  for (std::size_t n = 0; n < writing.size(); ++n) {
    AppCalls& calls = found[writing[n]].app->calls;
    const auto answer = n < answers.size() ? answers[n] : pax::Accessibility::FrameAnswer{pax::FAILURE, pax::FAILURE};
    written[n].moved = calls.heard(answer.moved) == pax::SUCCESS;
    written[n].sized = calls.heard(answer.sized) == pax::SUCCESS;
  }
  // A window written is read back, whatever became of the others.
  const auto after = frames_of(writing);
  for (std::size_t n = 0; n < writing.size(); ++n) {
    const Found& f = found[writing[n]];
    slots[f.i] = read_back(f.app->calls, targets[f.i].first, f.element, targets[f.i].second, settings, written[n],
                           after[n]);
  }
}

}  // namespace

ApplyResult apply_element(pax::Accessibility& ax, const PhysicalWindowId& window, const pax::Element& element,
                          const Rect& target, const reconcile::Settings& settings) {
  auto written = write_element(ax, window, element, target, settings);
  if (auto* done = std::get_if<ApplyResult>(&written)) return std::move(*done);
  const auto& sent = std::get<Written>(written);
  return read_back(ax, window, element, target, settings, sent, ax::window_frame(ax, element));
}

std::vector<ApplyResult> apply_managed(platform::Services& services, std::span<const reconcile::Placement> placements,
                                       const reconcile::Settings& settings,
                                       const std::optional<PhysicalWindowId>& dragged, const CancelTest& cancelled) {
  pax::Accessibility& ax = services.ax;
  std::vector<std::pair<PhysicalWindowId, Rect>> targets;
  for (const auto& placement : placements) {
    if (cancelled()) break;
    if (placement.window) targets.emplace_back(*placement.window, placement.frame);
  }
  std::vector<ApplyResult> out;
  if (targets.empty()) return out;

  bool button_down =
      services.input.button_state(platform::cg::EventSourceState::HidSystem, platform::cg::MouseButton::Left);
  if (!dragged && button_down) {
    for (const auto& [window, target] : targets)
      out.push_back(ApplyResult{window, target, std::nullopt, ApplyOutcome::Deferred});
    return out;
  }

  std::vector<std::optional<ApplyResult>> slots(targets.size());
  auto collect = [&] {
    for (auto& slot : slots)
      if (slot) out.push_back(std::move(*slot));
    return std::move(out);
  };
  auto fill = [&](std::size_t i, ApplyOutcome outcome) {
    slots[i] = ApplyResult{targets[i].first, targets[i].second, std::nullopt, outcome};
    if (outcome == ApplyOutcome::Gone) evict_managed_window(targets[i].first);
  };

  std::vector<std::unique_ptr<App>> apps;
  std::vector<Found> found;

  bool stopped = false;  // cancelled: the windows found so far are still written
  for (const auto& [app, indices] : group_placements_by_app(targets)) {
    if (stopped || cancelled()) break;
    if (!running_application(services, app)) {
      for (std::size_t i : indices) fill(i, ApplyOutcome::Gone);
      continue;
    }
    App& a = *apps.emplace_back(std::make_unique<App>(ax, app));
    AppCalls& calls = a.calls;
    if (calls.late()) {
      for (std::size_t i : indices) fill(i, ApplyOutcome::Unavailable);
      continue;
    }
    a.element = application_element(calls, app.pid);
    auto windows = ax::attribute<pax::Array>(calls, a.element, "AXWindows");
    if (!windows) {
      ApplyOutcome outcome =
          windows.error().code == pax::INVALID_ELEMENT ? ApplyOutcome::Gone : ApplyOutcome::Unavailable;
      for (std::size_t i : indices) fill(i, outcome);
      continue;
    }
    a.guard.emplace(calls, a.element, app);

    std::unordered_map<std::uint32_t, std::vector<std::size_t>> wanted;
    for (std::size_t i : indices) wanted[targets[i].first.window_id].push_back(i);
    const auto known = known_numbers(app);

    bool unidentified_standard = false;
    for (const auto& item : *windows) {
      if (stopped || wanted.empty() || calls.late()) break;
      auto element = ax::value_as<pax::Element>(item);
      if (!element) continue;
      calls.set_messaging_timeout(*element, TIMEOUT);
      std::optional<std::uint32_t> number;
      if (auto at = known.find(element->get()); at != known.end()) {
        number = at->second;
      } else {
        number = window_number(calls, *element);
      }
      if (!number) {
        if (!ax::is_non_standard_window_element(calls, *element)) unidentified_standard = true;
        continue;
      }
      auto entry = wanted.find(*number);
      if (entry == wanted.end()) continue;
      std::vector<std::size_t> matched = std::move(entry->second);
      wanted.erase(entry);
      for (std::size_t i : matched) {
        if (cancelled()) {
          stopped = true;
          break;
        }
        const auto& [window, target] = targets[i];
        cache_managed_window(window, *element);
        if (dragged && window == *dragged) {
          slots[i] = ApplyResult{window, target, ax::window_frame(calls, *element), ApplyOutcome::Deferred};
          continue;
        }
        found.push_back({i, &a, *element});
      }
    }
    if (stopped) break;
    // A standard window without a number may be the one we want, so it is not reported gone;
    // nor is one of an application that stopped answering.
    for (const auto& [number, rest] : wanted) {
      for (std::size_t i : rest) {
        fill(i, unidentified_standard || calls.late() ? ApplyOutcome::Unavailable : ApplyOutcome::Gone);
      }
    }
  }
  place_found(ax, found, targets, settings, slots);
  return collect();
}

ApplyOutcome set_position_only(platform::Services& services, const PhysicalWindowId& window, const Rect& frame) {
  return single_write(services, window, frame, WriteKind::PositionOnly, {});
}

ApplyOutcome set_restore_frame(platform::Services& services, const PhysicalWindowId& window, const Rect& frame) {
  return single_write(services, window, frame, WriteKind::Restore, {});
}

ApplyOutcome set_parked_position(platform::Services& services, const PhysicalWindowId& window, const Rect& frame,
                                 std::span<const Rect> screens) {
  return single_write(services, window, frame, WriteKind::Parked, screens);
}

std::vector<ApplyOutcome> set_restore_frames(platform::Services& services,
                                             std::span<const std::pair<PhysicalWindowId, Rect>> targets) {
  return batch_write(services, targets, WriteKind::Restore, {});
}

std::vector<ApplyOutcome> set_parked_positions(platform::Services& services,
                                               std::span<const std::pair<PhysicalWindowId, Rect>> targets,
                                               std::span<const Rect> screens) {
  return batch_write(services, targets, WriteKind::Parked, screens);
}

std::expected<Rect, WindowAccessError> frame(platform::Services& services, const PhysicalWindowId& window) {
  AppCalls ax(services.ax, window.app);
  if (ax.late()) return std::unexpected(WindowAccessError::Unavailable);
  auto cached =
      with_managed_window_result(window, [&](const pax::Element& element) { return ax::window_frame(ax, element); });
  if (cached) {
    if (*cached) return **cached;
    evict_managed_window(window);
  }
  if (!running_application(services, window.app)) {
    evict_managed_app(window.app);
    return std::unexpected(WindowAccessError::Gone);
  }
  auto element = find_window(ax, window);
  if (!element) return std::unexpected(element.error());
  auto read = ax::window_frame(ax, *element);
  if (!read) return std::unexpected(WindowAccessError::Unavailable);
  cache_managed_window(window, *element);
  return *read;
}

bool raise_window_with_focus(platform::Services& services, const PhysicalWindowId& window, bool focus) {
  AppCalls ax(services.ax, window.app);
  if (ax.late()) return false;
  auto cached =
      with_managed_window_result(window, [&](const pax::Element& element) { return raise_element(ax, element, focus); });
  if (cached) {
    if (*cached) return true;
    evict_managed_window(window);
  }
  if (!running_application(services, window.app)) {
    evict_managed_app(window.app);
    return false;
  }
  auto element = find_window(ax, window);
  if (!element || !raise_element(ax, *element, focus)) return false;
  cache_managed_window(window, *element);
  return true;
}

bool focus_window_once(platform::Services& services, const PhysicalWindowId& window) {
  bool raised = raise_window_with_focus(services, window, true);
  AppCalls ax(services.ax, window.app);
  pax::Element app = application_element(ax, window.app.pid);
  bool frontmost = ax.set_attribute_value(app, "AXFrontmost", pax::Value(true)) == pax::SUCCESS;
  bool activated = false;
  if (running_application(services, window.app)) activated = services.apps.activate(window.app.pid);
  return raised && (frontmost || activated);
}

bool cached_window_is_minimized(pax::Accessibility& inner, const PhysicalWindowId& window) {
  AppCalls ax(inner, window.app);
  if (ax.late()) return false;
  auto minimized = with_managed_window_result(window, [&](const pax::Element& element) {
    ax.set_messaging_timeout(element, QUICK_TIMEOUT);
    bool value = ax::attribute<bool>(ax, element, "AXMinimized").value_or(false);
    ax.set_messaging_timeout(element, TIMEOUT);
    return value;
  });
  return minimized.value_or(false);
}

std::optional<RuleProbe> window_rule_probe(platform::Services& services, const PhysicalWindowId& window) {
  auto app = running_application(services, window.app);
  if (!app || !app->bundle_id) return std::nullopt;
  AppCalls ax(services.ax, window.app);
  RuleProbe probe{*app->bundle_id, nullptr, false};
  if (ax.late()) return probe;

  // Some(title or none) for a read that worked, none for a failed one.
  using Read = std::optional<std::optional<std::string>>;
  auto read_title = [&](const pax::Element& element) -> Read {
    auto title = ax::attribute<std::string>(ax, element, "AXTitle");
    if (title) return std::optional<std::string>(std::move(*title));
    if (title.error() == ax::NO_VALUE || title.error() == ax::ATTRIBUTE_UNSUPPORTED)
      return std::optional<std::string>();
    return std::nullopt;
  };
  auto take = [&](std::optional<std::string> title) {
    probe.title_read = true;
    if (title) probe.title = observation::share_text(std::move(*title));
    return probe;
  };

  auto cached = with_managed_window_result(window, read_title);
  if (cached) {
    if (*cached) return take(std::move(**cached));
    evict_managed_window(window);
  }
  if (!running_application(services, window.app)) {
    evict_managed_app(window.app);
    return probe;
  }
  auto element = find_window(ax, window);
  if (!element) return probe;
  Read fresh = read_title(*element);
  if (!fresh) return probe;
  cache_managed_window(window, *element);
  return take(std::move(*fresh));
}

}  // namespace velloran::macos::apply
