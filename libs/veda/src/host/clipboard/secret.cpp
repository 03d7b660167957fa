// The concealed-copy slot and the hold machine.
#include <veda/host/clipboard/secret.hpp>

namespace veda::clipboard::secret {

bool Slot::step(SecretEvent event) {
  const std::lock_guard lock(mutex_);
  auto& s = state_;
  const auto kind = [&] { return s.report ? std::optional(s.report->kind) : std::nullopt; };
  if (std::holds_alternative<SecretEvent::Release>(event.v)) {
    s.released = true;
    return kind() == Report::Kind::Held || (s.holds != 0 && kind() == Report::Kind::Failed);
  }
  if (std::holds_alternative<SecretEvent::Written>(event.v)) {
    s.report = Report{Report::Kind::Held, {}};
    ++s.holds;
  } else if (auto* ended = std::get_if<SecretEvent::Ended>(&event.v)) {
    s.report = std::move(ended->report);
    if (s.holds > 0) --s.holds;
  } else if (auto* failed = std::get_if<SecretEvent::Failed>(&event.v)) {
    s.report = Report{Report::Kind::Failed, std::move(failed->message)};
  } else if (kind() == Report::Kind::Pending) {  // Dropped
    s.report = Report{s.released ? Report::Kind::Cleared : Report::Kind::Ended, {}};
  }
  return false;
}

Secret Slot::read() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

void Slot::bind(Route route) {
  const std::lock_guard lock(mutex_);
  if (!route_) route_ = std::move(route);
}

std::optional<Route> Slot::route() const {
  const std::lock_guard lock(mutex_);
  return route_;
}

Unwritten::~Unwritten() {
  if (slot_) slot_->step(SecretEvent{SecretEvent::Dropped{}});
}

HoldEffects release(std::optional<Hold>& hold, std::optional<Report> report) {
  HoldEffects out;
  std::optional<Hold> taken = std::exchange(hold, std::nullopt);
  if (!taken) return out;
  if (auto slot = taken->slot.lock()) out.push(HoldEffect{HoldEffect::Report{std::move(report), std::move(slot)}});
  if (taken->notify) out.push(HoldEffect{HoldEffect::Notify{std::move(*taken->notify)}});
  return out;
}

namespace {

const Report ENDED{Report::Kind::Ended, {}};
const Report CLEARED{Report::Kind::Cleared, {}};

}  // namespace

HoldEffects step_hold(std::optional<Hold>& hold, std::uint32_t& next_id, HoldEvent event) {
  if (auto* start = std::get_if<HoldEvent::Start>(&event.v)) {
    HoldEffects out = release(hold, ENDED);
    Hold h = std::move(start->hold);
    h.id = ++next_id;
    const auto deadline = h.deadline;
    const std::uint32_t id = h.id;
    std::optional<Notify> notify = h.notify;
    hold = std::move(h);
    out.push(HoldEffect{HoldEffect::Arm{deadline, id}});
    if (notify) out.push(HoldEffect{HoldEffect::Notify{std::move(*notify)}});
    return out;
  }
  if (std::holds_alternative<HoldEvent::Replaced>(event.v)) return release(hold, ENDED);
  if (const auto* clear = std::get_if<HoldEvent::Clear>(&event.v)) {
    if (hold && clear->unchanged) {
      HoldEffects out;
      out.push(HoldEffect{HoldEffect::ClearClipboard{}});
      return out;
    }
    return release(hold, ENDED);
  }
  if (std::holds_alternative<HoldEvent::Cleared>(event.v)) return release(hold, CLEARED);
  if (const auto* expired = std::get_if<HoldEvent::Expired>(&event.v)) {
    if (!hold || hold->id != expired->id) return {};
    if (expired->unchanged) {
      HoldEffects out;
      out.push(HoldEffect{HoldEffect::ClearClipboard{}});
      return out;
    }
    return release(hold, ENDED);
  }
  const auto& done = std::get<HoldEvent::ClearDone>(event.v);
  return release(hold, done.ok ? std::optional(CLEARED) : std::nullopt);
}

}  // namespace veda::clipboard::secret
