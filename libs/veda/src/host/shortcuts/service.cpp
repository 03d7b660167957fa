#include <veda/host/shortcuts/service.hpp>

#include <base/overloaded.hpp>
#include <base/panic.hpp>

#include <cstdio>
#include <future>

namespace veda::shortcuts::service {
namespace {

std::atomic<ShortcutId> NEXT_ID{1};
std::atomic<std::uint64_t> NEXT_OWNER{1};
std::atomic<std::uint64_t> NEXT_GENERATION{1};

std::mutex native_mutex;
std::vector<NativeEntry>& native_list() {
  static std::vector<NativeEntry> list;
  return list;
}

struct EngineCell {
  std::unique_ptr<Engine> engine;
  bool borrowed = false;
};

// owner → (generation, engine), on the host thread.
std::map<std::uint64_t, std::pair<std::uint64_t, std::shared_ptr<EngineCell>>>& engines() {
  thread_local std::map<std::uint64_t, std::pair<std::uint64_t, std::shared_ptr<EngineCell>>> map;
  return map;
}

std::pair<bool, std::uint64_t>& receiving_slot() {
  thread_local std::pair<bool, std::uint64_t> slot{false, 0};
  return slot;
}

void call_wake(const Wake& wake) {
  if (wake && *wake) (*wake)();
}

void run_borrowed(EngineCell& cell, Job& job) {
  if (cell.borrowed) base::panic("shortcut engine already borrowed");
  cell.borrowed = true;
  job(*cell.engine);
  cell.borrowed = false;
}

std::optional<ShortcutId> take_id() {
  ShortcutId id = NEXT_ID.load();
  while (true) {
    if (id == UINT32_MAX) return std::nullopt;
    if (NEXT_ID.compare_exchange_weak(id, id + 1)) return id;
  }
}

}  // namespace

void Hub::add(std::string_view text, Handler handler) {
  std::lock_guard lock(pending_mutex);
  pending.emplace_back(parse::Shortcut::from_str(text), std::move(handler));
}

std::expected<void, ShortcutError> Control::call_erased(const Stamp* stamp, Job job) {
  const auto not_running = std::unexpected(ShortcutError::of(ShortcutError::Kind::AppNotRunning));
  std::unique_lock lock(mutex_);
  auto effects = machine::step_attachment(state_, {machine::AttachEvent::Call{std::this_thread::get_id()}});
  if (stamp && *stamp) (*stamp)->store(epoch_.load());
  auto it = std::move(effects).into_iter();
  auto effect = it.next();
  if (!effect) return not_running;
  if (auto* here = std::get_if<machine::AttachEffect::RunHere>(&effect->v)) {
    lock.unlock();
    auto found = engines().find(owner_);
    if (found == engines().end()) return not_running;
    auto cell = found->second.second;
    run_borrowed(*cell, job);
    call_wake(here->wake);
    return {};
  }
  if (std::holds_alternative<machine::AttachEffect::MustQueue>(effect->v)) {
    // The promise dies unfulfilled when the job is dropped unrun: a broken promise.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    Job wrapped = [job = std::move(job), done](Engine& engine) {
      job(engine);
      done->set_value();
    };
    auto queued = machine::step_attachment(state_, {machine::AttachEvent::Queue{std::move(wrapped)}});
    done.reset();
    lock.unlock();
    auto q = std::move(queued).into_iter();
    while (auto e = q.next())
      if (auto* w = std::get_if<machine::AttachEffect::WakeHost>(&e->v)) call_wake(w->wake);
    try {
      future.get();
      return {};
    } catch (const std::future_error&) {
      return not_running;
    }
  }
  return not_running;
}

HubCore::HubCore() : control_(std::make_shared<Control>(NEXT_OWNER.fetch_add(1))) {}

void HubCore::named(std::string name) {
  std::lock_guard lock(name_mutex_);
  if (!name_) name_ = std::move(name);
}

std::string HubCore::name() const {
  std::lock_guard lock(name_mutex_);
  return name_.value_or(std::string());
}

std::expected<std::pair<ShortcutId, Stamp>, ShortcutError> HubCore::prepare_register(const parse::Shortcut& shortcut) {
  if (!shortcut.is_function_key() && (shortcut.mods & (parse::CONTROL | parse::OPTION | parse::COMMAND)) == 0)
    return std::unexpected(ShortcutError::invalid_accelerator(shortcut.to_string() + " needs ⌘, ⌃ or ⌥"));
  const auto id = take_id();
  if (!id) return std::unexpected(ShortcutError::backend("shortcut id space exhausted"));
  return std::pair{*id, std::make_shared<std::atomic<std::uint64_t>>(0)};
}

std::expected<void, ShortcutError> HubCore::commit_register(ShortcutId id, parse::Shortcut shortcut, const Stamp& stamp) {
  auto slot = std::make_shared<std::optional<std::expected<void, ShortcutError>>>();
  auto called = control_->call_stamped(stamp, [slot, id, shortcut](Engine& engine) {
    bool taken = false;
    {
      std::lock_guard lock(native_mutex);
      for (const auto& e : native_list())
        if (e.shortcut == shortcut) taken = true;
    }
    *slot = engine.apply({machine::BindEvent::Register{id, shortcut, taken}});
  });
  if (!called) return called;
  if (!*slot) return std::unexpected(ShortcutError::of(ShortcutError::Kind::AppNotRunning));
  return **slot;
}

std::expected<void, ShortcutError> HubCore::unregister(ShortcutId id) {
  auto slot = std::make_shared<std::optional<std::expected<void, ShortcutError>>>();
  auto called = control_->call_erased(nullptr, [slot, id](Engine& engine) {
    *slot = engine.apply({machine::BindEvent::Unregister{id}});
  });
  if (!called) return called;
  if (!*slot) return std::unexpected(ShortcutError::of(ShortcutError::Kind::AppNotRunning));
  return **slot;
}

void HubCore::record_error(ShortcutError error) {
  std::fprintf(stderr, "veda: %s\n", error.message().c_str());
  std::lock_guard lock(errors_mutex_);
  errors_.push_back(std::move(error));
}

std::vector<ShortcutError> HubCore::errors() const {
  std::lock_guard lock(errors_mutex_);
  return errors_;
}

std::expected<void, ShortcutError> Engine::apply(machine::BindEvent event) {
  std::expected<void, ShortcutError> result;
  auto effects = machine::step_bindings(bindings_, std::move(event));
  auto it = std::move(effects).into_iter();
  const auto backend_of = [&]() -> Backend& {
    auto* connected = std::get_if<machine::Connected>(&bindings_);
    if (!connected) base::panic("internal error: entered unreachable code: the machine only asks a connected engine");
    return *connected->backend;
  };
  while (auto effect = it.next()) {
    std::visit(base::Overloaded{
                   [&](machine::BindEffect::Fail& e) { result = std::unexpected(std::move(e.error)); },
                   [&](machine::BindEffect::Connect& e) {
                     auto made = factory_(platform_, sink_);
                     if (!made) {
                       result = std::unexpected(made.error());
                       return;
                     }
                     result = apply({machine::BindEvent::Connected{std::move(*made), e.id, e.shortcut}});
                   },
                   [&](machine::BindEffect::Register& e) {
                     auto registered = backend_of().register_shortcut(e.id, e.shortcut);
                     if (registered)
                       result = apply({machine::BindEvent::Registered{e.id, e.shortcut}});
                     else
                       result = apply({machine::BindEvent::Failed{registered.error()}});
                   },
                   [&](machine::BindEffect::Unregister& e) {
                     auto gone = backend_of().unregister(e.id);
                     if (gone)
                       result = apply({machine::BindEvent::Unregistered{e.id}});
                     else
                       result = std::unexpected(gone.error());
                   },
                   [&](machine::BindEffect::Claim& e) {
                     std::lock_guard lock(native_mutex);
                     native_list().push_back({e.id, e.shortcut, name_});
                   },
                   [&](machine::BindEffect::Release& e) {
                     std::lock_guard lock(native_mutex);
                     std::erase_if(native_list(), [&](const NativeEntry& n) { return n.id == e.id; });
                   },
                   [&](machine::BindEffect::ReleaseAll& e) {
                     std::lock_guard lock(native_mutex);
                     std::erase_if(native_list(), [&](const NativeEntry& n) { return e.bound.contains(n.id); });
                   },
                   [&](machine::BindEffect::DropBackend& e) { e.backend.reset(); },
               },
               effect->v);
  }
  return result;
}

Engine::~Engine() { (void)apply({machine::BindEvent::Shutdown{}}); }

std::vector<NativeEntry> native_bindings() {
  std::lock_guard lock(native_mutex);
  return native_list();
}

Receiving::Receiving(std::uint64_t generation) : previous_(receiving_slot()) { receiving_slot() = {true, generation}; }
Receiving::~Receiving() { receiving_slot() = previous_; }
bool receiving(std::uint64_t generation) {
  const auto& slot = receiving_slot();
  return slot.first && slot.second == generation;
}

Guard Guard::attach_core(Hub& hub, std::shared_ptr<const std::function<void()>> waker, PlatformArg platform,
                         const SinkMaker& make_sink, Factory factory) {
  Guard guard;
  guard.generation_ = NEXT_GENERATION.fetch_add(1);
  guard.alive_ = std::make_shared<int>(0);
  auto host_wake = std::make_shared<HostWake>();
  host_wake->waker = std::move(waker);
  guard.host_wake_ = host_wake;
  Wake wake = std::make_shared<const std::function<void()>>([host_wake] {
    std::shared_ptr<const std::function<void()>> w;
    {
      std::lock_guard lock(host_wake->mutex);
      w = host_wake->waker;
    }
    if (w && *w) (*w)();
  });
  auto& core = *hub.core;
  guard.control_ = core.control();
  Sink sink = make_sink(wake, guard.alive_, guard.generation_);
  auto cell = std::make_shared<EngineCell>();
  cell->engine = std::make_unique<Engine>(core.name(), std::move(sink), std::move(factory), platform);
  // A previous engine of this app on this thread shuts down here.
  engines()[guard.control_->owner()] = {guard.generation_, std::move(cell)};

  {
    auto& control = *guard.control_;
    std::unique_lock lock(control.mutex_);
    control.epoch_.fetch_add(1);
    control.current_.store(guard.generation_);
    auto effects = machine::step_attachment(
        control.state_, {machine::AttachEvent::Attach{guard.generation_, wake, std::this_thread::get_id()}});
    lock.unlock();
    auto it = std::move(effects).into_iter();
    while (auto e = it.next())
      if (auto* w = std::get_if<machine::AttachEffect::WakeHost>(&e->v)) call_wake(w->wake);
  }
  auto handlers = hub.handlers;
  guard.route_ = [handlers](std::uint64_t epoch) {
    std::lock_guard lock(handlers->mutex);
    std::erase_if(handlers->entries, [&](const auto& entry) { return entry.second.first->load() <= epoch; });
  };

  std::lock_guard pending_lock(hub.pending_mutex);
  auto pending = std::exchange(hub.pending, {});
  for (auto& [parsed, handler] : pending) {
    if (!parsed) {
      core.record_error(parsed.error());
      continue;
    }
    auto prepared = core.prepare_register(*parsed);
    if (!prepared) {
      core.record_error(prepared.error());
      continue;
    }
    const auto [id, stamp] = *prepared;
    {
      std::lock_guard lock(hub.handlers->mutex);
      hub.handlers->entries[id] = {stamp, handler};
    }
    auto committed = core.commit_register(id, *parsed, stamp);
    if (!committed) {
      {
        std::lock_guard lock(hub.handlers->mutex);
        hub.handlers->entries.erase(id);
      }
      core.record_error(committed.error());
    }
  }
  return guard;
}

void Guard::drain() {
  if (!control_) return;
  machine::Attachment* state = &control_->state_;
  std::unique_lock lock(control_->mutex_);
  auto effects = machine::step_attachment(*state, {machine::AttachEvent::Drain{generation_}});
  lock.unlock();
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    auto* run = std::get_if<machine::AttachEffect::Run>(&e->v);
    if (!run) continue;
    auto found = engines().find(control_->owner());
    if (found == engines().end() || found->second.first != generation_) continue;  // dropped unrun
    auto cell = found->second.second;
    for (auto& job : run->jobs) run_borrowed(*cell, job);
  }
}

Guard::~Guard() {
  if (!control_) return;
  if (auto host_wake = host_wake_.lock()) {
    std::lock_guard lock(host_wake->mutex);
    host_wake->waker.reset();
  }
  std::uint64_t epoch = 0;
  std::uint64_t current = 0;
  zevo_zovi::machine::Effects<machine::AttachEffect> effects;
  {
    std::lock_guard lock(control_->mutex_);
    effects = machine::step_attachment(control_->state_, {machine::AttachEvent::Detach{}});
    epoch = control_->epoch_.load();
    current = control_->current_.load();
  }
  // Dropping the queued jobs breaks their callers' waits.
  { auto dropped = std::move(effects).into_iter(); while (dropped.next()) {} }
  auto& map = engines();
  if (auto found = map.find(control_->owner()); found != map.end() && found->second.first == generation_) {
    auto cell = std::move(found->second.second);
    map.erase(found);
    cell.reset();  // shuts the engine down
  }
  if (generation_ == current && route_) route_(epoch);
}

}  // namespace veda::shortcuts::service

