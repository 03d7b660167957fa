#include <veda/runtime/core.hpp>
#include <veda/host/window/host/app.hpp>

namespace veda::window::host::app {

bool WindowApp::build_for_show() {
  return driver<bool>(0, [](runtime::RuntimeCore& core, runtime::driver::AppDriver& d, int) {
    if (!core.host.sized_to_content || core.tree.nodes.empty()) return false;
    const auto work = core.waiting_work();
    if (!work || *work != "a commit or input") return false;
    core.commit.rebuild = true;
    (void)core.frame_split(d, 0, 0);
    return true;
  });
}

void WindowApp::hidden_timer_frame() {
  with_driver([](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { (void)core.frame_split(d, 0, 0); });
}

bool WindowApp::hidden_wake() {
  return driver<bool>(0, [](runtime::RuntimeCore& core, runtime::driver::AppDriver& d, int) {
    const bool pointer_work = !core.frame.actions.empty() || !core.pointer.drag_outcomes->empty() || !core.finished_drag_outs.empty();
    if (!pointer_work) return core.poll_hidden(d);
    const std::uint64_t before = core.commit.commits;
    (void)core.frame_split(d, 0, 0);
    if (core.pointer.file_drag.release) (void)core.frame_split(d, 0, 0);
    return core.commit.commits != before;
  });
}

}  // namespace veda::window::host::app
