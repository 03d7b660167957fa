#include <platform/ui/run_loop.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::ui::run_loop {
namespace {

struct Entry {
  std::uint64_t id = 0;
  base::Duration interval{};
  std::shared_ptr<std::function<void()>> fire;  // held across a firing that cancels its timer
  DueIn due_in;
  std::optional<base::Instant> last;  // the last firing, or when the loop first saw the timer
  std::uint64_t news_seen = 0;        // the news count at the last firing
  bool firing = false;                // a loop nested in the firing does not fire it again
};

struct Timers {
  std::vector<Entry> entries;
  std::uint64_t next_id = 1;
  Entry* find(std::uint64_t id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
  }
};

Timers& timers() {
  static thread_local Timers t;
  return t;
}

// Counts from 1, so a held timer that never fired has news to act on.
std::atomic<std::uint64_t> NEWS{1};

struct WakerCell {
  std::mutex mutex;
  std::shared_ptr<const Waker> waker;
};

WakerCell& waker_cell() {
  // Never destroyed: threads still running at exit may bring news.
  static WakerCell* cell = new WakerCell;
  return *cell;
}

base::Instant next_of(Entry& e, base::Instant now) {
  if (e.due_in && e.news_seen != NEWS.load(std::memory_order_acquire)) return now;
  if (!e.last) e.last = now;
  base::Instant at = *e.last + e.interval;
  if (e.due_in) {
    if (auto due = e.due_in()) at = std::max(at, now + *due);
  }
  return at;
}

}  // namespace

Timer::Timer(Timer&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Timer::cancel() {
  if (id_ == 0) return;
  std::erase_if(timers().entries, [&](const Entry& e) { return e.id == id_; });
  id_ = 0;
}

Timer repeating(base::Duration interval, std::function<void()> fire, DueIn due_in) {
  Timers& t = timers();
  const std::uint64_t id = t.next_id++;
  Entry e;
  e.id = id;
  e.interval = std::max(interval, base::Duration(0));
  e.fire = std::make_shared<std::function<void()>>(std::move(fire));
  e.due_in = std::move(due_in);
  t.entries.push_back(std::move(e));
  return Timer(id);
}

void news() {
  NEWS.fetch_add(1, std::memory_order_acq_rel);
  std::shared_ptr<const Waker> waker;
  {
    WakerCell& cell = waker_cell();
    std::lock_guard lock(cell.mutex);
    waker = cell.waker;
  }
  if (waker && *waker) (*waker)();
}

std::optional<base::Instant> next_firing(base::Instant now) {
  std::optional<base::Instant> soonest;
  for (Entry& e : timers().entries) {
    if (e.firing) continue;
    const base::Instant at = next_of(e, now);
    if (!soonest || at < *soonest) soonest = at;
  }
  return soonest;
}

bool fire_due(base::Instant now) {
  Timers& t = timers();
  std::vector<std::uint64_t> ids;
  ids.reserve(t.entries.size());
  for (const Entry& e : t.entries) ids.push_back(e.id);
  bool fired = false;
  for (const std::uint64_t id : ids) {
    Entry* e = t.find(id);  // an earlier firing may have cancelled it
    if (!e || e->firing || next_of(*e, now) > now) continue;
    e->last = now;
    // News that comes during the firing is for the next one.
    e->news_seen = NEWS.load(std::memory_order_acquire);
    e->firing = true;
    const auto fire = e->fire;
    fired = true;
    if (*fire) (*fire)();
    if (Entry* after = t.find(id)) after->firing = false;
  }
  return fired;
}

bool any_scheduled() { return !timers().entries.empty(); }

Waker set_waker(Waker waker) {
  WakerCell& cell = waker_cell();
  auto next = waker ? std::make_shared<const Waker>(std::move(waker)) : nullptr;
  std::shared_ptr<const Waker> previous;
  {
    std::lock_guard lock(cell.mutex);
    previous = std::exchange(cell.waker, std::move(next));
  }
  return previous ? *previous : Waker{};
}

}  // namespace platform::ui::run_loop
