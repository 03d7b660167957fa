#pragma once
// Live values: a small value any thread publishes and elements bind to, read once per
// frame without rebuilding the tree. Sources and wakes cross threads (std::shared_ptr).
#include <zevo_zovi/records.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zevo_zovi::live {

// The encoding every published value goes through: none for NaN, +0 for zeros,
// ±3.4028235e38 for infinities.
std::optional<Slot> encode(float value);
std::optional<Slot> encode(Slot lanes);

// One window runtime's wake handle: bit 0 pending, bit 1 hidden.
class Wake {
 public:
  static std::shared_ptr<Wake> make(std::function<void()> waker);
  explicit Wake(std::function<void()> waker);

  // Calls the waker once until the owner clears the pending bit; never while hidden.
  void notify();
  // Becoming visible delivers a wake that arrived while hidden.
  void visible(bool on);
  // The owner's frame step: takes and clears the flags.
  std::uint8_t take() { return flags.exchange(0, std::memory_order_acq_rel); }

  std::function<void()> waker;
  std::atomic<std::uint8_t> flags{0};
};

struct Subscription {
  std::weak_ptr<Wake> wake;
  std::uint64_t source = 0;
  std::atomic<bool> active{true};
};

// A linear transition readers apply; each runtime runs it from when it first saw it.
struct Linear {
  Slot from{};
  double duration = 0;  // seconds
  std::mutex mutex;
  std::vector<std::pair<std::weak_ptr<Wake>, double>> starts;

  // This runtime's start time of the transition: when it first asked.
  double start(const std::shared_ptr<Wake>& wake, double now);
};

// The 16-byte slot as one 128-bit word, moved by single atomic operations.
class AtomicSlot {
 public:
  explicit AtomicSlot(Slot initial = {});
  Slot load(std::memory_order order) const;
  void store(Slot value, std::memory_order order);
  Slot exchange(Slot value, std::memory_order order);

 private:
  alignas(16) unsigned __int128 raw_ = 0;
};

class Source {
 public:
  // A source holding the slot (zero lanes when none), mode follow, the next id.
  static std::shared_ptr<Source> make(std::optional<Slot> initial = std::nullopt);
  explicit Source(Slot initial);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  // Writes; a value that encodes to none writes nothing and wakes nobody.
  void follow(Slot value);
  void jump(Slot value);
  void transition(Slot from, Slot to, double start_seconds);
  // A linear run from `from` to `to` over `seconds`, which each runtime starts when it first
  // reads it; the next follow, jump or transition write ends it.
  void run(Slot from, Slot to, double seconds);
  void bump_seq(std::uint8_t mode);
  // Wakes every active subscriber whose wake is still alive.
  void notify();
  // The subscription of that wake, made active; one per wake.
  std::shared_ptr<Subscription> subscribe(const std::shared_ptr<Wake>& wake);

  Slot value() const;
  Slot from() const;
  std::uint64_t since() const { return since_.load(std::memory_order_acquire); }
  std::uint64_t seq() const { return seq_.load(std::memory_order_acquire); }
  std::uint64_t id() const { return id_; }
  // Subscriptions on the list, live or dead.
  std::size_t subscriber_count() const;

  // Swapped whole by `run` and the other writes; readers lock only while one is held.
  std::shared_ptr<Linear> linear_now() const;
  void set_linear(std::shared_ptr<Linear> l);

 private:
  struct Node {
    std::shared_ptr<Subscription> subscription;
    Node* next = nullptr;
  };

  // Ends a run before another kind of write.
  void end_run();

  mutable std::mutex linear_mutex_;
  std::shared_ptr<Linear> linear_;
  std::atomic<bool> has_linear_{false};
  bool running_ = false;  // the held linear is a run, which other writes end; under the mutex
  AtomicSlot value_;
  AtomicSlot from_;
  std::uint64_t id_ = 0;
  std::atomic<std::uint64_t> since_{0};
  std::atomic<std::uint64_t> seq_{0};
  std::atomic<Node*> subscribers_{nullptr};
};

// What a binding reads: 0 Unchanged, 1 Jump, 2 Follow, 3 Transition.
struct Latch {
  struct Unchanged {
    bool operator==(const Unchanged&) const = default;
  };
  struct Jump {
    Slot value{};
    bool operator==(const Jump&) const = default;
  };
  struct Follow {
    Slot value{};
    bool operator==(const Follow&) const = default;
  };
  struct Transition {
    Slot from{};
    Slot to{};
    double start = 0;  // seconds
    bool operator==(const Transition&) const = default;
  };
  std::variant<Unchanged, Jump, Follow, Transition> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Latch&) const = default;
};

// One element binding to a source.
struct Bound {
  std::optional<std::pair<Slot, std::uint64_t>> last;  // the value returned and its seq
  std::shared_ptr<Source> source;
  std::uint8_t prop = 0;  // the element property the source drives

  // The start time to use for the source: its transition's start for this runtime, else now.
  double attach(const std::shared_ptr<Wake>& wake, double now);
  // The latest value for this binding and whether a linear transition is still running.
  std::pair<Latch, bool> read(const std::shared_ptr<Wake>& wake, double now);
  // The same for sources without a linear transition.
  Latch read() { return read(nullptr, 0).first; }
  bool operator==(const Bound&) const = default;
};

// Versioned text: the text and a source whose slot is its version.
struct LiveText {
  std::shared_ptr<std::mutex> mutex;
  std::shared_ptr<std::shared_ptr<const std::string>> text;
  std::shared_ptr<Source> version;

  static LiveText make(std::string initial);
  // Replaces the text, moves the version on and wakes the version's subscribers.
  void write(std::string next) const;
  // The text when its version differs from `last_version`, which is then updated.
  std::optional<std::shared_ptr<const std::string>> read(Slot& last_version) const;
};

}  // namespace zevo_zovi::live
