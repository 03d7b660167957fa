#include <zevo_zovi/live.hpp>
#include <zevo_zovi/live_slot.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace zevo_zovi::live {
namespace {

std::atomic<std::uint64_t> SOURCE_NEXT{1};

using Raw = unsigned __int128;

Raw pack(const Slot& s) {
  Raw r;
  std::memcpy(&r, s.data(), sizeof r);
  return r;
}

Slot unpack(Raw r) {
  Slot s;
  std::memcpy(s.data(), &r, sizeof r);
  return s;
}

// Whole nanoseconds of a start time, saturating; negative and NaN times are 0.
std::uint64_t to_nanos(double seconds) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  if (!(seconds > 0)) return 0;
  if (seconds >= 18446744073.709551615) return MAX;
  const auto whole = static_cast<std::uint64_t>(seconds);
  const auto nanos = static_cast<std::uint64_t>((seconds - static_cast<double>(whole)) * 1e9);
  if (whole > (MAX - nanos) / 1000000000u) return MAX;
  return whole * 1000000000u + nanos;
}

// The slot rule for one blended lane: NaN becomes 0, then the usual encoding.
float blend_lane(double t, float to, float from) {
  const auto v = static_cast<float>(t * static_cast<double>(to) + (1 - t) * static_cast<double>(from));
  if (std::isnan(v)) return 0;
  constexpr float MAX = std::numeric_limits<float>::max();
  if (v == 0) return 0.0f;
  if (v > MAX) return MAX;
  if (v < -MAX) return -MAX;
  return v;
}

bool same_owner(const std::weak_ptr<Wake>& a, const std::shared_ptr<Wake>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::optional<Slot> encode(float value) { return encode_lanes({value, 0, 0, 0}); }
std::optional<Slot> encode(Slot lanes) { return encode_lanes(lanes); }

AtomicSlot::AtomicSlot(Slot initial) : raw_(pack(initial)) {}

// Every slot operation is one lock cmpxchg16b, a full barrier: stronger than each ordering
// asked for, so the barriers around slot accesses need no fence of their own. A read is a
// compare-and-swap that writes back what it found; an exchange guesses that the slot already
// holds the new value, so an unchanged write costs one instruction. The file is compiled
// with -mcx16: a per-function target attribute is not enough for clang, which then calls
// __sync_val_compare_and_swap_16, a function no library provides.
#if defined(__x86_64__) && !defined(__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16)
#error "live.cpp needs -mcx16"
#endif
Slot AtomicSlot::load(std::memory_order) const {
  auto* raw = const_cast<Raw*>(&raw_);
  return unpack(__sync_val_compare_and_swap(raw, Raw{0}, Raw{0}));
}

void AtomicSlot::store(Slot value, std::memory_order order) { exchange(value, order); }

Slot AtomicSlot::exchange(Slot value, std::memory_order) {
  const Raw next = pack(value);
  Raw expected = next;
  for (;;) {
    const Raw seen = __sync_val_compare_and_swap(&raw_, expected, next);
    if (seen == expected) return unpack(seen);
    expected = seen;
  }
}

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

double Linear::start(const std::shared_ptr<Wake>& wake, double now) {
  std::lock_guard lock(mutex);
  std::erase_if(starts, [](const auto& pair) { return pair.first.expired(); });
  for (const auto& [seen, at] : starts)
    if (same_owner(seen, wake)) return at;
  starts.emplace_back(wake, now);
  return now;
}

std::shared_ptr<Source> Source::make(std::optional<Slot> initial) {
  return std::make_shared<Source>(initial.value_or(Slot{}));
}

Source::Source(Slot initial) : value_(initial), id_(SOURCE_NEXT.fetch_add(1)) {}

Source::~Source() {
  Node* node = subscribers_.load(std::memory_order_acquire);
  while (node != nullptr) delete std::exchange(node, node->next);
}

Slot Source::value() const { return value_.load(std::memory_order_acquire); }
Slot Source::from() const { return from_.load(std::memory_order_acquire); }

std::size_t Source::subscriber_count() const {
  std::size_t n = 0;
  for (Node* node = subscribers_.load(std::memory_order_acquire); node != nullptr; node = node->next) ++n;
  return n;
}

void Source::bump_seq(std::uint8_t mode) {
  std::uint64_t old = seq_.load(std::memory_order_seq_cst);
  while (!seq_.compare_exchange_weak(old, ((old & ~std::uint64_t{3}) + 4) | (mode & 3u), std::memory_order_seq_cst)) {
  }
}

std::shared_ptr<Linear> Source::linear_now() const {
  if (!has_linear_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(linear_mutex_);
  return linear_;
}

void Source::set_linear(std::shared_ptr<Linear> l) {
  std::lock_guard lock(linear_mutex_);
  has_linear_.store(l != nullptr, std::memory_order_release);
  linear_ = std::move(l);
  running_ = false;
}

void Source::end_run() {
  if (!has_linear_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(linear_mutex_);
  if (!running_) return;
  linear_.reset();
  running_ = false;
  has_linear_.store(false, std::memory_order_release);
}

void Source::follow(Slot value) {
  const auto encoded = encode_lanes(value);
  if (!encoded) return;
  end_run();
  const std::uint64_t mode = seq_.load(std::memory_order_acquire) & 3;
  const bool changed = value_.exchange(*encoded, std::memory_order_acq_rel) != *encoded;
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
  end_run();
  const std::uint64_t mode = seq_.load(std::memory_order_acquire) & 3;
  const bool changed = value_.exchange(*encoded, std::memory_order_acq_rel) != *encoded;
  if (mode == 1 && !changed) return;
  bump_seq(1);
  notify();
}

void Source::transition(Slot from, Slot to, double start_seconds) {
  const auto f = encode_lanes(from);
  const auto t = encode_lanes(to);
  if (!f || !t) return;
  end_run();
  value_.store(*t, std::memory_order_seq_cst);
  from_.store(*f, std::memory_order_seq_cst);
  since_.store(to_nanos(start_seconds), std::memory_order_release);
  bump_seq(2);
  notify();
}

void Source::run(Slot from, Slot to, double seconds) {
  const auto f = encode_lanes(from);
  const auto t = encode_lanes(to);
  if (!f || !t || !std::isfinite(seconds) || seconds < 0) return;
  auto lin = std::make_shared<Linear>();
  lin->from = *f;
  lin->duration = seconds;
  // The run first: a reader that sees it before the new value still starts from `from`.
  {
    std::lock_guard lock(linear_mutex_);
    linear_ = std::move(lin);
    running_ = true;
    has_linear_.store(true, std::memory_order_release);
  }
  from_.store(*f, std::memory_order_seq_cst);
  value_.store(*t, std::memory_order_seq_cst);
  bump_seq(3);
  notify();
}

void Source::notify() {
  for (Node* node = subscribers_.load(std::memory_order_acquire); node != nullptr; node = node->next) {
    const Subscription& sub = *node->subscription;
    if (!sub.active.load(std::memory_order_acquire)) continue;
    if (auto wake = sub.wake.lock()) wake->notify();
  }
}

std::shared_ptr<Subscription> Source::subscribe(const std::shared_ptr<Wake>& wake) {
  // Looks through [node, stop) for this wake's subscription and reactivates it.
  auto find = [&](Node* node, Node* stop) -> std::shared_ptr<Subscription> {
    for (; node != stop; node = node->next) {
      if (same_owner(node->subscription->wake, wake)) {
        node->subscription->active.store(true, std::memory_order_seq_cst);
        return node->subscription;
      }
    }
    return nullptr;
  };
  Node* head = subscribers_.load(std::memory_order_acquire);
  if (auto found = find(head, nullptr)) return found;
  auto sub = std::make_shared<Subscription>();
  sub->wake = wake;
  sub->source = id_;
  auto* node = new Node{sub, head};
  // A failed push re-reads only the nodes pushed meanwhile, so two threads subscribing the
  // same wake still leave one subscription.
  while (!subscribers_.compare_exchange_weak(node->next, node, std::memory_order_seq_cst,
                                             std::memory_order_acquire)) {
    if (auto found = find(node->next, head)) {
      delete node;
      return found;
    }
    head = node->next;
  }
  return sub;
}

double Bound::attach(const std::shared_ptr<Wake>& wake, double now) {
  if (const auto lin = source->linear_now()) return lin->start(wake, now);
  return now;
}

std::pair<Latch, bool> Bound::read(const std::shared_ptr<Wake>& wake, double now) {
  Source& s = *source;
  std::uint64_t seq = s.seq();
  Slot slot = s.value();  // a full barrier between the two sequence reads
  const std::uint64_t again = s.seq();
  if (again != seq) {
    slot = s.value();
    seq = again;
  }

  if (const auto held = s.linear_now()) {
    const Linear& lin = *held;
    const double start = held->start(wake, now);
    Slot value = slot;
    bool animating = false;
    if (lin.duration != 0) {
      double t = (now - start) / lin.duration;
      if (t < 0) t = 0;
      if (t < 1) {
        animating = true;
        if (t == 0) {
          value = lin.from;
        } else {
          for (std::size_t i = 0; i < 4; ++i) value[i] = blend_lane(t, slot[i], lin.from[i]);
        }
      }
    }
    if (last && last->first == value && last->second == seq) return {Latch{Latch::Unchanged{}}, animating};
    last.emplace(value, seq);
    return {Latch{Latch::Jump{value}}, animating};
  }

  if (!last) {
    last.emplace(slot, seq);
    return {Latch{Latch::Jump{slot}}, false};
  }
  if (last->first == slot && last->second == seq) return {Latch{Latch::Unchanged{}}, false};
  last.emplace(slot, seq);
  switch (seq & 3) {
    case 0:
      return {Latch{Latch::Follow{slot}}, false};
    case 1:
      return {Latch{Latch::Jump{slot}}, false};
    default: {
      const Slot from = s.from();
      const double since = static_cast<double>(s.since()) * 1e-9;
      return {Latch{Latch::Transition{from, slot, since}}, false};
    }
  }
}

namespace {

// The version counter in two exact float lanes: low and high 24 bits.
Slot version_slot(std::uint64_t n) {
  return {static_cast<float>(n & 0xFFFFFF), static_cast<float>((n >> 24) & 0xFFFFFF), 0, 0};
}
std::uint64_t version_of(const Slot& s) {
  return static_cast<std::uint64_t>(s[0]) | (static_cast<std::uint64_t>(s[1]) << 24);
}

}  // namespace

LiveText LiveText::make(std::string initial) {
  LiveText lt;
  lt.mutex = std::make_shared<std::mutex>();
  lt.text = std::make_shared<std::shared_ptr<const std::string>>(std::make_shared<const std::string>(std::move(initial)));
  lt.version = Source::make();
  return lt;
}

void LiveText::write(std::string next) const {
  {
    std::lock_guard lock(*mutex);
    *text = std::make_shared<const std::string>(std::move(next));
    version->follow(version_slot(version_of(version->value()) + 1));
  }
}

std::optional<std::shared_ptr<const std::string>> LiveText::read(Slot& last_version) const {
  if (version->value() == last_version) return std::nullopt;
  std::lock_guard lock(*mutex);
  last_version = version->value();
  return *text;
}

}  // namespace zevo_zovi::live
