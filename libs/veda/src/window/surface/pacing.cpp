#include <veda/window/surface/pacing.hpp>

#include <base/overloaded.hpp>

namespace veda::window::surface::pacing {

bool HiddenPace::apply(HiddenPace& pace, const Event& event) {
  return std::visit(base::Overloaded{
                        [&](const Poll& p) {
                          if (pace.state == Off) return true;
                          if (p.at < pace.at + HIDDEN_GAP) {
                            pace.state = Waiting;
                            return false;
                          }
                          if (pace.state == Waiting) pace.state = Armed;
                          return true;
                        },
                        [&](const Tick& t) {
                          if (pace.state != Waiting || t.at < pace.at + HIDDEN_GAP) return false;
                          pace.state = Armed;
                          return true;
                        },
                        [&](const Set& s) {
                          pace.state = Armed;
                          pace.at = s.at;
                          return false;
                        },
                        [&](const Reset&) {
                          pace.state = Off;
                          return false;
                        },
                    },
                    event);
}

}  // namespace veda::window::surface::pacing
