#pragma once
// A real window's frame trace: one JSON line per drawn frame with what changed since the
// previous line, present times when the platform reports them, and a pacing summary on close.
#include <base/clock.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dovu_diradi::trace {
class TraceChannels;
}
namespace veda::frame::present_time {
class Presents;
class Source;
}  // namespace veda::frame::present_time
namespace veda::frame::surface_stats {
struct SharedStats;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::tooling::trace {

using Box = std::array<float, 4>;  // x, y, width, height

// One element of the listing, as the trace reads it.
struct Entry {
  std::string path;
  std::optional<std::string> key;
  std::optional<std::pair<std::string, std::string>> cls;   // class and host
  std::string role = "group";
  std::optional<std::size_t> link;  // another entry's position
  Box rect{};
  Box clip{};
  float opacity = 1, scale = 1, blur = 0, aux = 0;
  std::array<float, 2> scroll{};
  std::uint32_t flags = 0;
  bool loop = false;
  bool hidden = false;
  std::array<bool, 4> markers{};
};

// A node's retarget inputs: two target pairs, the scene's pair and a scalar target.
struct NodeTargets {
  std::string path;
  std::array<float, 2> first{}, second{}, scene{};
  float scalar = 0;
};

struct Track {
  std::string label, kind;
  bool flag = false;
};

struct MotionValue {
  std::string name, kind;  // "level", "phase" or "position"
  float value = 0;
};

// Everything one frame line is built from.
struct FrameInput {
  std::vector<Entry> elements;
  std::unordered_set<std::string> blank_leaves;
  bool committed = false;  // a commit was applied this frame
  bool second = false;     // the runtime's further frame flag
  bool animating = false;
  bool pressed = false;  // a primary press holds the pointer
  std::uint16_t reasons = 0;
  std::vector<NodeTargets> nodes;
  std::vector<Track> tracks;  // sorted, no duplicates
  std::vector<std::string> events;
  std::vector<MotionValue> values;
  float position_error_px = 0;
  std::uint64_t scene_edges = 0;
  std::uint64_t retarget_lanes = 0;
  float velocity_error = 0;
};

// The frame as the host times it.
struct Timing {
  std::optional<double> target_ms;
  std::optional<std::uint64_t> frame;  // its key in the present log
  std::optional<double> hz;
  bool interval = false;
};

// Names of the animation reasons, bit 0 first.
inline constexpr std::array<std::string_view, 12> REASONS = {
    "tracks",     "growth", "scroll",      "reveal",    "loop",      "scale-settle",
    "video",      "text-flight", "live", "virtual-fill", "text-fill", "icon-anim"};

// Rounding to the nearest integer, halves away from zero.
std::int64_t round_half(double v);

class Trace {
 public:
  // Creates the parent folders, truncates the file and writes the header; an unopenable file
  // ends the process ("{path}: {error}", status 2).
  static Trace open_clock(const std::string& path, std::string_view clock, float width, float height, double hz,
                          float scale);
  Trace(Trace&&) noexcept;
  Trace& operator=(Trace&&) = delete;
  Trace(const Trace&) = delete;
  // Prints the statistics and the present summary on standard error and closes the file.
  ~Trace();

  bool trace_all = false;

  void record_surface(std::shared_ptr<frame::surface_stats::SharedStats> stats,
                      std::function<std::string()> app_stats);
  // Starts pairing lines with present times measured from `start`; earlier queued lines are
  // dropped.
  void record_presents(std::shared_ptr<frame::present_time::Source> log, base::Instant start);
  // The line of one drawn frame of a runtime; takes its event log and quality counters.
  void frame_timed_core(runtime::RuntimeCore& core, const Timing& timing, double t_ms, double cpu_ms);
  // The line of one frame from its gathered input.
  void frame_timed(FrameInput input, const Timing& timing, double t_ms, double cpu_ms);
  // Waits up to `timeout` for present times, then writes every queued line.
  void settle_presents(std::chrono::duration<double> timeout);
  // The id of a path; a new path takes the next one.
  std::uint32_t id(std::string_view path);
  // Whether a write failed (reported once; nothing is written after it).
  bool failed() const { return failed_; }

 private:
  struct Definition {
    std::string name, cls, host;
  };
  struct Record {
    std::array<std::int64_t, 6> v{};  // x, y, w, h (×100), opacity (×1000), aux (×100)
    std::uint32_t flags = 0;
    std::array<std::int64_t, 4> clip{};
    bool operator==(const Record&) const = default;
  };
  struct Recorder;

  Trace(std::FILE* file, std::string path, double hz);
  void write(std::string_view bytes);
  void flush();
  void report(int error);
  void remove_channels(std::uint32_t id);

  std::FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
  std::unique_ptr<Recorder> recorder_;
  std::shared_ptr<frame::surface_stats::SharedStats> stats_;
  std::function<std::string()> app_stats_;
  double rate_ = 60;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::uint32_t next_id_ = 1;
  std::unordered_map<std::uint32_t, Definition> definitions_;
  std::unordered_map<std::uint32_t, Record> records_;
  std::unordered_map<std::uint32_t, std::array<std::int64_t, 2>> scrolls_;
  std::unordered_map<std::uint32_t, std::array<std::string, 2>> channel_names_;
  std::unordered_map<std::uint32_t, std::array<std::int64_t, 7>> retargets_;
  std::unique_ptr<dovu_diradi::trace::TraceChannels> channels_;
  std::uint64_t commits_seen_ = 0;
};

// The present summary of a finished trace file's text; none when no line carries a present.
std::optional<std::string> summary_of(std::string_view text);

}  // namespace veda::tooling::trace
