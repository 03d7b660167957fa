// Overlay input: the effective input mode, pointer moves and primary edges into the runtime
// through the panel's hold, and the cursor while the overlay owns the pointer.
#include <veda/host/drag_out/session.hpp>
#include <veda/host/drag_out/snapshot.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/overlay/core.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/platform/macos/panel.hpp>

#include <platform/ui/panel.hpp>
#include <veda/runtime/frame/present_worker.hpp>

namespace veda::overlay {

namespace {

bool overlay_idle(const runtime::RuntimeCore& core) { return core.pointer.press.held() == nullptr; }

platform::macos::pointer::Input to_pointer_input(options::Input i) {
  return static_cast<platform::macos::pointer::Input>(static_cast<std::uint8_t>(i));
}

}  // namespace

options::Input OverlayCore::effective_input() const {
  if (input != options::Input::Legacy) return input;
  return accept_all ? options::Input::All : options::Input::None;
}

void OverlayCore::apply_input(app::OverlayApp& app) {
  if (!pending_input || !overlay_idle(app.rt())) return;
  if (!panel) {
    input = *std::exchange(pending_input, std::nullopt);
    return;
  }
  if (!platform::macos::hold::idle(panel->pointer()->hold())) return;
  input = *std::exchange(pending_input, std::nullopt);
  const auto mode = effective_input();
  panel->pointer()->input = to_pointer_input(mode);
  panel->refresh_monitors(now());
  if (mode == options::Input::Regions || mode == options::Input::All) panel->observe_pointer(now(), true);
  if (surface.live()) panel->set_regions(app.rt().hit.input_regions, now());
}

void OverlayCore::cursor_moved(app::OverlayApp& app, float x, float y) {
  needs_frame = app.observe_pointer(x, y) || needs_frame;
  begin_drag_out(app);
}

void OverlayCore::native_moved(app::OverlayApp& app, float x, float y) {
  auto& p = *panel->pointer();
  (void)p.step(platform::macos::hold::Moved{});
  if (auto lost = std::exchange(p.release_lost, std::nullopt); lost && !overlay_idle(app.rt())) {
    app.pointer_release_lost((*lost)[0], (*lost)[1]);
    needs_frame = true;
  }
  needs_frame = app.observe_pointer(x, y) || needs_frame;
  begin_drag_out(app);
}

void OverlayCore::native_left(app::OverlayApp& app, bool pressed) {
  auto& p = *panel->pointer();
  const auto at = p.step(platform::macos::hold::Native{pressed});
  if (pressed) {
    bool queue_empty = false;
    if (const auto* idle = std::get_if<platform::macos::hold::Idle>(&p.hold())) queue_empty = idle->ups.empty();
    else if (const auto* pr = std::get_if<platform::macos::hold::Pressed>(&p.hold())) queue_empty = pr->clicks.empty();
    p.press_pending = at && queue_empty ? 1 : 0;
  }
  auto lost = std::exchange(p.release_lost, std::nullopt);
  std::optional<std::array<float, 2>> report;
  if (at) report = std::array<float, 2>{(*at)[0], (*at)[1]};
  std::optional<std::array<float, 2>> lost_at;
  if (lost) lost_at = std::array<float, 2>{(*lost)[0], (*lost)[1]};
  left_edge(app, pressed, lost_at, report);
}

void OverlayCore::left_edge(app::OverlayApp& app, bool pressed, std::optional<std::array<float, 2>> lost,
                            std::optional<std::array<float, 2>> report) {
  if (lost && !overlay_idle(app.rt())) {
    app.pointer_release_lost((*lost)[0], (*lost)[1]);
    needs_frame = true;
  }
  if (effective_input() == options::Input::None) return;
  const auto& known = app.rt().pointer.pointer;
  if (pressed) {
    if (report) app.pointer_move((*report)[0], (*report)[1]);
    if (const auto& k = app.rt().pointer.pointer) app.pointer_down((*k)[0], (*k)[1]);
  } else {
    std::optional<std::array<float, 2>> at = report ? report : known;
    if (!at) return;
    app.pointer_up((*at)[0], (*at)[1]);
  }
  needs_frame = true;
}

void OverlayCore::apply_cursor(app::OverlayApp& app) {
  const auto& core = app.rt();
  const auto& known = core.pointer.pointer;
  bool inside = known && (*known)[0] >= 0 && (*known)[1] >= 0 && (*known)[0] < layout.size[0] &&
                (*known)[1] < layout.size[1];
  if (inside && effective_input() == options::Input::Regions && overlay_idle(core))
    inside = platform::macos::pointer::any_region_contains(core.hit.input_regions, (*known)[0], (*known)[1]);
  const bool owns = presence.shown() && effective_input() != options::Input::None && inside;
  if (!surface.live() || !panel) return;
  auto& p = *panel->pointer();
  const bool had = p.cursor.has_value();
  if (owns) p.cursor = core.cursor();
  else p.cursor.reset();
  if (p.cursor) {
    if (p.set_cursor) p.set_cursor(*p.cursor);
    if (!had) panel->refresh_monitors(now());
  } else if (had) {
    if (loop)
      if (auto* server = services().panels ? services().panels(*loop) : nullptr) server->set_default_cursor();
    panel->refresh_monitors(now());
  }
}

void OverlayCore::begin_drag_out(app::OverlayApp& app) {
  auto request = app.rt_mut().take_drag_out();
  if (!request) return;
  needs_frame = true;
  std::weak_ptr<DragInbox> inbox = drag_inbox;
  // The picture is read back here: the frame still on the present worker is submitted first,
  // or the read waits on a submission the device has not taken yet and comes back empty.
  if (Live* live = surface.live(); live && live->worker && !request->item.image)
    if (auto failure = live->worker->wait()) present_failed(app, *failure);
  if (Live* live = surface.live()) {
    drag_out::DragOutStart start;
    start.key = request->path;
    start.item = std::move(request->item);
    start.visible = request->clip;
    start.frame = request->rect;
    start.pointer = request->pointer;
    // The session may end after the overlay went; then nobody hears it.
    auto on_end = [inbox, key = std::move(request->path), waker = shared->waker_copy()](drag_out::DragOutcome outcome) {
      auto to = inbox.lock();
      if (!to) return;
      to->push(key, outcome);
      if (waker && *waker) (*waker)();
    };
    // As in a window, an item without a picture of its own drags the element as it shows.
    const float scale = static_cast<float>(live->scale > 0 ? live->scale : live->window->scale_factor());
    auto picture =
        drag_out::picture_for(start, gpu.get(), renderer.get(), live->config, app.rt().clear_color(), scale);
    drag_out::begin(live->window.get(), start, std::move(picture), std::move(on_end));
  } else {
    // Without a window there is no session: the drag ends cancelled, reported the way a
    // session's end is, so the element's drag-end handler hears it at the next sync.
    drag_inbox->push(std::move(request->path), drag_out::DragOutcome::Cancelled);
    shared->wake();
  }
  if (panel) panel->pointer_released(now());
  apply_input(app);
  apply_cursor(app);
}

}  // namespace veda::overlay
