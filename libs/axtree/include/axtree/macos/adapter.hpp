#pragma once
// The adapter that installs itself on a window's content view in place of the view's class
// and serves the tree to the system. It asks the activation handler for the initial tree
// (which may answer that none is there yet), hands every request to the action handler,
// takes updates only while the system watches, follows the view's key focus and returns the
// notifications to post. Text questions go first to a hook the embedder installs; nodes it
// declines are answered from their text-run children.
#include <axtree/records.hpp>
#include <axtree/tree.hpp>
#include <platform/accessibility_serving.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace axtree::macos {

namespace serving = ::platform::accessibility_serving;

// Called the first time the system asks for the tree; none means "not yet": the adapter
// waits and takes the next update as its initial tree.
using ActivationHandler = std::function<std::optional<TreeUpdate>()>;
// Called with every request, on whatever thread the system asked on.
using ActionHandler = std::function<void(ActionRequest)>;

// The embedder's answer to a text question, and the request it implies (setting the
// selected range asks the provider to move the selection).
struct HookAnswer {
  serving::TextAnswer answer;
  std::optional<ActionRequest> request;
  // A frame for the adapter to put on screen: in the tree's root coordinates.
  std::optional<Rect> root_frame;
};

struct TextHook {
  // Whether the embedder answers the node's text questions.
  std::function<bool(const Tree&, NodeId)> offers;
  // None: the embedder leaves the question to the adapter. A position question carries its
  // point in the node's own coordinates.
  std::function<std::optional<HookAnswer>(const Tree&, NodeId, const serving::TextQuestion&)> answer;
};

// Notifications to post once the caller has let go of the adapter.
class QueuedEvents {
 public:
  QueuedEvents(std::shared_ptr<serving::View> view, std::vector<serving::Posted> events);
  const std::vector<serving::Posted>& events() const { return events_; }
  void raise() const;

 private:
  std::shared_ptr<serving::View> view_;
  std::vector<serving::Posted> events_;
};

// The platform role of a library role ("AXButton", with a subrole where one applies).
struct PlatformRole {
  const char* role;
  const char* subrole;
};
PlatformRole platform_role(Role role);

class SubclassingAdapter {
 public:
  // None when the view refuses the install (its class was already replaced).
  static std::unique_ptr<SubclassingAdapter> install(std::shared_ptr<serving::View> view,
                                                     ActivationHandler activation, ActionHandler actions);
  ~SubclassingAdapter();
  SubclassingAdapter(const SubclassingAdapter&) = delete;
  SubclassingAdapter& operator=(const SubclassingAdapter&) = delete;

  // Ignored while the system has not asked for the tree; the initial tree while a request is
  // pending; applied otherwise. `update` is called only when needed.
  std::optional<QueuedEvents> update_if_active(const std::function<TreeUpdate()>& update);
  std::optional<QueuedEvents> update_view_focus_state(bool focused);
  void set_text_hook(TextHook hook);
  // Whether the system has a tree from this adapter.
  bool active() const;

  class Server;

 private:
  explicit SubclassingAdapter(std::shared_ptr<serving::View> view, std::shared_ptr<Server> server);
  std::shared_ptr<serving::View> view_;
  std::shared_ptr<Server> server_;
};

}  // namespace axtree::macos
