#pragma once
// The app's handle for other threads: they change the app state only through queued updates.
#include <veda/host/app/requests.hpp>

#include <memory>
#include <utility>

namespace veda::app {

template <class S>
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<requests::Shared<S>> shared) : shared_(std::move(shared)) {}

  // Queues the update for the main thread and wakes it; the update answers whether it
  // changed the state.
  template <class F>
  void update_if(F f) const {
    shared_->queue_update(requests::Update<S>(std::move(f)));
    shared_->core->wake();
  }
  // The same for an update that always counts as a change.
  template <class F>
  void update(F f) const {
    update_if([f = std::move(f)](S& s, el::Tx& tx) mutable {
      f(s, tx);
      return true;
    });
  }

  const std::shared_ptr<requests::Shared<S>>& shared() const { return shared_; }

 private:
  std::shared_ptr<requests::Shared<S>> shared_;
};

}  // namespace veda::app
