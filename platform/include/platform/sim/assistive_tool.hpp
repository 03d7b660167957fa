#pragma once
// A simulated assistive tool: it asks a view's server for the tree (and accepts that none is
// there yet), walks the elements, performs actions from any thread, asks text questions and
// reads the notifications the view recorded.
#include <platform/accessibility_serving.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::sim {

class AssistiveTool {
 public:
  explicit AssistiveTool(std::shared_ptr<accessibility_serving::InProcessView> view);

  // The root element; none while no server is installed or the server has no tree yet.
  std::optional<accessibility_serving::ElementId> request_tree();
  std::optional<accessibility_serving::Element> element(accessibility_serving::ElementId id);
  // Every element reachable from the root, in pre-order; empty without a tree.
  std::vector<accessibility_serving::Element> walk();
  // The first element in the walk whose label is `label`.
  std::optional<accessibility_serving::Element> find_by_label(std::string_view label);
  std::optional<accessibility_serving::Element> find(const std::function<bool(const accessibility_serving::Element&)>& pred);
  bool perform(accessibility_serving::ElementId id, accessibility_serving::Act act);
  // The action on a thread of its own, joined before this returns.
  bool perform_from_thread(accessibility_serving::ElementId id, accessibility_serving::Act act);
  bool set_value(accessibility_serving::ElementId id, std::string_view value);
  bool set_focused(accessibility_serving::ElementId id);
  std::optional<accessibility_serving::ElementId> focused();
  std::optional<accessibility_serving::TextAnswer> ask(accessibility_serving::ElementId id,
                                                        const accessibility_serving::TextQuestion& question);
  // Notifications posted since the last call.
  std::vector<accessibility_serving::Posted> notifications();

 private:
  std::shared_ptr<accessibility_serving::ElementServer> server() const;
  std::shared_ptr<accessibility_serving::InProcessView> view_;
};

}  // namespace platform::sim
