#pragma once
// The onboarding tour while it runs.
namespace velloran_agent::onboarding {

// Least form: the tour's state arrives with the tour itself.
struct Tour {
  bool manual = false;  // begun by hand, not resumed at launch
};

}  // namespace velloran_agent::onboarding
