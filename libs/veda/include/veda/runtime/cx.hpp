#pragma once
// The context a view function builds with.
#include <veda/runtime/memo/reads.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veda::runtime::cx {

// View outputs that travel with the commit state from build to build: the scope record, the
// text marks, boxes and flags.
struct Carried {
  std::optional<std::string> scope;
  std::shared_ptr<const std::vector<std::string>> marks;  // names of the marked text ranges
  std::optional<std::array<float, 4>> boxes;
  bool flag_a = false;
  bool flag_b = false;
};

struct CxCore {
  CxCore() = default;
  CxCore(CxCore&&) noexcept = default;
  CxCore& operator=(CxCore&&) noexcept = default;
  // Copies go through clone, which checks the borrow of the reads.
  CxCore(const CxCore&) = delete;
  CxCore& operator=(const CxCore&) = delete;

  float width = 0;
  float height = 0;
  float scale = 1;
  bool dark = true;
  bool reduce_motion = false;
  // The runtime's values; a view may ask for others.
  float time_scale = 1;
  float content_zoom = 1;
  bool sticky = false;  // stays set once any absorbed context set it
  // The rectangles the view saw at the last commit, and the reads it made in this build.
  memo::reads::LayoutRects layout_rects;
  std::vector<memo::reads::LayoutRead> layout_reads;
  std::shared_ptr<Carried> carried;  // shared with the commit state
  std::optional<std::pair<std::string, memo::reads::Rect>> focus_rect;
  std::shared_ptr<const void> snapshot;  // a snapshot scope's block
  bool request_a = false;  // the two request flags absorb takes over
  bool request_b = false;

  // A borrow of `layout_reads`; a second writer, or any borrow beside a writer, stops the
  // program.
  class ReadsBorrow {
   public:
    ReadsBorrow(const CxCore& cx, bool write);
    ReadsBorrow(const ReadsBorrow&) = delete;
    ReadsBorrow& operator=(const ReadsBorrow&) = delete;
    ~ReadsBorrow();

   private:
    const CxCore& cx_;
    bool write_;
  };

  // Every member copied, shared members gaining a reference; stops while the reads are
  // borrowed for writing.
  CxCore clone() const;
  // Takes the other's request flags and carried block, keeps the sticky flag when either has
  // it and notes the other's reads after this one's, in order; stops while the reads are
  // borrowed.
  void absorb(CxCore other);

  // Records a read of the named element and answers the rectangle the last layout gave it
  // (none before the first layout, or when no element carries the name).
  std::optional<memo::reads::Rect> read_layout(std::string name, std::optional<memo::reads::Same> same = {},
                                               std::uint64_t tag = 0);

 private:
  mutable std::uint32_t readers_ = 0;
  mutable bool writer_ = false;
};

}  // namespace veda::runtime::cx
