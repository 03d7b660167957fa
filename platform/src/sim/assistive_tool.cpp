#include <platform/sim/assistive_tool.hpp>

#include <thread>
#include <utility>

namespace platform::sim {

namespace as = accessibility_serving;

AssistiveTool::AssistiveTool(std::shared_ptr<as::InProcessView> view) : view_(std::move(view)) {}

std::shared_ptr<as::ElementServer> AssistiveTool::server() const { return view_->server(); }

std::optional<as::ElementId> AssistiveTool::request_tree() {
  const auto s = server();
  return s ? s->root() : std::nullopt;
}

std::optional<as::Element> AssistiveTool::element(as::ElementId id) {
  const auto s = server();
  return s ? s->element(id) : std::nullopt;
}

std::vector<as::Element> AssistiveTool::walk() {
  std::vector<as::Element> out;
  const auto s = server();
  if (!s) return out;
  const auto root = s->root();
  if (!root) return out;
  std::vector<as::ElementId> stack{*root};
  while (!stack.empty()) {
    const auto id = stack.back();
    stack.pop_back();
    auto e = s->element(id);
    if (!e) continue;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
    out.push_back(std::move(*e));
  }
  return out;
}

std::optional<as::Element> AssistiveTool::find(const std::function<bool(const as::Element&)>& pred) {
  for (auto& e : walk())
    if (pred(e)) return std::move(e);
  return std::nullopt;
}

std::optional<as::Element> AssistiveTool::find_by_label(std::string_view label) {
  return find([&](const as::Element& e) { return e.label && *e.label == label; });
}

bool AssistiveTool::perform(as::ElementId id, as::Act act) {
  const auto s = server();
  return s && s->perform(id, act);
}

bool AssistiveTool::perform_from_thread(as::ElementId id, as::Act act) {
  bool done = false;
  std::thread t([&] { done = perform(id, act); });
  t.join();
  return done;
}

bool AssistiveTool::set_value(as::ElementId id, std::string_view value) {
  const auto s = server();
  return s && s->set_value(id, value);
}

bool AssistiveTool::set_focused(as::ElementId id) {
  const auto s = server();
  return s && s->set_focused(id);
}

std::optional<as::ElementId> AssistiveTool::focused() {
  const auto s = server();
  return s ? s->focused() : std::nullopt;
}

std::optional<as::TextAnswer> AssistiveTool::ask(as::ElementId id, const as::TextQuestion& question) {
  const auto s = server();
  return s ? s->text(id, question) : std::nullopt;
}

std::vector<as::Posted> AssistiveTool::notifications() { return view_->take_posted(); }

}  // namespace platform::sim
