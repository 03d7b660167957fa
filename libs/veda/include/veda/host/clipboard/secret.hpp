#pragma once
// Concealed copies: the writer's shared slot, the hold the clipboard keeps while the text is
// on the pasteboard, and the machine that ends it.
#include <veda/host/clipboard/client.hpp>
#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace veda::clipboard::secret {

// 0 Pending, 1 Held, 2 Cleared, 3 Ended, 4 Failed (with the message).
struct Report {
  enum class Kind : std::uint8_t { Pending, Held, Cleared, Ended, Failed };
  Kind kind = Kind::Pending;
  std::string message;  // Failed only
  bool operator==(const Report&) const = default;
};

struct Secret {
  bool released = false;  // the writer withdrew the copy
  std::uint32_t holds = 0;
  std::optional<Report> report = Report{};  // absent after a clear that failed
};

// Events of a slot: Release 0, Written 1, Ended 2, Failed 3, Dropped 4.
struct SecretEvent {
  struct Release {};
  struct Written {};
  struct Ended {
    std::optional<Report> report;
  };
  struct Failed {
    std::string message;
  };
  struct Dropped {};
  std::variant<Release, Written, Ended, Failed, Dropped> v;
};

class Slot {
 public:
  // Applies one event; true when a clear request is needed (a withdrawal of held text).
  bool step(SecretEvent event);
  Secret read() const;
  // The route is bound once; a later offer is dropped.
  void bind(Route route);
  std::optional<Route> route() const;

 private:
  mutable std::mutex mutex_;
  Secret state_;
  std::optional<Route> route_;
};

// Held by the pending write until the worker is done with it; the last one to go tells the
// slot it was dropped.
class Unwritten {
 public:
  explicit Unwritten(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Unwritten(const Unwritten&) = delete;
  Unwritten& operator=(const Unwritten&) = delete;
  ~Unwritten();
  const std::shared_ptr<Slot>& slot() const { return slot_; }

 private:
  std::shared_ptr<Slot> slot_;
};

struct Hold {
  std::optional<std::int64_t> change_count;
  std::optional<base::Instant> deadline;  // none: the sum overflowed, it never expires by time
  std::weak_ptr<Slot> slot;
  std::optional<Notify> notify;
  std::uint64_t text_hash = 0;
  std::uint32_t id = 0;
};

struct HoldEvent {
  struct Start {
    Hold hold;
  };
  struct Replaced {};
  struct Clear {
    bool unchanged = false;
  };
  struct Cleared {};
  struct Expired {
    std::uint32_t id = 0;
    bool unchanged = false;
  };
  struct ClearDone {
    bool ok = false;
  };
  std::variant<Start, Replaced, Clear, Cleared, Expired, ClearDone> v;
};

struct HoldEffect {
  struct ClearClipboard {};
  struct Report {
    std::optional<secret::Report> report;
    std::shared_ptr<Slot> slot;
  };
  struct Notify {
    clipboard::Notify notify;
  };
  struct Arm {
    std::optional<base::Instant> deadline;
    std::uint32_t id = 0;
  };
  std::variant<ClearClipboard, Report, Notify, Arm> v;
};

using HoldEffects = zevo_zovi::machine::Effects<HoldEffect>;

HoldEffects step_hold(std::optional<Hold>& hold, std::uint32_t& next_id, HoldEvent event);
// Ends the current hold with the report for its slot.
HoldEffects release(std::optional<Hold>& hold, std::optional<Report> report);

}  // namespace veda::clipboard::secret
