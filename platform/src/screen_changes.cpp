#include <platform/main_loop.hpp>
#include <platform/main_queue.hpp>
#include <platform/screens.hpp>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::screens {

struct ScreenChanges::State {
  std::mutex mutex;
  bool alive = true;
  std::vector<std::shared_ptr<std::function<void()>>> listeners;
  std::atomic<unsigned long long> notices{0};
};

ScreenChanges::ScreenChanges() : state_(std::make_shared<State>()) {}

ScreenChanges::~ScreenChanges() {
  std::lock_guard lock(state_->mutex);
  state_->alive = false;
  state_->listeners.clear();
}

void ScreenChanges::add(std::function<void()> changed) {
  if (!changed) return;
  std::lock_guard lock(state_->mutex);
  state_->listeners.push_back(std::make_shared<std::function<void()>>(std::move(changed)));
}

unsigned long long ScreenChanges::notices() const { return state_->notices.load(); }

void ScreenChanges::notify() {
  state_->notices.fetch_add(1);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->listeners.empty()) return;
  }
  // The work holds the state, not the source: a source gone by then calls nobody.
  auto* held = new std::shared_ptr<State>(state_);
  main_queue::submit(held, [](void* context) {
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(context));
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    {
      std::lock_guard lock((*state)->mutex);
      if (!(*state)->alive) return;
      listeners = (*state)->listeners;
    }
    for (const auto& l : listeners) (*l)();
  });
  main_loop::wake();
}

}  // namespace platform::screens
