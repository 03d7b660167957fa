#pragma once
// The tour's step machine and its two marker files.
#include <velloran/config/config.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_agent::onboarding::flow {

// The order matters: Back goes to the previous value, the names are indexed by it.
enum class Step : std::uint8_t { Welcome = 0, Setup = 1, Arrange = 2, Try = 3 };
inline constexpr std::uint8_t STEP_COUNT = 4;

// "welcome", "setup", "arrange", "try": the text of "onboarding-step".
std::string_view step_name(Step step);

// What the tour knows of the engine.
struct Status {
  bool trusted = false;
  bool launch_at_login = false;  // enabled or waiting for approval
  bool tiling = false;
  bool operator==(const Status&) const = default;
};

struct Event {
  enum class Kind : std::uint8_t { Status, Continue, Back, Grant, ToggleLaunchAtLogin, Skip, Undo, Close };
  Kind kind = Kind::Continue;
  Status status;  // read for Kind::Status only

  static Event of(Kind kind) { return Event{kind, {}}; }
  static Event changed(Status s) { return Event{Kind::Status, s}; }
  bool operator==(const Event&) const = default;
};

enum class Effect : std::uint8_t { None, AskPermission, ToggleLaunchAtLogin, Granted, ArrangeAndStart, Undo, Finish };

struct Flow {
  bool trusted = false;
  bool launch_at_login = false;
  bool tiling = false;
  bool asked = false;   // the permission control was pressed while the permission was missing
  bool manual = false;  // started on demand: its steps are never recorded
  Step step = Step::Welcome;
  std::int8_t direction = 0;  // +1 after a forward move, -1 after a backward one

  bool operator==(const Flow&) const = default;

  // Touches nothing but the flow.
  Effect on(const Event& event);
};

// The data folder of the marker files; none without one.
std::optional<std::filesystem::path> data_folder(const velloran::config::Env& env);
// Failures are logged and otherwise ignored.
void record_step(Step step, const velloran::config::Env& env);
void record_completion(const velloran::config::Env& env);
// Writes "onboarding-complete" and then removes "onboarding-step".
std::expected<void, std::string> record_completion_at(const std::filesystem::path& folder);

}  // namespace velloran_agent::onboarding::flow
