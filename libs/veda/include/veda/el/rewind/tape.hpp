#pragma once
// The rewind tape: per named node and frame, its rectangle and opacity as integers, kept as
// one base state plus per-frame deltas within a time horizon and a byte budget.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace veda::rewind::tape {

// x, y, width, height in hundredths of a point, then opacity in thousandths.
using Sample = std::array<std::int32_t, 5>;

// The value times `unit`, rounded half away from zero and saturated to 32 bits; NaN is 0.
std::int32_t fixed(float value, double unit);
Sample sample_of(const std::array<float, 4>& rect, float opacity);

// A frame on the tape: its time and how many words it wrote.
struct Mark {
  double time = 0;
  std::uint32_t words = 0;
  bool operator==(const Mark&) const = default;
};

// A record is a header word (track << 5 | mask of the values that follow) and the values; a
// mask of 0 ends the track.
inline constexpr std::uint32_t MASK_BITS = 5;
inline constexpr std::uint32_t ALL_VALUES = 0x1F;

// What a tape keeps unless its app asks otherwise: ten seconds, 8 MiB.
inline constexpr double HORIZON = 10;
inline constexpr std::uint64_t BUDGET = 8u << 20;

class Tape {
 public:
  Tape(double horizon_seconds, std::uint64_t byte_budget) : horizon_(horizon_seconds), budget_(byte_budget) {}

  bool frozen = false;  // records nothing and does not compact while set

  std::optional<std::uint32_t> track_of(std::uint64_t identity) const;
  std::uint32_t intern(std::uint64_t identity, std::string name);
  // Opens a frame; the frame number advances, wrapping past 0.
  void begin(double time, float width, float height);
  // Only the first sample of a track in a frame counts.
  void record_sample(std::uint32_t track, const Sample& sample);
  // Ends the open frame: end records, its mark, trimming and compaction when tracks pile up.
  void end();
  // Drops tracks nothing refers to and renumbers the rest densely.
  void compact();
  // The window rests: compacts and gives memory back.
  void rest();

  std::uint64_t byte_size() const;
  std::size_t tracks() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  const std::deque<std::uint32_t>& words() const { return words_; }
  const std::deque<Mark>& marks() const { return marks_; }
  const std::vector<std::optional<Sample>>& base() const { return base_; }
  std::uint32_t frame() const { return frame_; }
  std::uint32_t written() const { return total_words_; }
  std::array<float, 2> window() const { return {width_, height_}; }
  // For tests of the wrap: the frame number the next begin advances from.
  void set_frame(std::uint32_t frame) { frame_ = frame; }

 private:
  void fold_oldest();

  bool open_ = false;
  double time_ = 0;
  std::uint32_t frame_start_words_ = 0;
  std::vector<std::string> names_;
  std::vector<Sample> last_;
  std::vector<std::uint32_t> last_frame_;
  std::vector<std::uint32_t> previous_, current_;
  std::deque<Mark> marks_;
  std::deque<std::uint32_t> words_;
  std::uint32_t total_words_ = 0;
  std::vector<std::optional<Sample>> base_;
  std::unordered_map<std::uint64_t, std::uint32_t> index_;
  double horizon_;
  std::uint64_t budget_;
  float width_ = 0, height_ = 0;
  std::uint64_t name_bytes_ = 0;
  std::uint64_t compact_at_ = 4096;
  std::uint32_t frame_ = 0;
};

}  // namespace veda::rewind::tape
