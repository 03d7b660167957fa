#include <velloran_agent/onboarding/tour.hpp>

#include <velloran_agent/ui.hpp>

#include <string_view>

namespace velloran_agent::onboarding {
namespace {

// The practice desktop draws these; loading them now keeps the try page from waiting.
constexpr std::string_view PRACTICE_APPS[] = {"com.apple.Safari", "com.apple.Terminal", "com.apple.Notes",
                                              "com.apple.mail"};

void warm_catalog(Ui& ui) {
  for (std::string_view id : PRACTICE_APPS) (void)ui.app_catalog.get(id);
}

}  // namespace

flow::Status status_of(const Ui& ui) {
  if (!ui.snapshot) return {};
  const auto& login = ui.snapshot->launch_at_login;
  using L = velloran::app::bridge::UiLaunchAtLogin;
  return {ui.snapshot->accessibility, login.get_if<L::Enabled>() || login.get_if<L::RequiresApproval>(),
          ui.snapshot->automatic};
}

Tour Tour::from_launch(flow::Step start, bool trusted, Ui& ui) {
  warm_catalog(ui);
  using flow::Step;
  Step step = start;
  if (start == Step::Setup && trusted) {
    step = Step::Arrange;
  } else if ((start == Step::Arrange || start == Step::Try) && !trusted) {
    step = Step::Setup;
  }
  const flow::Status status = status_of(ui);
  Tour t;
  t.flow.trusted = trusted;
  t.flow.launch_at_login = status.launch_at_login;
  t.flow.tiling = status.tiling;
  t.flow.step = step;
  return t;
}

Tour Tour::manual(Ui& ui) {
  warm_catalog(ui);
  const flow::Status status = status_of(ui);
  Tour t;
  t.flow.trusted = status.trusted;
  t.flow.launch_at_login = status.launch_at_login;
  t.flow.tiling = status.tiling;
  t.flow.manual = true;
  t.completion_recorded = true;
  return t;
}

}  // namespace velloran_agent::onboarding
