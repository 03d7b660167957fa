#include <velloran/app/input.hpp>

namespace velloran::app::input {

WorkerCommand QueuedInput::command(DisplayOutputs outputs) const {
  if (const auto* drag = get_if<Drag>())
    return WorkerCommand::Gesture{std::move(outputs), drag->outcome, false};
  return WorkerCommand::Run{std::move(outputs), std::get<Action>(value_).action};
}

bool InputQueue::push(QueuedInput input) {
  if (count_ == INPUT_QUEUE_LIMIT) return false;
  ring_[(head_ + count_) % INPUT_QUEUE_LIMIT].emplace(std::move(input));
  ++count_;
  return true;
}

const QueuedInput* InputQueue::front() const {
  if (count_ == 0) return nullptr;
  return &*ring_[head_];
}

void InputQueue::pop_front() {
  if (count_ == 0) return;
  ring_[head_].reset();
  head_ = (head_ + 1) % INPUT_QUEUE_LIMIT;
  --count_;
}

void InputQueue::clear() {
  for (auto& slot : ring_) slot.reset();
  head_ = 0;
  count_ = 0;
}

}  // namespace velloran::app::input
