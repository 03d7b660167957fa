// The inbox's writers run on the platform's threads; this file holds only them, so the
// thread build can test them without the runtime.
#include <veda/a11y/link.hpp>

#include <utility>

namespace veda::a11y {

void Shared::push(const std::function<void(Inbox&)>& change) {
  {
    std::lock_guard guard(lock);
    change(inbox);
  }
  if (wake && *wake) (*wake)();
}

Inbox Shared::take() {
  std::lock_guard guard(lock);
  return std::exchange(inbox, {});
}

std::optional<axtree::TreeUpdate> Activation::request_initial_tree() const {
  shared->push([](Inbox& in) { in.activated = true; });
  return std::nullopt;
}

void Actions::do_action(axtree::ActionRequest request) const {
  shared->push([&](Inbox& in) { in.actions.push_back(std::move(request)); });
}

}  // namespace veda::a11y
