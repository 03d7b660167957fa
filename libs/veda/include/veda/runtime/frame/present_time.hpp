#pragma once
// When frames reached the display: a log the drawable observer fills from the platform's
// threads, the trace's tracker that pairs present times with its records, and the spread and
// summary of a trace's presents.
#include <base/clock.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {
class Drawables;
class Window;
}

namespace veda::frame::present_time {

// A drawable's number and when it was presented; none for a discarded drawable.
using Arrival = std::pair<std::uint64_t, std::optional<base::Instant>>;

// Where present times come from.
class Source {
 public:
  virtual ~Source() = default;
  // Appends what arrived since the last call.
  virtual void take(std::vector<Arrival>& out) = 0;
};

// The instant of platform time `t` (seconds), given `now` and the platform's `media_now`;
// none when the difference is too large for the timeline.
std::optional<base::Instant> instant_at(base::Instant now, double media_now, double t);

// The present-time log of one window, shared with the platform's presented callbacks.
class Log final : public Source {
 public:
  // The clock of `take`, and the platform's present-time clock in seconds.
  Log(const base::Clock& clock, std::function<double()> media_now);

  std::atomic<std::uint64_t> issued{0};
  std::atomic<std::uint64_t> latest{0};
  std::atomic<std::uint64_t> presented{0};
  std::atomic<bool> wake{false};
  bool quiet = false;  // keeps numbers only

  // A drawable was handed out: its number.
  std::uint64_t issue();
  // Any thread: drawable n was presented at platform time t (0: discarded). True when the main
  // loop should be woken.
  bool on_presented(std::uint64_t n, double t);
  void take(std::vector<Arrival>& out) override;

 private:
  const base::Clock& clock_;
  std::function<double()> media_now_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, double>> entries_;
};

namespace metal {

// The window's drawables numbered in the log as they are handed out, their present times
// reported into it from the server's thread. Hooked surfaces are kept in one process-wide list:
// a second hook on one surface adds a second entry (the first one's log keeps numbering), and
// dropping either unhooks the surface and removes all its entries. Attach and drop on the main
// thread; the surface hands out drawables on any thread.
class LayerHook {
 public:
  // None where the window server gives no present times. `wake` runs, on the server's thread,
  // after a present while the log asks for wakes.
  static std::optional<LayerHook> attach(const std::shared_ptr<::platform::ui::Window>& window,
                                         std::shared_ptr<Log> log, std::function<void()> wake);
  LayerHook(LayerHook&& other) noexcept;
  LayerHook& operator=(LayerHook&& other) noexcept;
  ~LayerHook();

  // Hooked entries of live surfaces, process-wide.
  static std::size_t entries();

 private:
  LayerHook() = default;
  void release() noexcept;
  // Weak: a window that went first leaves nothing to unhook, and its entries match no
  // later window that happens to share its address.
  std::weak_ptr<::platform::ui::Window> window_;
  ::platform::ui::Drawables* layer_ = nullptr;
};

}  // namespace metal

// The trace's present tracker: one record per traced frame, written once its present time
// came (or was given up).
class Presents {
 public:
  enum class State : std::uint8_t { Empty = 0, Waiting = 1, Presented = 2, Dropped = 3 };
  struct Record {
    State state = State::Empty;
    std::uint64_t drawable = 0;
    double present_ms = 0;
    std::string json;  // the record's object without its closing brace
    std::uint32_t waited = 0;
    bool dt = false;
  };
  // Writes after which a waiting record goes out without a present time.
  static constexpr std::uint32_t WAIT_WRITES = 32;

  Presents(base::Instant origin, std::shared_ptr<Source> source) : origin_(origin), source_(std::move(source)) {}

  // A traced frame's record; drawable none: it waits for nothing.
  void push(std::string json, std::optional<std::uint64_t> drawable, bool dt);
  // Pairs arrived present times with the waiting records.
  void poll();
  // Writes finished records as lines; `flush` writes every record.
  void write_ready(std::FILE* out, bool flush);
  std::size_t pending() const { return records_.size(); }
  // Whether a record still waits for its present time.
  bool waiting() const;

 private:
  bool last_valid_ = false;
  double last_present_ms_ = 0;
  std::deque<Record> records_;
  std::vector<Arrival> arrivals_;
  base::Instant origin_;
  std::shared_ptr<Source> source_;
};

struct Spread {
  double p50 = 0;
  double p95 = 0;
  double max = 0;
  // None for no values.
  static std::optional<Spread> of(std::vector<double> values);
  bool operator==(const Spread&) const = default;
};

struct Summary {
  std::optional<Spread> interval;
  std::optional<Spread> lag;
  double rate = 60;  // Hz
  std::uint64_t frames = 0;
  std::uint64_t presented = 0;
  std::uint64_t skipped = 0;
  std::uint64_t bunched = 0;
  std::uint64_t missed = 0;

  std::string text() const;
};

}  // namespace veda::frame::present_time
