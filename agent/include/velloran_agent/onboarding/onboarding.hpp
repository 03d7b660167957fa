#pragma once
// The tour's effects on the engine and the system, and its upkeep from the poll hook.
#include <velloran_agent/onboarding/flow.hpp>
#include <velloran_agent/onboarding/tour.hpp>

#include <veda/el/tx.hpp>
#include <velloran/app/carried.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::onboarding {

inline constexpr std::chrono::nanoseconds GRANT_DELAY{700'000'000};

void apply(Ui& ui, flow::Effect effect);
// Once per step change: conflicts on Setup, the key listener, the inventory request on Arrange.
void sync(Ui& ui);
void listen_on_try_it(Ui& ui, flow::Step step);
// True when anything visible changed.
bool poll(Ui& ui, veda::el::tx::Tx& tx);
bool pressed(Ui& ui, std::uint8_t chord, veda::el::tx::Tx& tx);
void resolve(Ui& ui, std::size_t index);
bool inventory(Ui& ui, velloran::app::Inventory inventory);
// One event: the flow, its effect, the step record and the sync. Gives whether a tour is left.
bool run(Ui& ui, const flow::Event& event);

}  // namespace velloran_agent::onboarding

namespace velloran_agent::onboarding::view {

// The press path of the tour's buttons: `run`, then focus on the practice desktop on Try.
void advance(Ui& ui, const flow::Event& event, veda::el::tx::Tx& tx);

}  // namespace velloran_agent::onboarding::view
