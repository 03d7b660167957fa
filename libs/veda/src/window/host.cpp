#include <veda/window/host.hpp>

#include <base/overloaded.hpp>

namespace veda::window {

std::optional<HostIndex> WakeEvent::host() const {
  return std::visit(base::Overloaded{
                        [](const Reopen&) -> std::optional<HostIndex> { return std::nullopt; },
                        [](const Quit&) -> std::optional<HostIndex> { return std::nullopt; },
                        [](const auto& e) -> std::optional<HostIndex> { return e.host; },
                    },
                    v);
}

}  // namespace veda::window
