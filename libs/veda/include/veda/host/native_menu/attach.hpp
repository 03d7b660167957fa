#pragma once
// Attaching a window of a typed app to the app's menu hub: picks become app updates.
#include <veda/host/app/handle.hpp>
#include <veda/host/native_menu/hub.hpp>

namespace veda::native_menu {

// The window host's attach; `mode` is Live for a window.
template <class S>
MenuGuard attach(const std::shared_ptr<app::requests::Shared<S>>& shared, HubMode mode) {
  std::weak_ptr<app::requests::Shared<S>> weak = shared;
  auto dispatch = std::make_shared<const std::function<void(Attempt, std::string)>>(
      [weak](Attempt revision, std::string id) {
        auto hub = weak.lock();
        if (!hub) return;
        app::AppHandle<S>(hub).update_if([weak, revision, id = std::move(id)](S& state, el::Tx& tx) {
          if (auto alive = weak.lock())
            if (auto action = alive->menus.resolve_action(revision, id)) action(state, tx);
          return true;
        });
      });
  return MenuGuard::attach_core(shared->menus.core, std::move(dispatch), mode);
}

}  // namespace veda::native_menu
