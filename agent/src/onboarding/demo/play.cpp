#include <velloran_agent/onboarding/try_it.hpp>

namespace velloran_agent::onboarding::try_it {

std::vector<Held> Play::caps(std::uint8_t action, const velloran::shortcuts::Chord& chord) const {
  const std::size_t m = chord.modifiers.keycaps().size();
  const bool just = last == action;
  std::vector<Held> out;
  const std::vector<std::string> all = chord.keycaps();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& cap = all[i];
    if (i >= m) {
      out.push_back({cap, "action", just});
    } else if (cap == "⌘") {
      out.push_back({cap, "command", held[0] || just});
    } else if (cap == "⌃") {
      out.push_back({cap, "control", held[1] || just});
    } else if (cap == "⌥") {
      out.push_back({cap, "option", held[2] || just});
    } else if (cap == "⇧") {
      out.push_back({cap, "shift", held[3] || just});
    } else {
      out.push_back({cap, "modifier", just});
    }
  }
  return out;
}

void Play::reset() {
  flash.reset();
  demo = {};
  last.reset();
  last_at = 0;
}

}  // namespace velloran_agent::onboarding::try_it
