#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace zevo_zovi::marks {

Book BOOK;

void Book::record(std::string_view name, Instant time) {
  std::lock_guard lock(mutex_);
  for (const Milestone& m : milestones_)
    if (m.name == name) return;
  milestones_.push_back({name, time});
}

void Book::mark(std::string_view name) { record(name, std::chrono::steady_clock::now()); }

void Book::mark_once(std::atomic<bool>& flag, std::string_view name) {
  if (!flag.exchange(true, std::memory_order_acq_rel)) mark(name);
}

void Book::add(std::string_view name, std::uint64_t amount) {
  if (!counting()) return;
  std::lock_guard lock(mutex_);
  for (Counter& c : counters_) {
    if (c.name == name) {
      c.amount += amount;
      return;
    }
  }
  counters_.push_back({name, amount});
}

void Book::note(std::string_view name, std::uint64_t first, std::uint64_t second) {
  std::lock_guard lock(mutex_);
  for (const Note& n : notes_)
    if (n.name == name) return;
  notes_.push_back({name, first, second});
}

bool Book::noted(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(notes_.begin(), notes_.end(), [&](const Note& n) { return n.name == name; });
}

std::vector<Milestone> Book::marks() const {
  std::lock_guard lock(mutex_);
  return milestones_;
}

std::vector<Counter> Book::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

std::vector<Note> Book::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

bool Book::counting() const { return !presented_.load(std::memory_order_acquire); }

bool Book::presented() {
  const bool first = !presented_.exchange(true, std::memory_order_acq_rel);
  if (first) mark("frame.first.presented");
  if (!text_missed_.exchange(false, std::memory_order_acq_rel))
    mark_once(text_complete_, "text.complete");
  return first;
}

void Book::loop_waits() {
  if (presented_.load(std::memory_order_acquire)) mark_once(input_ready_, "input.ready");
}

void Book::input_arrived(bool is_key) {
  if (is_key)
    mark_once(key_arrived_, "input.key.arrived");
  else
    mark_once(press_arrived_, "input.press.arrived");
}

void Book::input_handled(bool is_key) {
  if (is_key)
    mark_once(key_handled_, "input.key.handled");
  else
    mark_once(press_handled_, "input.press.handled");
}

void Book::text_missed() { text_missed_.store(true, std::memory_order_release); }

void mark(std::string_view name) { BOOK.mark(name); }
void mark_once(std::atomic<bool>& flag, std::string_view name) { BOOK.mark_once(flag, name); }
void add(std::string_view name, std::uint64_t amount) { BOOK.add(name, amount); }
void note(std::string_view name, std::uint64_t first, std::uint64_t second) {
  BOOK.note(name, first, second);
}
bool noted(std::string_view name) { return BOOK.noted(name); }
std::vector<Milestone> marks() { return BOOK.marks(); }
bool counting() { return BOOK.counting(); }
bool presented() { return BOOK.presented(); }
void loop_waits() { BOOK.loop_waits(); }
void input_arrived(bool is_key) { BOOK.input_arrived(is_key); }
void input_handled(bool is_key) { BOOK.input_handled(is_key); }
void text_missed() { BOOK.text_missed(); }

Timed::Timed(std::string_view name, std::optional<Instant> start, Book& book)
    : name_(name), start_(start), book_(&book) {}

Timed Timed::start(std::string_view name, bool active, Book& book) {
  if (!active || !book.counting()) return Timed(name, std::nullopt, book);
  return Timed(name, std::chrono::steady_clock::now(), book);
}

Timed::Timed(Timed&& other) noexcept
    : name_(other.name_), start_(std::exchange(other.start_, std::nullopt)), book_(other.book_) {}

Timed::~Timed() {
  if (!start_) return;
  const auto elapsed = std::chrono::steady_clock::now() - *start_;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  book_->add(name_, ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

}  // namespace zevo_zovi::marks
