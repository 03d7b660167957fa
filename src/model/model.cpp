#include <velloran/model.hpp>

#include <unordered_set>

namespace velloran::model {

std::optional<PhysicalWindowId> Slot::bound_window() const {
  if (const auto* bound = std::get_if<Bound>(&binding)) return bound->window;
  return std::nullopt;
}

std::optional<std::string> Model::validate() const {
  std::unordered_set<SlotId> ids;
  std::unordered_set<PhysicalWindowId> owned;
  for (const Slot& slot : slots) {
    if (!ids.insert(slot.id).second) return fmt::format("duplicate slot ID {}", slot.id);
    const PhysicalWindowId& owner = std::visit(
        [](const auto& b) -> const PhysicalWindowId& {
          if constexpr (std::is_same_v<std::decay_t<decltype(b)>, Bound>) {
            return b.window;
          } else {
            return b.previous;
          }
        },
        slot.binding);
    if (!owned.insert(owner).second) return fmt::format("window {} is owned more than once", owner.window_id);
    if (const auto* unresolved = std::get_if<Unresolved>(&slot.binding)) {
      for (const auto& candidate : unresolved->candidates) {
        if (candidate.app != unresolved->previous.app)
          return fmt::format("slot {} has cross-application candidates", slot.id);
      }
    }
  }
  for (SlotId id : ids) {
    if (id >= next_slot_id) return std::string("next_slot_id does not exceed every existing slot ID");
  }
  return std::nullopt;
}

}  // namespace velloran::model

using namespace velloran::model;

fmt::format_context::iterator fmt::formatter<AppInstanceId>::format(const AppInstanceId& v,
                                                                    fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "AppInstanceId", base::field("pid", v.pid),
                            base::field("launched_at", v.launched_at));
}

fmt::format_context::iterator fmt::formatter<PhysicalWindowId>::format(const PhysicalWindowId& v,
                                                                       fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "PhysicalWindowId", base::field("app", v.app),
                            base::field("window_id", v.window_id));
}

fmt::format_context::iterator fmt::formatter<BindingState>::format(const BindingState& v,
                                                                   fmt::format_context& ctx) const {
  if (const auto* b = std::get_if<Bound>(&v)) return base::write_tuple(ctx.out(), "Bound", b->window);
  const auto& u = std::get<Unresolved>(v);
  return base::write_struct(ctx.out(), "Unresolved", base::field("previous", u.previous),
                            base::field("candidates", u.candidates), base::field("since", u.since));
}
