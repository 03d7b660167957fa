#include <velloran_agent/onboarding/flow.hpp>

#include <velloran/log.hpp>
#include <velloran/state_file.hpp>

#include <array>
#include <system_error>

namespace velloran_agent::onboarding::flow {
namespace {

constexpr std::array<std::string_view, STEP_COUNT> NAMES = {"welcome", "setup", "arrange", "try"};

Step next_of(Step s) { return static_cast<Step>(static_cast<std::uint8_t>(s) + 1); }
Step previous_of(Step s) { return static_cast<Step>(static_cast<std::uint8_t>(s) - 1); }

}  // namespace

std::string_view step_name(Step step) { return NAMES[static_cast<std::uint8_t>(step) % STEP_COUNT]; }

Effect Flow::on(const Event& event) {
  using K = Event::Kind;
  const auto move = [this](Step to, std::int8_t dir) {
    step = to;
    direction = dir;
  };
  switch (event.kind) {
    case K::Status: {
      const bool was_trusted = trusted;
      trusted = event.status.trusted;
      launch_at_login = event.status.launch_at_login;
      tiling = event.status.tiling;
      return step == Step::Setup && event.status.trusted && !was_trusted ? Effect::Granted : Effect::None;
    }
    case K::Continue:
      switch (step) {
        case Step::Welcome: move(Step::Setup, 1); return Effect::None;
        case Step::Setup:
          if (trusted) move(Step::Arrange, 1);
          return Effect::None;
        case Step::Arrange: move(Step::Try, 1); return Effect::ArrangeAndStart;
        case Step::Try: return Effect::Finish;
      }
      return Effect::None;
    case K::Back:
      if (step == Step::Setup || step == Step::Arrange) move(previous_of(step), -1);
      return Effect::None;
    case K::Grant:
      if (step != Step::Setup || trusted) return Effect::None;
      asked = true;
      return Effect::AskPermission;
    case K::ToggleLaunchAtLogin: return step == Step::Try ? Effect::ToggleLaunchAtLogin : Effect::None;
    case K::Skip:
      if (step != Step::Arrange) return Effect::None;
      if (!tiling) return Effect::Finish;
      move(next_of(step), 1);
      return Effect::None;
    case K::Undo:
      if (step != Step::Try) return Effect::None;
      move(Step::Arrange, -1);
      return Effect::Undo;
    case K::Close: return Effect::Finish;
  }
  return Effect::None;
}

std::optional<std::filesystem::path> data_folder(const velloran::config::Env& env) {
  auto marker = velloran::config::application_support_path("onboarding-step", env);
  if (!marker) return std::nullopt;
  return marker->parent_path();
}

void record_step(Step step, const velloran::config::Env& env) {
  const auto folder = data_folder(env);
  if (!folder) return;
  const auto path = *folder / "onboarding-step";
  if (auto written = velloran::state_file::write_atomic_owner_only(path, step_name(step)); !written) {
    velloran::log::info("could not record the setup step in {}: {}", path.string(), written.error().message());
  }
}

std::expected<void, std::string> record_completion_at(const std::filesystem::path& folder) {
  const auto path = folder / "onboarding-complete";
  if (auto written = velloran::state_file::write_atomic_owner_only(path, "1\n"); !written) {
    return std::unexpected(fmt::format("{}: {}", path.string(), written.error().message()));
  }
  std::error_code ignored;
  std::filesystem::remove(folder / "onboarding-step", ignored);
  return {};
}

void record_completion(const velloran::config::Env& env) {
  const auto folder = data_folder(env);
  if (!folder) return;
  if (auto done = record_completion_at(*folder); !done) {
    velloran::log::info("could not record the finished setup: {}", done.error());
  }
}

}  // namespace velloran_agent::onboarding::flow
