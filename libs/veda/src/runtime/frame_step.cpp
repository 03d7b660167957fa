// One frame of a surface: the split of the host's interval at wake deadlines, and the step
// that advances the clocks, runs the app's code in transactions, commits and moves motion.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/el/scene_clock.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/export.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/runtime/interaction/watchdog.hpp>

#include <veda/el/tx.hpp>
#include <veda/runtime/selection/edge_steps.hpp>
#include <veda/el/open_url/link.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_media/recorder.hpp>
#include <veda_media/video/shared.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <utility>

namespace veda {
thread_local SceneClock SCENE_CLOCK{};
}

namespace veda::runtime {
namespace {

namespace act = input::action;
using Why = commit::why::CommitWhy;
using Resting = motion::timer_wake::RestingWake::State;

// No piece of a split frame is shorter than this (not exactly 1/60 s).
constexpr double MIN_PIECE = 0.016667;

// The earlier of the first wake deadline and the motion wake's wall time.
std::optional<double> fs_next_split(const RuntimeCore& core) {
  std::optional<double> at;
  if (!core.frame.wakes.empty()) at = core.frame.wakes.front();
  if (core.motion.motion_wake) {
    const double t = core.motion.motion_wake->first;
    at = at ? std::min(*at, t) : t;
  }
  return at;
}

bool fs_is_hover_change(const act::Queued& q) { return std::holds_alternative<act::HoverChange>(q.action.v); }

// Kinds that move focus or act on the focused element: focus requests are latched first.
bool fs_latches_focus(const act::Action& a) {
  const std::uint8_t kind = a.tag();
  if (kind == 27) return std::get<act::Key>(a.v).repeat;
  return kind == 26 || kind == 28 || (kind >= 31 && kind <= 33);
}

// Kinds whose handling may move content.
bool fs_moves_content(std::uint8_t kind) { return kind == 1 || (kind >= 11 && kind <= 14) || kind == 27; }

double fs_seconds(const el::tx::Duration& d) {
  return static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1e9;
}

}  // namespace

bool RuntimeCore::needs_commit() const {
  const el::Tx& p = frame.pending;
  return commit.rebuild || !p.reveals.empty() || !p.pages.empty() || !p.scrolls.empty() ||
         !p.ends.empty() || p.select_request.has_value();
}

bool RuntimeCore::stale() const {
  return needs_commit() || commit.relayout || !frame.actions.empty() || paint.stale;
}

bool RuntimeCore::frame_split(driver::AppDriver& driver, double advance, double interval) {
  if (started) return frame_step(driver, advance + interval, advance, interval);
  auto next = fs_next_split(*this);
  if (!next) return frame_step(driver, advance + interval, advance, interval);
  const double end = clock + advance + interval;
  if (!(end > std::max(*next, clock + MIN_PIECE))) return frame_step(driver, advance + interval, advance, interval);

  // Input queued before the frame waits for the last piece, after all timed work; hover
  // changes go first so the pieces see where the pointer is.
  std::vector<act::Queued> hovers, held;
  for (auto& q : frame.actions.take()) (fs_is_hover_change(q) ? hovers : held).push_back(std::move(q));
  frame.actions.prepend(std::move(hovers));

  double budget = advance;
  while (next) {
    const double piece = std::max(*next, clock + MIN_PIECE) - clock;
    if (!(end > clock + piece)) break;
    const double a = std::min(piece, budget);
    frame_step(driver, piece, a, piece - a);
    budget -= a;
    next = fs_next_split(*this);
  }
  auto queued = frame.actions.take();
  queued.insert(queued.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
  frame.actions.prepend(std::move(queued));
  const double rest = std::max(end - clock, 0.0);
  const double a = std::min(rest, budget);
  return frame_step(driver, rest, a, rest - a);
}

bool RuntimeCore::frame_step(driver::AppDriver& driver, double span, double advance, double interval) {
  // 1. Handlers of this step see no override unless their action brought one.
  const with_scene_clock scene_clock_scope(SceneClock{});

  // 2. Telemetry: a frame begins, which may close the interaction in progress.
  const bool telemetry_on = tooling::interaction::gate::on();
  if (telemetry_on) {
    if (auto finished = telemetry().frame_begins(!frame.actions.empty(), telemetry_now()))
      interaction_finished(std::move(*finished));
    tooling::interaction::watchdog::arm();
  }

  // 3. Live values.
  const auto take_live = [&] {
    return frame.live.state != motion::live_latch::HIDDEN && frame.live.wake && (frame.live.wake->take() & 1) != 0;
  };
  bool live_taken = take_live();

  // 5. The working transaction.
  el::Tx working = std::exchange(frame.pending, el::Tx{});
  snap = false;
  const std::uint64_t layouts_before = text ? text->layouts_made : 0;
  motion.held.clear();

  // 6.-7. Clocks; a checked loop frame pins the instant this one is built for.
  const auto pinned = std::exchange(paint.keep.cycles.pinned_wall, std::nullopt);
  if (started) {
    clock = pinned.value_or(now_clock());
  } else {
    clock = pinned.value_or(clock + span);
    // Headless media follows the manual clock.
    veda_media::video::headless_frame(clock);
    veda_media::recorder::headless_frame(clock);
    live_taken |= take_live();
  }

  // 8.-10. Motion clock.
  catch_up_motion_wake(advance, interval);
  const double k = time_scale;
  if (advance > 0) {
    const double d = advance * k;
    motion_clock += d;
    scene.set_time(motion_clock);
    motion.early_time += static_cast<float>(d);
    step_growth(static_cast<float>(d));
    step_scroll_by(static_cast<float>(d), true);
  }
  motion.catch_loops_up(scene, motion_clock, clock, time_scale);

  // 11.-12. Poll gate and the deadlines this step reached.
  const bool due = !frame.wakes.empty() && frame.wakes.front() <= clock;
  const bool poll_runs = frame.resting_wake.state != Resting::Armed || due;
  frame.resting_wake = {poll_runs ? Resting::Idle : Resting::Skipped, 0};
  frame.drop_wakes_until(clock);

  // 13. Timed input: due hover delays, then a press repeat under a still pointer.
  fire_hover_delays(clock + 0.000001);
  if (auto due = pointer.take_due_press_repeat(clock))
    if (const auto* held = pointer.press.held(); held && held->path == *due) queue_press_repeat(*held);
  // The autoscroll tick and a touch held long enough to be a long press.
  autoscroll_due();
  touch_due();

  // 14. Spelling: the pause rule's one wake, and a repaint once the word being typed may show
  // its underline.
  const auto [spell_wake, spell_settled] = zovu_rozur::pause::tick(text_input.spell_pause, clock);
  if (spell_wake) frame.add_wake(*spell_wake);
  if (spell_settled) commit.rebuild = true;

  Why why;
  bool state_changed = changed || frame.commit_pending;
  const auto picks = [&] { run_pick_reads(driver, driver.states(), working); };
  const auto latch = [&] {
    picks();
    latch_after_picks(driver, driver.states(), working);
  };
  const auto capture_flights_now = [&](el::Tx& tx) {
    if (text) motion.capture_flights(tree.nodes, paint, *text, tx, scale, viewport, motion_clock);
  };
  const auto commit_now = [&](Why reasons, const el::Tx& tx) {
    commit.why_seen.bits = static_cast<std::uint16_t>(commit.why_seen.bits | reasons.bits);
    commit.why = reasons;
    // Focus requests the step gathered resolve against the tree this commit builds.
    if (&tx == &working) latch_focus(working);
    capture_keeps(&tx == &working ? std::exchange(working.keeps, {}) : std::vector<std::string>{});
    commit_tree(driver, tx);
    apply_keeps(driver);
    commit.why = {};
    changed = false;
    frame_requested = false;
    frame.commit_pending = false;
  };

  // 15. App poll.
  if (poll_runs) {
    if (driver.has_poll()) {
      el::Tx tx = transaction(driver);
      if (driver.poll(tx, clock)) {
        why |= Why::POLL;
        state_changed = true;
      }
      input::action::merge(working, tx);
    }
    if (auto* stage = driver.playground(); stage && stage->polls()) {
      el::Tx tx = transaction(driver);
      if (poll_playground(driver, tx, clock)) {
        why |= Why::POLL;
        state_changed = true;
      }
      input::action::merge(working, tx);
    }
    latch();
  }

  // 16. A window-focus action needs a tree to find.
  if (commit.commits == 0 &&
      std::any_of(frame.actions.items().begin(), frame.actions.items().end(),
                  [](const act::Queued& q) { return std::holds_alternative<act::WindowFocus>(q.action.v); })) {
    commit_now(why, el::Tx{});
  }

  // 18. Finished drag-outs end their drags ahead of the queue.
  if (!finished_drag_outs.empty())
    frame.actions.prepend(act::order_drag_ends(frame.actions.take(), std::exchange(finished_drag_outs, {}),
                                               drag_outs_in_flight));

  // A primary press tells an open playground which region it landed in.
  if (const auto x = std::exchange(playground_press, std::nullopt))
    if (auto* stage = driver.playground(); stage && stage->is_open()) give_region(driver, stage->region_at(*x, viewport[0]));

  // 20. Actions, in order; those they queue wait for the next step.
  bool action_changed = false, content_moved = false;
  Why pending_reasons = why;
  // 19. In a frame that rebuilds, file actions wait for the rebuilt tree.
  std::vector<act::Queued> taken = pointer.hold_files(frame.actions.take(), state_changed || needs_commit());
  for (act::Queued& item : taken) {
    const bool focus_first = fs_latches_focus(item.action);
    if (focus_first) latch_focus(working);
    if (commit_between_actions && (pending_reasons.bits != 0 || focus_first) && item.action.path() != nullptr) {
      latch();
      capture_flights_now(working);
      Why reasons = pending_reasons;
      if (focus_first) reasons |= Why::ROUTE;
      if (commit.rebuild) reasons |= Why::DIRTY;
      commit_now(reasons, working);
      pending_reasons = {};
    }
    if (run_action(driver, item, working)) {
      const std::uint16_t bit = item.counts_as_input ? Why::INPUT : Why::DIRTY;
      why |= bit;
      pending_reasons |= bit;
      action_changed = true;
      if (fs_moves_content(item.action.tag())) {
        content_moved = true;
        why |= Why::LAYOUT;
      }
    }
    picks();
  }
  latch();
  pointer_follow_up = false;

  // 24. Wake delays become deadlines under the one rule for delays.
  for (const auto& delay : working.wakes) frame.schedule_delay(fs_seconds(delay), clock);
  working.wakes.clear();

  // 25. Flights leave from where the old tree shows them.
  capture_flights_now(working);

  // Focus requests of the step's transactions are latched now; a latched one asks for the
  // commit that resolves it.
  latch_focus(working);

  // 26.-27. Layout reads and the commit decision.
  bool read_moved = false;
  if (!commit.layout_seen.reads.empty() && !commit.settle)
    read_moved = layout_moved(std::nullopt, nullptr, nullptr, false);
  bool commit_due = false;
  const bool settling = commit.settle;
  const bool new_window = !commit.virtual_lists.empty() && virtual_window_changed();
  if (commit.rebuild || commit.relayout || commit.settle || action_changed || state_changed || new_window)
    commit_due = true;
  else
    commit_due = read_moved || content_moved;
  if (commit_due) {
    Why reasons = why;
    if (commit.rebuild) reasons |= Why::DIRTY;
    if (commit.relayout) reasons |= Why::RELAYOUT;
    if (read_moved) reasons |= Why::READ;
    if (content_moved) reasons |= Why::LAYOUT;
    if (settling) reasons |= Why::SETTLE;
    if (new_window) reasons |= Why::VIRTUAL;
    if (settling) snap = true;
    commit.kept = !(commit.rebuild || settling || state_changed || action_changed || content_moved ||
                    commit.commits == 0);
    commit_now(reasons, working);
  }
  // 23. Held file actions go back in front, for a further step at once.
  if (!pointer.file_drag.held.empty()) {
    pointer.file_drag.release = true;
    frame.actions.prepend(std::exchange(pointer.file_drag.held, {}));
  }
  // Scroll requests are served against the tree the frame ends with.
  // A caret that moved in this frame is kept in view.
  finish_scroll_requests(working, caret_moved(), &driver);
  // Select requests of the step's handlers, then the reports due to selection listeners.
  const States app_states = driver.states_ref();
  if (working.select_request)
    apply_select_request(*std::exchange(working.select_request, std::nullopt), &app_states);
  selection::selectable::edge_scroll::edge_frame(*this);
  for (auto& change : selection_changes(&app_states)) frame.actions.push(std::move(change));
  // 28. A scroll that landed outside the mounted rows mounts them within this frame.
  if (!commit.virtual_lists.empty() && virtual_window_changed()) commit_virtual_scroll(driver, el::Tx{});

  // 29. Interaction looks follow the committed tree.
  update_interaction(2);

  // 30. Live latch.
  bool live_now = live_taken;
  if (!live_now) {
    const auto fired = [&] { return frame.live.wake && (frame.live.wake->flags.load() & 1) != 0; };
    switch (frame.live.state) {
      case motion::live_latch::HIDDEN:
        break;
      case motion::live_latch::IDLE:
        live_now = fired();
        break;
      case motion::live_latch::BUSY:
        live_now = true;
        break;
      default:
        live_now = frame.live.held != 0 || fired();
    }
  }
  const bool live_running = frame.latch_live(tree.nodes, scene, text.get(), live_now, scale, clock);
  if (working.trace_calls)
    for (const auto& event : working.trace_calls->events) trace_event_dyn(event_log::TextEvent(event));

  // 31. Motion step; the first frame after showing samples no time.
  double sampled = interval;
  if (host.first_frame == 1) {
    sampled = 0;
    host.first_frame = 2;
  }
  const bool motion_on = step_motion(driver, snap, sampled);
  // Motion that rests until a time leaves its wake for the split and the catch-up.
  if (auto wake = std::exchange(next_wake, std::nullopt); wake && !motion_on && wake->first > clock)
    motion.motion_wake = *wake;

  const std::uint64_t layouts_made = text ? text->layouts_made - layouts_before : 0;
  report_visible_rows();

  // 32. Virtual-list fill.
  const bool filling = !commit.virtual_lists.empty() && step_fill();

  // 33. What keeps the surface stepping.
  if (time_scale <= 0) motion.loop_reasons = 0;
  animating = filling || ((live_running || motion_on) && time_scale > 0);

  // 34. Telemetry: the frame is built.
  if (telemetry_on) {
    std::optional<tooling::interaction::Stacks> stacks;
    if (tooling::interaction::watchdog::watched()) stacks = tooling::interaction::watchdog::disarm();
    if (auto slow = telemetry().built(static_cast<std::uint32_t>(layouts_made), tree.nodes.size(), telemetry_now(),
                                      std::move(stacks)))
      (void)tooling::interaction::exporter::send(tooling::interaction::exporter::Message{std::move(*slow)});
  }

  // 35. Links go to the host.
  host.open_urls(std::exchange(working.links, {}));
  return animating || pointer.file_drag.release;
}

bool RuntimeCore::covered_wake(driver::AppDriver& driver) {
  if (frame.actions.empty() && finished_drag_outs.empty()) return poll_hidden(driver);
  const std::uint64_t before = commit.commits;
  frame_split(driver, 0, 0);
  if (pointer_follow_up || pointer.file_drag.release) frame_split(driver, 0, 0);
  const bool moved = commit.commits != before;
  // Assistive tools read the tree of a covered window too: keep it current for them.
  if (a11y_active && needs_commit()) frame_split(driver, 0, 0);
  return moved;
}

}  // namespace veda::runtime
