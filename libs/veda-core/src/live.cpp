#include <zevo_zovi/live.hpp>
#include <zevo_zovi/live_slot.hpp>

#include <cmath>
#include <limits>

namespace zevo_zovi::live {
namespace {

std::atomic<std::uint64_t> NEXT{1};

std::uint64_t to_nanos(double seconds) {
  if (!(seconds > 0)) return 0;
  const double ns = seconds * 1e9;
  if (ns >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ns);
}

}  // namespace

std::optional<Slot> encode(float value) { return encode_lanes({value, 0, 0, 0}); }
std::optional<Slot> encode(Slot lanes) { return encode_lanes(lanes); }

std::shared_ptr<Wake> Wake::make(std::function<void()> waker) { return std::make_shared<Wake>(std::move(waker)); }

Wake::Wake(std::function<void()> w) : waker(std::move(w)) {}

void Wake::notify() {
  const std::uint8_t old = flags.fetch_or(1, std::memory_order_acq_rel);
  if (old != 0) return;
  if (flags.load(std::memory_order_acquire) & 2) return;
  if (waker) waker();
}

void Wake::visible(bool on) {
  if (!on) {
    flags.fetch_or(2, std::memory_order_acq_rel);
    return;
  }
  const std::uint8_t old = flags.fetch_and(static_cast<std::uint8_t>(~2), std::memory_order_acq_rel);
  if (old == 3 && waker) waker();
}

std::shared_ptr<Source> Source::make(std::optional<Slot> initial) {
  return std::make_shared<Source>(initial.value_or(Slot{}));
}

Source::Source(Slot initial) : value_(initial), id_(NEXT.fetch_add(1)) {}

Slot Source::value() const {
  std::lock_guard lock(slot_mutex_);
  return value_;
}

Slot Source::from() const {
  std::lock_guard lock(slot_mutex_);
  return from_;
}

void Source::bump_seq(std::uint8_t mode) {
  std::uint64_t old = seq_.load(std::memory_order_seq_cst);
  while (!seq_.compare_exchange_weak(old, ((old & ~std::uint64_t{3}) + 4) | (mode & 3), std::memory_order_seq_cst)) {
  }
}

Slot Source::exchange_slot(Slot value) {
  std::lock_guard lock(slot_mutex_);
  return std::exchange(value_, value);
}

void Source::follow(Slot value) {
  const auto encoded = encode_lanes(value);
  if (!encoded) return;
  const std::uint64_t mode = seq() & 3;
  const Slot old = exchange_slot(*encoded);
  const bool changed = old != *encoded;
  if (mode == 0) {
    if (changed) notify();
  } else if (mode == 1) {
    if (changed) {
      bump_seq(0);
      notify();
    }
  } else {
    bump_seq(0);
    notify();
  }
}

void Source::jump(Slot value) {
  const auto encoded = encode_lanes(value);
  if (!encoded) return;
  const std::uint64_t mode = seq() & 3;
  const Slot old = exchange_slot(*encoded);
  if (mode == 1 && old == *encoded) return;
  bump_seq(1);
  notify();
}

void Source::transition(Slot from, Slot to, double start_seconds) {
  const auto f = encode_lanes(from);
  const auto t = encode_lanes(to);
  if (!f || !t) return;
  {
    std::lock_guard lock(slot_mutex_);
    value_ = *t;
    from_ = *f;
  }
  since_.store(to_nanos(start_seconds), std::memory_order_release);
  bump_seq(2);
  notify();
}

void Source::notify() {
  std::vector<std::shared_ptr<Subscription>> subs;
  {
    std::lock_guard lock(subscribers_mutex_);
    subs = subscribers_;
  }
  for (const auto& sub : subs) {
    if (!sub->active.load(std::memory_order_acquire)) continue;
    if (auto wake = sub->wake.lock()) wake->notify();
  }
}

std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
  std::lock_guard lock(subscribers_mutex_);
  for (const auto& sub : subscribers_) {
    if (sub->wake.lock() == wake) {
      sub->active.store(true, std::memory_order_seq_cst);
      return sub;
    }
  }
  auto sub = std::make_shared<Subscription>();
  sub->wake = wake;
  sub->source = id_;
  subscribers_.push_back(sub);
  return sub;
}

Latch Bound::read() {
  std::uint64_t seq = source->seq();
  Slot slot = source->value();
  const std::uint64_t again = source->seq();
  if (again != seq) {
    slot = source->value();
    seq = again;
  }
  if (!last) {
    last.emplace(slot, seq);
    return Latch{Latch::Jump{slot}};
  }
  if (last->first == slot && last->second == seq) return Latch{Latch::Unchanged{}};
  last.emplace(slot, seq);
  switch (seq & 3) {
    case 0:
      return Latch{Latch::Follow{slot}};
    case 1:
      return Latch{Latch::Jump{slot}};
    default:
      return Latch{Latch::Transition{source->from(), slot, static_cast<double>(source->since()) * 1e-9}};
  }
}

}  // namespace zevo_zovi::live
