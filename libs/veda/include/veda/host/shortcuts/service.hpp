#pragma once
// Global shortcuts bound to app handlers. The app's hub keeps the handlers and the
// registrations waiting for a window; each attached window's engine, on the host thread,
// owns the hot-key backend; any thread reaches that engine through the hub's control.
#include <veda/el/records.hpp>
#include <veda/host/shortcuts/machine.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>


namespace veda::shortcuts::service {

using machine::Job;
using machine::Wake;
using Stamp = std::shared_ptr<std::atomic<std::uint64_t>>;

// Runs engine work on the host thread, from any thread.
class Control {
 public:
  explicit Control(std::uint64_t owner) : owner_(owner) {}
  std::uint64_t owner() const { return owner_; }

  // Runs the job on the owner's engine: at once on the attached thread, else queued for the
  // host's drain while this thread waits. AppNotRunning when it cannot run.
  std::expected<void, ShortcutError> call_erased(const Stamp* stamp, Job job);
  std::expected<void, ShortcutError> call_stamped(const Stamp& stamp, Job job) { return call_erased(&stamp, std::move(job)); }
  bool current(std::uint64_t generation) const { return current_.load() == generation; }
  std::uint64_t epoch() const { return epoch_.load(); }

 private:
  friend class Guard;
  std::uint64_t owner_;
  std::mutex mutex_;
  machine::Attachment state_;
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<std::uint64_t> current_{0};
};

class HubCore {
 public:
  HubCore();
  const std::shared_ptr<Control>& control() const { return control_; }
  // Sets the app's name once; the first call wins.
  void named(std::string name);
  std::string name() const;

  // Checks the chord and takes an id and an uncommitted stamp.
  std::expected<std::pair<ShortcutId, Stamp>, ShortcutError> prepare_register(const parse::Shortcut& shortcut);
  // Binds the chord on the engine (waiting for the host when called off its thread).
  std::expected<void, ShortcutError> commit_register(ShortcutId id, parse::Shortcut shortcut, const Stamp& stamp);
  // Asks the engine to release a binding.
  std::expected<void, ShortcutError> unregister(ShortcutId id);
  // Prints "veda: {}" and keeps the error.
  void record_error(ShortcutError error);
  std::vector<ShortcutError> errors() const;

 private:
  std::shared_ptr<Control> control_;
  mutable std::mutex errors_mutex_;
  std::vector<ShortcutError> errors_;
  mutable std::mutex name_mutex_;
  std::optional<std::string> name_;
};

// A handler over the app state, type-erased: the state arrives as its address.
using Handler = std::shared_ptr<const std::function<void(void* state, el::Tx&)>>;

struct HandlerMap {
  std::mutex mutex;
  std::map<ShortcutId, std::pair<Stamp, Handler>> entries;
};

// The app's shortcut hub, one per app inside its request hub.
struct Hub {
  std::shared_ptr<HubCore> core = std::make_shared<HubCore>();
  std::shared_ptr<HandlerMap> handlers = std::make_shared<HandlerMap>();
  std::mutex pending_mutex;
  std::vector<std::pair<std::expected<parse::Shortcut, ShortcutError>, Handler>> pending;

  // Registers the chord text with the next window that attaches.
  void add(std::string_view text, Handler handler);
};

// The host thread's engine of one app: the bindings and the backend behind them.
class Engine {
 public:
  Engine(std::string name, Sink sink, Factory factory, PlatformArg platform)
      : name_(std::move(name)), sink_(std::move(sink)), factory_(std::move(factory)), platform_(platform) {}
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::expected<void, ShortcutError> apply(machine::BindEvent event);
  const machine::Bindings& bindings() const { return bindings_; }

 private:
  machine::Bindings bindings_;
  std::string name_;
  Sink sink_;
  Factory factory_;
  PlatformArg platform_;
};

// Every binding any engine of the process holds: (id, chord, app name).
struct NativeEntry {
  ShortcutId id = 0;
  parse::Shortcut shortcut;
  std::string app;
};
std::vector<NativeEntry> native_bindings();

// The host waker of one attachment; emptied at detach so later wakes do nothing.
struct HostWake {
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> waker;
};

// Brackets a window's run of app updates; presses for that window are handled inside it.
class Receiving {
 public:
  explicit Receiving(std::uint64_t generation);
  ~Receiving();
  Receiving(const Receiving&) = delete;
  Receiving& operator=(const Receiving&) = delete;

 private:
  std::pair<bool, std::uint64_t> previous_;
};
// Whether the window of this generation is draining app updates on this thread now.
bool receiving(std::uint64_t generation);

// Makes the press sink of one attachment for the engine's backend.
using SinkMaker = std::function<Sink(const Wake& wake, const std::shared_ptr<void>& alive, std::uint64_t generation)>;

// A window's hold on the app's shortcuts.
class Guard {
 public:
  // Attaches on this (the host) thread; the pending registrations are made here.
  static Guard attach_core(Hub& hub, std::shared_ptr<const std::function<void()>> waker, PlatformArg platform,
                           const SinkMaker& make_sink, Factory factory = backend);
  Guard(Guard&& other) noexcept = default;
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  ~Guard();

  // Runs the engine jobs queued for this attachment.
  void drain();
  Receiving receiving() const { return Receiving(generation_); }
  std::uint64_t generation() const { return generation_; }

 private:
  Guard() = default;
  std::shared_ptr<Control> control_;
  std::shared_ptr<void> alive_;
  std::weak_ptr<HostWake> host_wake_;
  std::uint64_t generation_ = 0;
  std::function<void(std::uint64_t)> route_;
};

}  // namespace veda::shortcuts::service

namespace veda::shortcuts::service {

// The presses of one attachment waiting for their delivery updates.
struct Delivery {
  Wake wake;
  std::weak_ptr<void> alive;
  std::uint64_t generation = 0;
  std::mutex mutex;
  std::deque<std::pair<ShortcutId, std::optional<std::string>>> presses;
};

enum class Delivered : std::uint8_t { Ran, Dropped, Again };

// One delivery update's step: runs the oldest press's handler when this attachment's window
// is receiving, asks for another try while another window drains, drops it otherwise.
Delivered deliver_core(Delivery& delivery, const Control* control, HandlerMap* handlers, void* state, el::Tx& tx);

}  // namespace veda::shortcuts::service
