#pragma once
// A window's redraw requests: every request reaches the windowing layer, and the record keeps
// when the first outstanding one was made.
#include <base/clock.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace veda::window::surface::redraw {

enum class Effect : std::uint8_t { None = 0, AskRedraw = 1 };

struct Request {
  base::Instant at;
};
struct TurnEnd {
  base::Instant at;
};
using Event = std::variant<Request, TurnEnd>;

struct Redraw {
  std::optional<base::Instant> pending_since;  // none: idle

  static std::pair<Redraw, Effect> step(Redraw state, const Event& event) {
    if (const auto* r = std::get_if<Request>(&event)) {
      if (!state.pending_since) state.pending_since = r->at;
      return {state, Effect::AskRedraw};
    }
    return {state, Effect::None};
  }
};

}  // namespace veda::window::surface::redraw
