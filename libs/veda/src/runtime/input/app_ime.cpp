#include <veda/runtime/input/app_ime.hpp>

#include <dudo_veru/ime.hpp>

namespace veda::runtime::input::app_ime {

bool AppComposition::step(const dudo_veru::ime::Ime& event) {
  using dudo_veru::ime::Ime;
  if (const auto* p = std::get_if<Ime::Preedit>(&event.v)) {
    if (p->text.view().empty())
      text.reset();
    else
      text = dudo_veru::Wiped(p->text.view());
    return false;
  }
  if (std::holds_alternative<Ime::Commit>(event.v)) {
    text.reset();
    return false;
  }
  if (std::holds_alternative<Ime::Disabled>(event.v)) {
    const bool cancelled = text.has_value();
    text.reset();
    return cancelled;
  }
  return false;
}

}  // namespace veda::runtime::input::app_ime
