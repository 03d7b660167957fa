#pragma once
// The fill machine: keeps remounting while lists that measure their rows still leave wanted
// rows unmounted, and backs off, then gives up, when remounting makes no progress.
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace veda::runtime::virtual_list::fill {

enum class FillState : std::uint8_t { Idle = 0, Filling = 1, Waiting = 2, GaveUp = 3 };

struct FillEvent {
  bool timer_fired = false;
  std::uint32_t timer_id = 0;
  bool unfilled = false;  // some enrolled list still wants a new window
  bool restart = false;   // a scroll area holding such a list is moving
  double now = 0;
  std::uint64_t shortfall = 0;  // rows of the overscan ranges not mounted
};

struct Remount {
  bool operator==(const Remount&) const = default;
};
struct WakeAt {
  double at = 0;
  bool operator==(const WakeAt&) const = default;
};
using FillEffect = std::variant<Remount, WakeAt>;

struct Fill {
  std::optional<std::pair<std::uint32_t, double>> pending;  // wake id, time
  FillState state = FillState::Idle;
  std::uint8_t retries = 0;
  std::uint16_t frames = 0;
  std::uint32_t wait_id = 0;
  std::uint64_t value = 0;  // the deadline's bits while Waiting, else the smallest shortfall
  std::uint64_t saved_best = 0;
  std::uint32_t generation = 0;
  // Set when a run finished with nothing missing; cleared by a restart or by a change of the
  // lists' rows or windows, so a full window does not start filling again every frame.
  bool settled = false;

  zevo_zovi::machine::Effects<FillEffect> step(const FillEvent& e);
  double deadline() const;
};

}  // namespace veda::runtime::virtual_list::fill
