#pragma once
// The start-up log: milestones, counters and notes from any thread until the first frame
// reaches the screen. First one wins; counting stops at the first presentation.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zevo_zovi::marks {

using Instant = std::chrono::steady_clock::time_point;

struct Milestone {
  std::string_view name;
  Instant time;
};
struct Counter {
  std::string_view name;
  std::uint64_t amount = 0;
};
struct Note {
  std::string_view name;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

// One book of marks; the process keeps one, BOOK. Names are static text.
class Book {
 public:
  void mark(std::string_view name);
  // Sets the flag; records the milestone only if the flag was clear.
  void mark_once(std::atomic<bool>& flag, std::string_view name);
  void add(std::string_view name, std::uint64_t amount);
  void note(std::string_view name, std::uint64_t first, std::uint64_t second);
  bool noted(std::string_view name) const;
  std::vector<Milestone> marks() const;
  std::vector<Counter> counters() const;
  std::vector<Note> notes() const;
  bool counting() const;
  bool presented();
  void loop_waits();
  void input_arrived(bool is_key);
  void input_handled(bool is_key);
  void text_missed();

 private:
  void record(std::string_view name, Instant time);

  mutable std::mutex mutex_;
  std::vector<Milestone> milestones_;
  std::vector<Counter> counters_;
  std::vector<Note> notes_;
  std::atomic<bool> presented_{false};
  std::atomic<bool> input_ready_{false};
  std::atomic<bool> key_arrived_{false};
  std::atomic<bool> press_arrived_{false};
  std::atomic<bool> key_handled_{false};
  std::atomic<bool> press_handled_{false};
  std::atomic<bool> text_missed_{false};
  std::atomic<bool> text_complete_{false};
};

// The process-wide book.
extern Book BOOK;

void mark(std::string_view name);
void mark_once(std::atomic<bool>& flag, std::string_view name);
void add(std::string_view name, std::uint64_t amount);
void note(std::string_view name, std::uint64_t first, std::uint64_t second);
bool noted(std::string_view name);
std::vector<Milestone> marks();
bool counting();
bool presented();
void loop_waits();
void input_arrived(bool is_key);
void input_handled(bool is_key);
void text_missed();

// Adds its lifetime in nanoseconds to the counter of its name when dropped, if active.
class Timed {
 public:
  static Timed start(std::string_view name, bool active, Book& book = BOOK);
  Timed(Timed&& other) noexcept;
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;
  ~Timed();

  bool active() const { return start_.has_value(); }

 private:
  Timed(std::string_view name, std::optional<Instant> start, Book& book);

  std::string_view name_;
  std::optional<Instant> start_;
  Book* book_;
};

}  // namespace zevo_zovi::marks
