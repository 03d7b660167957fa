#include <veda/render/breaker.hpp>

#include <base/overloaded.hpp>
#include <gpu/device.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <deque>

namespace veda::render {

void Health::fill(breaker::Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::optional<breaker::Answer> Health::take() {
  std::lock_guard lock(mutex_);
  auto answer = std::move(answer_);
  answer_.reset();
  return answer;
}

std::optional<std::pair<std::uint32_t, breaker::Answer>> Health::answered(Breaker& breaker) {
  if (breaker.state != breaker::State::Checking || !breaker.health) return std::nullopt;
  auto answer = breaker.health->take();
  if (!answer) return std::nullopt;
  return std::pair{breaker.generation, std::move(*answer)};
}

namespace breaker {

std::vector<Effect> effects(const Action& action) {
  switch (action.kind) {
    case Action::Kind::None: return {};
    case Action::Kind::Check: return {{Effect::Kind::Check, {}}};
    case Action::Kind::Disable: return {{Effect::Kind::Disable, {}}};
    case Action::Kind::Failed:
      return {{Effect::Kind::Disable, {}}, {Effect::Kind::Report, action.text}};
  }
  return {};
}

Answer checked(gpu::Device& device, const std::function<void()>& build) {
  device.push_error_scope(gpu::ErrorFilter::OutOfMemory);
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  build();
  Answer answer;
  for (int i = 0; i < 3; ++i) {
    auto error = device.pop_error_scope().wait();
    if (error && !answer) answer = error->message;
  }
  return answer;
}

}  // namespace breaker

breaker::Action Breakers::step(std::size_t index, const breaker::Event& event) {
  using breaker::Action;
  using breaker::State;
  auto& b = breakers_[index];
  const auto conclude = [&](const breaker::Answer& answer) -> Action {
    if (!answer) {
      b = {State::Passed, b.generation, nullptr};
      return {};
    }
    b = {State::Failed, b.generation, nullptr};
    return {Action::Kind::Failed, *answer};
  };
  switch (b.state) {
    case State::Untried:
      return std::visit(
          base::Overloaded{
              [&](const breaker::Demand&) -> Action { return {Action::Kind::Check, {}}; },
              [&](const breaker::Checked& c) -> Action {
                if (auto* pending = std::get_if<std::shared_ptr<Health>>(&c.outcome)) {
                  b = {State::Checking, ++counter_, *pending};
                  return {};
                }
                return conclude(std::get<breaker::Answer>(c.outcome));
              },
              [&](const auto&) -> Action { return {}; },
          },
          event);
    case State::Checking:
      if (const auto* a = std::get_if<breaker::Answered>(&event)) {
        if (a->generation != b.generation) return {};
        return conclude(a->answer);
      }
      if (std::holds_alternative<breaker::Reset>(event)) {
        b = {State::Untried, b.generation, nullptr};
        return {Action::Kind::Disable, {}};
      }
      return {};
    case State::Passed:
    case State::Failed:
      if (std::holds_alternative<breaker::Reset>(event)) {
        b = {State::Untried, b.generation, nullptr};
        return {Action::Kind::Disable, {}};
      }
      return {};
  }
  return {};
}

void Breakers::run(gpu::Device& device, std::size_t index, const breaker::Event& event,
                   breaker::Feature& feature) {
  auto first = breaker::effects(step(index, event));
  std::deque<breaker::Effect> queue(first.begin(), first.end());
  while (!queue.empty()) {
    auto effect = std::move(queue.front());
    queue.pop_front();
    switch (effect.kind) {
      case breaker::Effect::Kind::Check: {
        auto answer =
            breaker::checked(device, [&] { feature.build_feature(device, index); });
        for (auto& more : breaker::effects(step(index, breaker::Checked{std::move(answer)})))
          queue.push_back(std::move(more));
        break;
      }
      case breaker::Effect::Kind::Disable:
        feature.drop_feature(index, breakers_[index].state == breaker::State::Failed);
        break;
      case breaker::Effect::Kind::Report:
        fmt::print(stderr, "veda: a pipeline the GPU refused ({}); {}\n", effect.text,
                   breaker::FEATURE_TEXTS[index]);
        break;
    }
  }
}

}  // namespace veda::render
