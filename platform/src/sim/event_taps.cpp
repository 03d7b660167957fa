#include <platform/sim/event_taps.hpp>

#include <algorithm>

namespace platform::sim {

struct EventTaps::Shared {
  struct Tap {
    TapInfo info;
    cg::EventTapCallback callback = nullptr;
    void* user_info = nullptr;
  };
  std::mutex mutex;
  bool trusted = true;
  bool source_fails = false;
  bool main_available = true;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Tap> taps;  // by id, which is creation order
  std::vector<cg::TapRunLoopSourceRef> main_sources;
};

namespace {

class SimPort final : public cg::MachPort {
 public:
  SimPort(std::weak_ptr<EventTaps::Shared> shared, std::uint64_t id) : shared(std::move(shared)), id(id) {}
  ~SimPort() override {
    if (auto s = shared.lock()) {
      std::lock_guard lock(s->mutex);
      s->taps.erase(id);
    }
  }
  std::weak_ptr<EventTaps::Shared> shared;
  std::uint64_t id;
};

class TapSource final : public cg::TapRunLoopSource {
 public:
  explicit TapSource(cg::MachPortRef port) : port(std::move(port)) {}
  cg::MachPortRef port;  // a source keeps its port alive
};

std::uint64_t id_of(const cg::MachPortRef& port) {
  auto* p = dynamic_cast<const SimPort*>(port.get());
  return p == nullptr ? 0 : p->id;
}

std::uint64_t id_of(const cg::TapRunLoopSourceRef& source) {
  auto* s = dynamic_cast<const TapSource*>(source.get());
  return s == nullptr ? 0 : id_of(s->port);
}

bool listening(const EventTaps::Shared::Tap& tap) {
  return tap.info.enabled && tap.info.on_main_run_loop && !tap.info.invalidated;
}

struct Call {
  std::uint64_t id;
  cg::EventTapCallback callback;
  void* user_info;
};

}  // namespace

EventTaps::EventTaps(cg::InputState& input) : input_(input), shared_(std::make_shared<Shared>()) {}

EventTaps::~EventTaps() = default;

void EventTaps::set_trusted(bool trusted) {
  std::lock_guard lock(shared_->mutex);
  shared_->trusted = trusted;
}

void EventTaps::set_source_fails(bool fails) {
  std::lock_guard lock(shared_->mutex);
  shared_->source_fails = fails;
}

void EventTaps::set_main_run_loop_available(bool available) {
  std::lock_guard lock(shared_->mutex);
  shared_->main_available = available;
}

std::size_t EventTaps::post(const cg::Event& event) {
  std::vector<Call> calls;
  {
    std::lock_guard lock(shared_->mutex);
    // Head-inserted taps see events first, the latest inserted in front.
    for (auto it = shared_->taps.rbegin(); it != shared_->taps.rend(); ++it)
      if (it->second.info.placement == cg::TapPlacement::HeadInsert) calls.push_back({it->first, it->second.callback, it->second.user_info});
    for (const auto& [id, tap] : shared_->taps)
      if (tap.info.placement == cg::TapPlacement::TailAppend) calls.push_back({id, tap.callback, tap.user_info});
  }
  std::size_t seen = 0;
  for (const auto& call : calls) {
    {
      // A callback may have removed or switched off another tap meanwhile.
      std::lock_guard lock(shared_->mutex);
      auto it = shared_->taps.find(call.id);
      if (it == shared_->taps.end() || !listening(it->second) ||
          (it->second.info.mask & cg::event_mask_bit(event.type)) == 0)
        continue;
    }
    ++seen;
    call.callback(nullptr, event.type, &event, call.user_info);
  }
  return seen;
}

std::size_t EventTaps::disable_taps(cg::EventTypeCode notice) {
  std::vector<Call> calls;
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& [id, tap] : shared_->taps) {
      if (!listening(tap)) continue;
      tap.info.enabled = false;
      calls.push_back({id, tap.callback, tap.user_info});
    }
  }
  cg::Event event;
  event.type = notice;
  for (const auto& call : calls) {
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->taps.contains(call.id)) continue;
    }
    call.callback(nullptr, notice, &event, call.user_info);
  }
  return calls.size();
}

std::vector<TapInfo> EventTaps::taps() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<TapInfo> out;
  for (const auto& [id, tap] : shared_->taps) out.push_back(tap.info);
  return out;
}

cg::MachPortRef EventTaps::tap_create(cg::TapLocation location, cg::TapPlacement placement, cg::TapOptions options,
                                      cg::EventMask mask, cg::EventTapCallback callback, void* user_info) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->trusted || callback == nullptr) return nullptr;
  std::uint64_t id = shared_->next_id++;
  Shared::Tap tap;
  tap.info = TapInfo{location, placement, options, mask, true, false, false};
  tap.callback = callback;
  tap.user_info = user_info;
  shared_->taps.emplace(id, tap);
  return std::make_shared<SimPort>(shared_, id);
}

cg::TapRunLoopSourceRef EventTaps::create_run_loop_source(const cg::MachPortRef& port) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->source_fails || id_of(port) == 0) return nullptr;
  return std::make_shared<TapSource>(port);
}

bool EventTaps::main_run_loop_available() {
  std::lock_guard lock(shared_->mutex);
  return shared_->main_available;
}

void EventTaps::add_to_main_run_loop(const cg::TapRunLoopSourceRef& source) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->taps.find(id_of(source));
  if (it == shared_->taps.end()) return;
  it->second.info.on_main_run_loop = true;
  if (std::find(shared_->main_sources.begin(), shared_->main_sources.end(), source) == shared_->main_sources.end())
    shared_->main_sources.push_back(source);
}

void EventTaps::remove_from_main_run_loop(const cg::TapRunLoopSourceRef& source) {
  cg::TapRunLoopSourceRef held;  // declared first so it dies after the lock: the port's destructor locks
  std::lock_guard lock(shared_->mutex);
  auto found = std::find(shared_->main_sources.begin(), shared_->main_sources.end(), source);
  if (found == shared_->main_sources.end()) return;
  held = *found;
  shared_->main_sources.erase(found);
  auto it = shared_->taps.find(id_of(source));
  if (it != shared_->taps.end()) it->second.info.on_main_run_loop = false;
}

void EventTaps::tap_enable(const cg::MachPortRef& port, bool enable) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->taps.find(id_of(port));
  if (it != shared_->taps.end() && !it->second.info.invalidated) it->second.info.enabled = enable;
}

void EventTaps::invalidate(const cg::MachPortRef& port) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->taps.find(id_of(port));
  if (it != shared_->taps.end()) {
    it->second.info.invalidated = true;
    it->second.info.enabled = false;
  }
}

std::int64_t EventTaps::integer_value_field(cg::EventRef event, cg::EventField field) {
  if (event == nullptr) return 0;
  switch (field) {
    case cg::EventField::KeyboardEventAutorepeat:
      return event->autorepeat;
    case cg::EventField::KeyboardEventKeycode:
      return event->key_code;
  }
  return 0;
}

std::uint64_t EventTaps::flags(cg::EventRef event) { return event == nullptr ? 0 : event->flags; }

cg::Location EventTaps::location(cg::EventRef event) { return event == nullptr ? cg::Location{} : event->location; }

std::optional<cg::GestureEvent> EventTaps::gesture_event(cg::EventRef event) {
  if (event == nullptr) return std::nullopt;
  return event->appkit;
}

std::uint32_t EventTaps::pressed_mouse_buttons() {
  std::uint32_t bits = 0;
  const cg::MouseButton buttons[] = {cg::MouseButton::Left, cg::MouseButton::Right, cg::MouseButton::Center};
  for (std::uint32_t i = 0; i < 3; ++i)
    if (input_.button_state(cg::EventSourceState::CombinedSession, buttons[i])) bits |= 1u << i;
  return bits;
}

void UserDefaults::set_boolean(const std::string& key, std::optional<bool> value) {
  std::lock_guard lock(mutex_);
  if (value)
    values_[key] = *value;
  else
    values_.erase(key);
}

std::optional<bool> UserDefaults::boolean(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::sim
