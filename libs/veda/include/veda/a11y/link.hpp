#pragma once
// The link between a window's runtime and the platform adapter: the locked inbox the
// platform's callbacks write on any thread (activation, action requests, changed display
// options), drained on the main thread into the runtime, and the per-frame tree update.
#include <axtree/records.hpp>
#include <veda/el/platform/preferences.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}

namespace veda::a11y {

struct Inbox {
  std::vector<axtree::ActionRequest> actions;  // in arrival order
  bool options_changed = false;
  bool activated = false;
};

// Shared by the link and the platform handlers; `wake` posts the window's accessibility
// wake-up and is only ever called with the lock released.
struct Shared {
  std::shared_ptr<const std::function<void()>> wake;
  std::mutex lock;
  Inbox inbox;

  // Runs `change` on the inbox under the lock, then wakes the loop.
  void push(const std::function<void(Inbox&)>& change);
  Inbox take();
};

// The platform's activation handler: records the activation and answers that no tree is
// there yet; the next update becomes the initial tree.
struct Activation {
  std::shared_ptr<Shared> shared;
  std::optional<axtree::TreeUpdate> request_initial_tree() const;
};

struct Actions {
  std::shared_ptr<Shared> shared;
  void do_action(axtree::ActionRequest request) const;
};

// The display settings a changed-options notification re-reads.
struct DisplayValues {
  bool reduce_motion = false;
  std::optional<platform::preferences::SystemContrast> contrast;
  bool increased_contrast = false;
};
// As the system says now.
DisplayValues system_display_values();

class AccessibilityLink {
 public:
  explicit AccessibilityLink(std::shared_ptr<Shared> shared);

  // Drains the inbox into the runtime; true when something changed that needs a frame.
  bool receive(runtime::RuntimeCore& core, std::string_view label);
  std::optional<axtree::TreeUpdate> update(runtime::RuntimeCore& core);

  // Where display settings are read from; the system's when unset.
  std::function<DisplayValues(const runtime::RuntimeCore&)> read_display;
  // The contrast preset last read for the window.
  const std::optional<platform::preferences::SystemContrast>& contrast() const { return contrast_; }

 private:
  void prime(runtime::RuntimeCore& core);
  std::shared_ptr<Shared> shared_;
  bool primed_ = false;
  std::optional<platform::preferences::SystemContrast> contrast_;
};

}  // namespace veda::a11y
