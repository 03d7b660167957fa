// Files dragged onto the window: the dragging destination's steps and the windowing layer's
// file events, handed to the runtime once per turn.
#include <veda/host/drag_out/session.hpp>
#include <veda/host/drag_out/snapshot.hpp>
#include <veda/render/device.hpp>
#include <veda/render/renderer.hpp>
#include <veda/host/platform/macos/drop.hpp>
#include <platform/ui/drag.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/surface/win.hpp>

#include <filesystem>

namespace veda::window::host {

namespace {

std::vector<std::filesystem::path> as_paths(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

}  // namespace

void Host::install_drop_target() {
  if (!win_) return;
  auto wake = waker_.window_waker;
  drop_target_.emplace(platform::macos::drop::DropTarget::install(win_->window->window_number(), [wake] {
    if (wake) (*wake)();
  }));
}

bool Host::begin_drag_out() {
  auto& core = app_->rt_mut();
  auto request = core.take_drag_out();
  if (!request) return false;
  drag_out::DragOutStart start;
  start.key = request->path;
  start.item = std::move(request->item);
  start.visible = request->clip;
  start.frame = request->rect;
  start.pointer = request->pointer;
  std::weak_ptr<runtime::input::capture::DragInbox> inbox = core.pointer.drag_outcomes;
  auto wake = waker_.window_waker;
  auto on_end = [inbox, key = std::move(request->path), wake](drag_out::DragOutcome outcome) {
    // The window may be gone by the time the session ends; then nobody hears it.
    auto to = inbox.lock();
    if (!to) return;
    to->push(key, outcome);
    if (wake) (*wake)();
  };
  // An item without a picture of its own drags the element as the window shows it.
  std::optional<drag_out::DragImage> picture;
  if (win_)
    picture = drag_out::picture_for(start, gpu_.get(), renderer_.get(), win_->config, core.clear_color(),
                                    static_cast<float>(win_->window->scale_factor()));
  drag_out::begin(win_ ? win_->window.get() : nullptr, start, std::move(picture), std::move(on_end));
  return true;
}

bool Host::take_drag_outcomes() {
  auto& core = app_->rt_mut();
  auto ended = core.pointer.drag_outcomes->take();
  if (ended.empty()) return false;
  core.finished_drag_outs.insert(core.finished_drag_outs.end(), std::make_move_iterator(ended.begin()),
                                 std::make_move_iterator(ended.end()));
  return true;
}

void Host::file_event(const event_loop::WindowEvent& event) {
  using K = event_loop::WindowEvent::Kind;
  namespace drop = platform::macos::drop;
  switch (event.kind) {
    // Another program's drag, spoken by the window server to the window's destination.
    case K::DragUpdated:
      if (drop_target_ && event.dragging) drop::update(drop_target_->view(), *event.dragging);
      break;
    case K::DragExited:
      if (drop_target_) drop::exit(drop_target_->view());
      break;
    case K::DragPerformed:
      if (drop_target_ && event.dragging && drop::prepare(drop_target_->view()))
        drop::perform(drop_target_->view(), *event.dragging);
      break;
    case K::HoveredFileCancelled: file_drop_.cancelled(); break;
    default: file_drop_.file(event.path, event.kind == K::DroppedFile); break;
  }
  if (win_) win_->request_redraw(clock_now());
}

bool Host::apply_file_steps(event_loop::Loop& loop) {
  std::vector<file_drop::FileStep> steps;
  if (drop_target_) steps = platform::macos::drop::take(drop_target_->view());
  for (auto& s : file_drop_.take()) steps.push_back(std::move(s));
  if (!win_ || show_ != ShowState::Shown) {
    drag_at_.reset();
    dragging_ = false;
    return false;
  }
  auto& core = app_->rt_mut();
  const float zoom = core.host.content_zoom > 0 ? core.host.content_zoom : 1;
  const auto last_pointer = [&] { return core.pointer.pointer; };
  bool changed = false;
  using K = file_drop::FileStep::Kind;
  for (const auto& s : steps) {
    std::optional<std::array<float, 2>> at;
    if (s.has_position) at = std::array<float, 2>{s.x / zoom, s.y / zoom};
    switch (s.kind) {
      case K::Hover:
        if (!at) {
          at = pointer_ ? pointer_ : last_pointer();
          drag_at_ = at;
          dragging_ = true;
        }
        core.drag_files(as_paths(s.paths), at);
        changed = true;
        break;
      case K::Move:
        if (at) core.move_pointer((*at)[0], (*at)[1], true);
        // A drag that stays over one target queues nothing and wakes no frame.
        changed |= core.drag_files_to(at ? at : last_pointer());
        break;
      case K::Drop:
        if (!at) {
          dragging_ = false;
          at = std::exchange(drag_at_, std::nullopt);
          if (pointer_) at = pointer_;
          if (!at) at = last_pointer();
        }
        core.drop_files(as_paths(s.paths), at);
        changed = true;
        break;
      case K::Leave:
        dragging_ = false;
        drag_at_.reset();
        core.drag_files_leave();
        changed = true;
        break;
    }
  }
  if (!changed) return false;
  if (cover_ != 0) {
    covered_frame(loop);
    shell(loop);
  } else {
    win_->request_redraw(clock_now());
  }
  return true;
}

}  // namespace veda::window::host
