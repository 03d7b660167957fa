#include <velloran_agent/onboarding/try_it.hpp>

#include <platform/key_names.hpp>

namespace velloran_agent::onboarding::try_it {

std::vector<Held> Play::caps(std::uint8_t action, const velloran::shortcuts::Chord& chord) const {
  namespace names = platform::key_names;
  const std::size_t m = chord.modifiers.keycaps().size();
  const bool just = last == action;
  std::vector<Held> out;
  const std::vector<std::string> all = chord.keycaps();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& cap = all[i];
    if (i >= m) {
      out.push_back({cap, "action", just});
    } else if (cap == names::modifier(names::Modifier::Command)) {
      out.push_back({cap, "command", held[0] || just});
    } else if (cap == names::modifier(names::Modifier::Control)) {
      out.push_back({cap, "control", held[1] || just});
    } else if (cap == names::modifier(names::Modifier::Option)) {
      out.push_back({cap, "option", held[2] || just});
    } else if (cap == names::modifier(names::Modifier::Shift)) {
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
