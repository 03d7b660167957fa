#pragma once
// The onboarding tour while it runs.
#include <velloran_agent/onboarding/arrange/board.hpp>
#include <velloran_agent/onboarding/conflicts.hpp>
#include <velloran_agent/onboarding/flow.hpp>
#include <velloran_agent/onboarding/keys.hpp>
#include <velloran_agent/onboarding/try_it.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding {

// An app's catch-all rule as it was before the arrangement wrote over it.
struct KeptPlace {
  std::string bundle_id;
  std::optional<rules::Place> before;  // none: the app had no catch-all entry
  rules::Place written;
  bool operator==(const KeptPlace&) const = default;
};

struct Tour {
  try_it::Play play;
  std::vector<conflicts::Conflict> conflicts;
  arrange::Board board;
  std::optional<std::chrono::steady_clock::time_point> granted_at;
  flow::Flow flow;
  std::optional<keys::Listener> listener;
  bool completion_recorded = false;  // also stops step recording
  bool arranged = false;
  std::optional<flow::Step> synced_step;
  // What "Undo & restore" puts back.
  std::vector<KeptPlace> kept_places;
  // The arrangement's rule write failed; shown on the try page.
  std::optional<std::string> rule_error;

  // Both warm the catalog for the practice desktop's apps.
  static Tour from_launch(flow::Step start, bool trusted, Ui& ui);
  static Tour manual(Ui& ui);
};

// The status the engine's latest snapshot reports; all false without one.
flow::Status status_of(const Ui& ui);

}  // namespace velloran_agent::onboarding
