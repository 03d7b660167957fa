#pragma once
// The commit bookkeeping of one runtime, and the measured tree a commit applies or discards.
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/commit/why.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/store.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::commit {

// A named text range the view marked.
struct TextMark {
  std::string name;
  std::string path;
  std::pair<std::uint32_t, std::uint32_t> range{};
  bool operator==(const TextMark&) const = default;
};

// View outputs carried from commit to commit and through every measure.
struct Outputs {
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> help;  // key, tooltip
  std::shared_ptr<const std::vector<TextMark>> marks;
  std::uint64_t counter = 0;
  std::optional<zevo_zovi::Color> foreground;
  std::optional<std::pair<std::array<float, 4>, std::uint64_t>> extra;
  bool flag_a = false;
  bool flag_b = false;
};

// One measure's result, owned until apply installs it or discard_measured drops it.
struct Measured {
  Outputs outputs;
  veda_layout::store::LayoutStore layout;
  std::vector<types::Node> nodes;  // pre-order
  std::optional<float> time_scale;
  std::optional<float> content_zoom;
  bool reduced_motion = false;
  bool check_caret = false;
  std::vector<memo_reuse::ReuseSpan> spans;  // runs carried over from the committed tree
};

struct CommitState {
  bool rebuild = true;  // the first frame step commits the first tree
  bool relayout = false;
  bool resized = false;
  bool settle = false;
  bool kept = false;
  why::CommitWhy why_seen;
  std::uint64_t commits = 0;
  std::uint64_t store_generation = 0;
  std::uint64_t commit_no = 0;
  double started_at = 0;
  Outputs outputs;
  float measured_scale = 0;
  std::uint8_t measured_blending = 2;  // 2: none yet
  bool force_full = false;
  veda_layout::store::LayoutStore layout;
  why::CommitWhy why;

  // Throws a measured tree away: its node buffer becomes the spare list, its layout store
  // replaces the kept one.
  void discard_measured(std::vector<types::Node>& committed, std::vector<types::Node>& spare, Measured measured);
};

}  // namespace veda::runtime::commit
