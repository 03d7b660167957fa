#pragma once
// Breakers of the optional GPU features: built on first need, switched off for good when the
// device refuses their pipelines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gpu {
class Device;
}

namespace veda::render {

namespace breaker {

inline constexpr std::size_t OFFSCREEN_LAYERS = 0;
inline constexpr std::size_t PLUS_LIGHTER = 1;
inline constexpr std::size_t LAYER_BLUR = 2;
inline constexpr std::size_t COUNT = 3;

// The degraded behaviour of each feature, for the refusal line.
inline constexpr std::array<std::string_view, COUNT> FEATURE_TEXTS = {
    "isolated layers draw straight into their parent, without their opacity, blur, clip or turn",
    "plus-lighter layers draw source-over",
    "layers draw unblurred",
};

// A check's outcome: no error, or the device's error text.
using Answer = std::optional<std::string>;

}  // namespace breaker

// The answer slot of a check whose outcome arrives later.
class Health {
 public:
  void fill(breaker::Answer answer);
  // Takes the answer when there is one; the slot is empty afterwards.
  std::optional<breaker::Answer> take();

  struct Breaker;
  // For a checking breaker with an answer in: its generation and the answer.
  static std::optional<std::pair<std::uint32_t, breaker::Answer>> answered(Breaker& breaker);

 private:
  std::mutex mutex_;
  std::optional<breaker::Answer> answer_;
};

namespace breaker {

enum class State : std::uint8_t { Untried, Checking, Passed, Failed };

struct Demand {};
// The outcome of a check run now: an answer, or a slot to wait on.
struct Checked {
  std::variant<Answer, std::shared_ptr<Health>> outcome;
};
struct Answered {
  std::uint32_t generation = 0;
  Answer answer;
};
struct Reset {};
using Event = std::variant<Demand, Checked, Answered, Reset>;

// What a step asks the renderer to do.
struct Action {
  enum class Kind : std::uint8_t { None, Check, Disable, Failed };
  Kind kind = Kind::None;
  std::string text;  // the error of Failed
  bool operator==(const Action&) const = default;
};

struct Effect {
  enum class Kind : std::uint8_t { Check, Disable, Report };
  Kind kind = Kind::Check;
  std::string text;  // the error of Report
  bool operator==(const Effect&) const = default;
};
// The effects of an action, in the order they are carried out.
std::vector<Effect> effects(const Action& action);

// Pushes out-of-memory, validation and internal scopes, runs `build`, pops them; the first
// error in pop order as text, or no error.
Answer checked(gpu::Device& device, const std::function<void()>& build);

// What the renderer does for a breaker's effects.
class Feature {
 public:
  virtual ~Feature() = default;
  // Builds the feature's pipelines (errors go to the scopes around it).
  virtual void build_feature(gpu::Device& device, std::size_t index) = 0;
  // Drops the feature's pipelines and resources; `failed` when its breaker failed.
  virtual void drop_feature(std::size_t index, bool failed) = 0;
};

}  // namespace breaker

struct Health::Breaker {
  breaker::State state = breaker::State::Untried;
  std::uint32_t generation = 0;
  std::shared_ptr<Health> health;
};

class Breakers {
 public:
  breaker::Action step(std::size_t index, const breaker::Event& event);
  // Steps a breaker and carries out its effects until none remain.
  void run(gpu::Device& device, std::size_t index, const breaker::Event& event,
           breaker::Feature& feature);

  breaker::State state(std::size_t index) const { return breakers_[index].state; }
  Health::Breaker& at(std::size_t index) { return breakers_[index]; }
  std::uint32_t counter() const { return counter_; }

 private:
  std::array<Health::Breaker, breaker::COUNT> breakers_{};
  std::uint32_t counter_ = 0;
};

}  // namespace veda::render
