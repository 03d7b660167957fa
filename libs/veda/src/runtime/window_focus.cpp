#include <veda/runtime/core.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>
#include <dovu_diradi/props.hpp>
#include <dovu_diradi/store.hpp>

#include <algorithm>
#include <utility>

namespace veda::runtime {
namespace {

namespace act = input::action;

bool text_input_focused(const RuntimeCore& core) {
  const auto& focus = core.keyboard.focus.focus;
  if (!focus.focused || !focus.path) return false;
  const auto i = core.tree.index_of_path(*focus.path);
  return i && core.tree.nodes[*i].input;
}

bool selection_shown(const RuntimeCore& core) {
  return std::any_of(core.selected_ranges.begin(), core.selected_ranges.end(),
                     [](const layout_read::SelectionRange& r) { return r.start != r.end; });
}

// The wheel gesture starts over: continued while a wheel action still waits, else fresh.
void restart_wheel_lock(RuntimeCore& core) {
  const bool queued = std::any_of(core.frame.actions.items().begin(), core.frame.actions.items().end(),
                                  [](const act::Queued& q) { return std::holds_alternative<act::Wheel>(q.action.v); });
  auto& lock = core.scroll.wheel_lock;
  lock.target = scroll::wheel::WheelLock::Nothing{};
  lock.state = 0;
  lock.stamp = queued ? 1 : 0;
}

}  // namespace

void RuntimeCore::window_focus(driver::AppDriver& app, bool gained) {
  const std::uint8_t before = key_status;
  bool repaint_steps = before != 2;
  if (gained) {
    focus_lost = false;
    if (before == 1) return;
    if (before == 0) pointer_inactive = false;
  } else if (before == 0) {
    repaint_steps = false;
  }
  const bool reach_focus_steps = gained || before != 0;

  if (reach_focus_steps) {
    if (repaint_steps) {
      // The caret and the selection change their look with key status.
      if (text_input_focused(*this) || selection_shown(*this)) commit.rebuild = true;
      if (gained && before == 0 && keyboard.focus.activation_repaint) {
        keyboard.focus.activation_repaint = false;
        commit.rebuild = true;
      }
    }

    key_status = gained ? 1 : 0;
    active_appearance = gained;
    ime_reset_requested = true;
    if (app.has_on_focus()) {
      el::Tx tx;
      tx.now = now_clock();
      const auto& f = keyboard.focus.focus;
      if (f.focused) tx.focused = f.path;
      app.on_focus(gained);
      run_pick_reads(app, app.states(), tx);
      latch_after_picks(app, app.states(), tx);
      input::action::merge(frame, tx);
      commit.rebuild = true;
    }

    if (!gained) cancel_pointer();

    // The app root hears the change only once a tree is installed and none is on its way.
    if (commit.commits != 0 && !commit.rebuild && !commit.relayout && tree.app_root < tree.nodes.size()) {
      const Node& root = tree.nodes[tree.app_root];
      if (root.handlers && root.handlers->on_window_focus)
        frame.actions.push(act::Action{act::WindowFocus{gained}});
    }
    if (gained) return;

    // A composition left open is committed, not lost.
    frame.actions.push(act::Action{act::ImeCommit{}});
    frame.actions.push(act::Action{act::Physical{std::nullopt, std::nullopt,
                                                 ::veda::input::PhysicalInput{::veda::input::physical_input::FocusLost{}}}});
    if (!std::exchange(focus_lost, true)) {
      keyboard_options.held_modifiers = 0;
      keyboard.type_select = {};
    }
    // Shown elements hear their exit; the tooltip goes.
    end_hover_delays();
    dismiss_help();
    pointer_inactive = true;
  }

  restart_wheel_lock(*this);
}

std::optional<input::capture::DragOutRequest> RuntimeCore::take_drag_out() {
  auto request = std::exchange(pointer.drag_out, std::nullopt);
  if (!request) return request;
  const float z = host.content_zoom;
  for (float& v : request->rect) v *= z;
  for (float& v : request->clip) v *= z;
  for (float& v : request->pointer) v *= z;
  if (request->item.image && request->item.image->placement.kind == drag_out::DragImagePlacement::Kind::At) {
    request->item.image->placement.x *= z;
    request->item.image->placement.y *= z;
  }
  return request;
}

std::optional<bool> RuntimeCore::backdrop_dark() const {
  if (no_backdrop || tree.app_root >= tree.nodes.size()) return std::nullopt;
  const Node& root = tree.nodes[tree.app_root];
  zevo_zovi::Color c = root.visual.background;
  const auto& store = scene.store();
  if (const auto slot = store.find(root.id, dovu_diradi::scene::prop::FILL); slot && store.is_active(*slot))
    if (auto animated = scene.get_color(root.id, dovu_diradi::scene::prop::FILL)) c = *animated;
  if (!(c.a > 0.5f)) return std::nullopt;
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b < 0.25f;
}

std::vector<latch::TouchedTrack> RuntimeCore::touched_tracks() const {
  std::vector<latch::TouchedTrack> out;
  for (const auto& t : scene.store().touched_tracks()) {
    const auto i = tree.index.get(t.node);
    if (!i || *i >= tree.nodes.size()) continue;
    out.push_back({tree.nodes[*i].path, dovu_diradi::props::prop_name(t.prop), t.running});
  }
  for (const auto& [id, track] : motion.grow_tracks) {
    (void)track;
    const auto i = tree.index.get(id);
    if (!i || *i >= tree.nodes.size()) continue;
    out.push_back({tree.nodes[*i].path, "mask", true});
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace veda::runtime
