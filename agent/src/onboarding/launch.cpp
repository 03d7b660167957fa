#include <velloran_agent/onboarding/launch.hpp>

#include <velloran/state_file.hpp>

#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace velloran_agent::onboarding {
namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view SPACE = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

std::optional<std::string> read_step_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::expected<void, std::string> record_completion_at(const std::filesystem::path& folder) {
  if (auto written = velloran::state_file::write_atomic_owner_only(folder / "onboarding-complete", "1\n"); !written) {
    return std::unexpected(written.error().message());
  }
  std::error_code ignored;
  std::filesystem::remove(folder / "onboarding-step", ignored);
  return {};
}

std::optional<std::uint8_t> launch_step(const velloran::config::Env& env, bool trusted) {
  auto marker = velloran::config::application_support_path("onboarding-complete", env);
  if (!marker) return std::nullopt;
  const std::filesystem::path folder = marker->parent_path();
  std::error_code ec;
  if (std::filesystem::is_regular_file(*marker, ec)) return std::nullopt;
  const auto finish_or_welcome = [&]() -> std::optional<std::uint8_t> {
    if (!trusted) return STEP_WELCOME;
    (void)record_completion_at(folder);
    return std::nullopt;
  };
  auto text = read_step_file(folder / "onboarding-step");
  if (!text) return finish_or_welcome();
  const std::string_view step = trimmed(*text);
  if (step == "setup") return STEP_SETUP;
  if (step == "arrange" || step == "rules" || step == "try" || step == "done") return STEP_ARRANGE;
  return finish_or_welcome();
}

}  // namespace velloran_agent::onboarding
