#include <velloran_agent/onboarding/launch.hpp>

#include <velloran/log.hpp>

#include <fstream>
#include <sstream>
#include <string>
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

std::optional<flow::Step> launch_decision(const velloran::config::Env& env, bool trusted) {
  auto folder = flow::data_folder(env);
  if (!folder) return std::nullopt;
  std::error_code ec;
  if (std::filesystem::is_regular_file(*folder / "onboarding-complete", ec)) return std::nullopt;
  const auto finish_or_welcome = [&]() -> std::optional<flow::Step> {
    if (!trusted) return flow::Step::Welcome;
    // The launch goes on without a tour; the next one asks again.
    if (auto done = record_completion_at(*folder); !done) {
      velloran::log::info("could not record the finished setup: {}", done.error());
    }
    return std::nullopt;
  };
  auto text = read_step_file(*folder / "onboarding-step");
  if (!text) return finish_or_welcome();
  const std::string_view step = trimmed(*text);
  if (step == "setup") return flow::Step::Setup;
  if (step == "arrange" || step == "rules" || step == "try" || step == "done") return flow::Step::Arrange;
  return finish_or_welcome();
}

std::optional<std::uint8_t> launch_step(const velloran::config::Env& env, bool trusted) {
  auto step = launch_decision(env, trusted);
  if (!step) return std::nullopt;
  return static_cast<std::uint8_t>(*step);
}

}  // namespace velloran_agent::onboarding
