#pragma once
// Attaching a window of a typed app to the app's shortcut hub: presses become app updates.
#include <veda/host/app/requests.hpp>
#include <veda/host/shortcuts/service.hpp>

namespace veda::shortcuts::service {

template <class S>
bool deliver(const std::weak_ptr<app::requests::Shared<S>>& weak, const std::shared_ptr<Delivery>& delivery, S& state,
             el::Tx& tx) {
  auto shared = weak.lock();
  const Control* control = shared ? shared->shortcuts.core->control().get() : nullptr;
  HandlerMap* handlers = shared ? shared->shortcuts.handlers.get() : nullptr;
  const auto outcome = deliver_core(*delivery, control, handlers, &state, tx);
  if (outcome == Delivered::Again && shared) {
    shared->queue_update(app::requests::Update<S>(
        [weak, delivery](S& s, el::Tx& t) { return deliver<S>(weak, delivery, s, t); }));
    if (delivery->wake && *delivery->wake) (*delivery->wake)();
  }
  return outcome == Delivered::Ran;
}

// The window host's attach: `waker` wakes the host's loop; `platform` is the hot-key service.
template <class S>
Guard attach(const std::shared_ptr<app::requests::Shared<S>>& shared, std::shared_ptr<const std::function<void()>> waker,
             PlatformArg platform, Factory factory = backend) {
  std::weak_ptr<app::requests::Shared<S>> weak = shared;
  const SinkMaker make_sink = [weak](const Wake& wake, const std::shared_ptr<void>& alive, std::uint64_t generation) {
    auto delivery = std::make_shared<Delivery>();
    delivery->wake = wake;
    delivery->alive = alive;
    delivery->generation = generation;
    return std::make_shared<const std::function<void(ShortcutId, std::optional<std::string>)>>(
        [weak, delivery](ShortcutId id, std::optional<std::string> text) {
          auto hub = weak.lock();
          if (!hub || delivery->alive.expired()) return;
          {
            std::lock_guard lock(delivery->mutex);
            delivery->presses.emplace_back(id, std::move(text));
          }
          hub->queue_update(app::requests::Update<S>(
              [weak, delivery](S& s, el::Tx& tx) { return deliver<S>(weak, delivery, s, tx); }));
          if (delivery->wake && *delivery->wake) (*delivery->wake)();
        });
  };
  return Guard::attach_core(shared->shortcuts, std::move(waker), platform, make_sink, std::move(factory));
}

}  // namespace veda::shortcuts::service
