#pragma once
// A laid-out text: clusters and glyphs in text order, and, once broken, lines of glyph runs
// and inline boxes in visual order. Built by a `RangedBuilder`, broken by `break_all_lines`
// or one line at a time through `BreakLines`, placed by `align`.
#include <typeset/face.hpp>
#include <typeset/font.hpp>
#include <typeset/records.hpp>
#include <typeset/style.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace typeset {

// One glyph; x and y are offsets from the pen, the advance moves it on.
struct Glyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  float advance = 0;
  bool operator==(const Glyph&) const = default;
};

// Where a line may start, before a cluster.
enum class Boundary : std::uint8_t { None = 0, Soft = 1, Mandatory = 2 };

// One extended grapheme cluster, the unit of breaking, hit testing and carets.
struct Cluster {
  Range text;
  std::uint32_t style = 0;  // index into Layout::styles
  std::uint32_t glyph_start = 0;
  std::uint32_t glyph_count = 0;
  Whitespace whitespace = Whitespace::None;
  Boundary boundary = Boundary::None;
  std::uint8_t level = 0;  // bidi embedding level; odd is right to left
  float advance = 0;  // shaped, pixels
  float spacing = 0;  // letter and word spacing, pixels
  // Placement, once lines are aligned: the left edge. The line and the room justification
  // adds are the layout's to tell (Layout::cluster_line, Layout::extra): few texts need
  // a field apiece for them.
  float x = 0;
  std::uint32_t font = 0;  // index into Layout::fonts

  bool rtl() const { return (level & 1) != 0; }

  float effective_advance() const { return advance + spacing; }
  bool is_line_break() const { return whitespace == Whitespace::Newline; }
  // Spaces that hang at a line's end and stretch in balanced wrapping; a tab does neither.
  bool is_space_like() const { return whitespace == Whitespace::Space; }
  bool operator==(const Cluster&) const = default;
};

// An object of a given size placed in the text before the character at `index`.
struct InlineBox {
  std::uint64_t id = 0;
  std::uint32_t index = 0;
  float width = 0;
  float height = 0;
  bool operator==(const InlineBox&) const = default;
};

// A box on its line: x and y of its top-left corner.
struct PlacedBox {
  std::uint64_t id = 0;
  std::uint32_t index = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::optional<float> extra;  // the value given with the box, if any
  bool operator==(const PlacedBox&) const = default;
};

// The clusters of a run in visual order. A run's clusters are consecutive in the text, so
// the list is a range of indices into Layout::clusters, walked backwards in a right-to-left
// run: a line holds no list of its own per run.
class RunClusters {
 public:
  class iterator {
   public:
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    std::uint32_t operator*() const { return step_ > 0 ? at_ : at_ - 1; }
    iterator& operator++() {
      at_ += static_cast<std::uint32_t>(step_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    friend class RunClusters;
    iterator(std::uint32_t at, int step) : at_(at), step_(step) {}
    std::uint32_t at_ = 0;
    int step_ = 1;
  };

  RunClusters() = default;
  // Clusters [first, first + count), in reverse when `reversed`.
  RunClusters(std::uint32_t first, std::uint32_t count, bool reversed) : first_(first), count_(count), reversed_(reversed) {}

  iterator begin() const { return reversed_ ? iterator(first_ + count_, -1) : iterator(first_, 1); }
  iterator end() const { return reversed_ ? iterator(first_, -1) : iterator(first_ + count_, 1); }
  std::uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t operator[](std::uint32_t i) const { return reversed_ ? first_ + count_ - 1 - i : first_ + i; }
  std::uint32_t front() const { return (*this)[0]; }
  std::uint32_t back() const { return (*this)[count_ - 1]; }
  // The lowest index, and one past the highest.
  std::uint32_t first() const { return first_; }
  std::uint32_t last() const { return first_ + count_; }
  bool reversed() const { return reversed_; }
  bool operator==(const RunClusters& o) const {
    return count_ == o.count_ && (count_ == 0 || (first_ == o.first_ && (count_ == 1 || reversed_ == o.reversed_)));
  }

 private:
  std::uint32_t first_ = 0;
  std::uint32_t count_ = 0;
  bool reversed_ = false;
};

// The clusters of one style, face and direction on one line.
struct GlyphRun {
  std::uint32_t style = 0;
  FontRef font;
  float font_size = 0;  // pixels
  Synthesis synthesis;
  std::vector<std::int16_t> coords;  // normalized variation coordinates
  Range text;
  Direction direction = Direction::LeftToRight;
  float ascent = 0;
  float descent = 0;
  float leading = 0;
  float x = 0;         // left edge of its first visual cluster
  float baseline = 0;  // y of its line's baseline
  float advance = 0;
  RunClusters clusters;  // indices into Layout::clusters, visual order
  std::uint8_t level = 0;               // bidi level
  std::uint32_t brush = 0;
  // Decoration metrics in pixels: offsets from the baseline, underline down, strike up.
  float x_height = 0;
  float underline_offset = 0;
  float underline_size = 0;
  float strikeout_offset = 0;
  float strikeout_size = 0;
  bool operator==(const GlyphRun&) const = default;
};

// A line's run or box, in visual order.
struct LineItem {
  enum class Kind : std::uint8_t { Run = 0, Box = 1 };
  Kind kind = Kind::Run;
  std::uint32_t index = 0;  // into Line::runs or Line::boxes
  bool operator==(const LineItem&) const = default;
};

struct LineMetrics {
  float ascent = 0;
  float descent = 0;
  float leading = 0;
  float line_height = 0;
  float baseline = 0;  // y from the layout's top
  float offset = 0;    // alignment offset
  float advance = 0;   // trailing whitespace included
  float trailing_whitespace = 0;
  float min_coord = 0;  // top of the line box
  float max_coord = 0;  // bottom of the line box
  float x_offset = 0;   // where the line box starts, e.g. after an indent
  float max_advance = std::numeric_limits<float>::max();  // the room the breaker gave it
  bool operator==(const LineMetrics&) const = default;
};

struct Line {
  Range text;
  BreakReason break_reason = BreakReason::None;
  Direction direction = Direction::LeftToRight;
  std::uint32_t paragraph = 0;  // hard-break paragraph index
  LineMetrics metrics;
  std::vector<GlyphRun> runs;
  std::vector<PlacedBox> boxes;
  std::vector<LineItem> items;
  // The clusters of the line in text order: [cluster_start, cluster_end).
  std::uint32_t cluster_start = 0;
  std::uint32_t cluster_end = 0;

  float top() const { return metrics.min_coord; }
  float bottom() const { return metrics.max_coord; }
  float content_top() const { return metrics.baseline - metrics.ascent; }
  float content_bottom() const { return metrics.baseline + metrics.descent; }
  // Where the line box starts, e.g. after a block's indent.
  float inline_start() const { return metrics.x_offset; }
  float left() const { return inline_start() + metrics.offset; }
  bool ended_explicitly() const { return break_reason == BreakReason::Explicit; }
  bool ended_in_emergency() const { return break_reason == BreakReason::Emergency; }
  // Justify spreads free space only over lines that ended at a break opportunity.
  bool justifiable() const { return break_reason == BreakReason::Regular || break_reason == BreakReason::Emergency; }
  bool operator==(const Line&) const = default;
};

// A position found under a point: the byte offset and which side the caret takes.
struct Hit {
  std::uint32_t index = 0;
  bool upstream = false;
  bool operator==(const Hit&) const = default;
};

class BreakLines;

// The glyphs of a layout, packed. A long text repeats a few pairs of glyph and advance:
// each glyph is then two bytes naming its pair in a table. A short text, or one with too
// many pairs, keeps an id and an advance apiece. Offsets are kept beside only when some
// glyph has one. Read by value.
class GlyphList {
 public:
  // Glyphs from which pairs are worth their table.
  static constexpr std::size_t PAIR_FROM = 1024;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Glyph operator[](std::size_t i) const {
    Glyph g;
    const Pair& p = pairs_.empty() ? plain_[i] : pairs_[codes_[i]];
    g.id = p.id;
    g.advance = p.advance;
    if (!offsets_.empty()) {
      g.x = offsets_[i].x;
      g.y = offsets_[i].y;
    }
    return g;
  }
  Glyph at(std::size_t i) const;
  // Packs these glyphs in place of the ones held.
  void assign(const std::vector<Glyph>& glyphs);
  // Whether the glyphs name pairs in a table.
  bool paired() const { return !pairs_.empty(); }
  bool operator==(const GlyphList& o) const;

 private:
  struct Pair {
    std::uint32_t id = 0;
    float advance = 0;
  };
  struct Offset {
    float x = 0;
    float y = 0;
  };
  std::size_t size_ = 0;
  std::vector<Pair> plain_;            // a pair each, when not in a table
  std::vector<std::uint16_t> codes_;   // else a pair's index each
  std::vector<Pair> pairs_;
  std::vector<Offset> offsets_;  // one each, or empty when every offset is 0
};

// The clusters of a layout, packed to 2 to 6 bytes each: the text start
// unless every cluster is one byte (cluster i starting at byte i), and the glyph start
// unless every cluster's glyphs start where its text does, both as offsets from the first
// cluster of their block (a cluster ends where the next begins); and the rest (advance,
// spacing, style, face, level, whitespace, boundary) as a form shared with the clusters
// that have the same. Left edges are sums: a block whose clusters were placed one after
// another from its first keeps that one's exact sum, and each edge is the same sum taken
// again; any other block keeps its edges. Clusters that do not fit (a block spanning
// 64 KiB of text or glyphs, more forms than an index tells apart) are kept whole. Read by
// value. A short text's are kept whole too: reading them is quicker, and they are few.
class ClusterList {
 public:
  // Clusters from which packing is worth it.
  static constexpr std::size_t PACK_FROM = 1024;

  class iterator {
   public:
    using value_type = Cluster;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Cluster operator*() const { return (*list_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    friend class ClusterList;
    iterator(const ClusterList* list, std::size_t at) : list_(list), at_(at) {}
    const ClusterList* list_ = nullptr;
    std::size_t at_ = 0;
  };

  std::size_t size() const { return whole_mode_ ? whole_.size() : form_.size(); }
  bool empty() const { return size() == 0; }
  Cluster operator[](std::size_t i) const {
    if (whole_mode_) return whole_[i];
    const Form& f = forms_[form_[i]];
    const std::size_t n = form_.size();
    Cluster c;
    c.text = {start(i), i + 1 < n ? start(i + 1) : text_end_};
    c.style = f.style;
    c.glyph_start = glyph_start(i);
    c.glyph_count = (i + 1 < n ? glyph_start(i + 1) : glyph_end_) - c.glyph_start;
    c.whitespace = f.whitespace;
    c.boundary = f.boundary;
    c.level = f.level;
    c.advance = f.advance;
    c.spacing = f.spacing;
    c.x = x(i);
    c.font = f.font;
    return c;
  }
  Cluster at(std::size_t i) const;
  Cluster front() const { return (*this)[0]; }
  Cluster back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  // Single fields, for the loops that read one or two of each cluster.
  std::uint32_t start(std::size_t i) const {
    if (whole_mode_) return whole_[i].text.start;
    return start_.empty() ? static_cast<std::uint32_t>(i) : bases_[i / BLOCK].start + start_[i];
  }
  std::uint32_t glyph_start(std::size_t i) const {
    if (whole_mode_) return whole_[i].glyph_start;
    if (glyph_.empty()) return start(i);
    return bases_[i / BLOCK].glyph + glyph_[i];
  }
  float x(std::size_t i) const { return whole_mode_ ? whole_[i].x : edge(i / BLOCK, i % BLOCK); }
  float effective_advance(std::size_t i) const {
    return whole_mode_ ? whole_[i].effective_advance() : forms_[form_[i]].effective;
  }
  Whitespace whitespace(std::size_t i) const { return whole_mode_ ? whole_[i].whitespace : forms_[form_[i]].whitespace; }
  Boundary boundary(std::size_t i) const { return whole_mode_ ? whole_[i].boundary : forms_[form_[i]].boundary; }
  std::uint8_t level(std::size_t i) const { return whole_mode_ ? whole_[i].level : forms_[form_[i]].level; }
  std::uint32_t style(std::size_t i) const { return whole_mode_ ? whole_[i].style : forms_[form_[i]].style; }
  std::uint32_t font(std::size_t i) const { return whole_mode_ ? whole_[i].font : forms_[form_[i]].font; }
  // Places cluster i at `x`, the exact sum its edge is rounded from. A block placed in order
  // from its first cluster, each at the last one's sum plus its effective advance, keeps only
  // the first sum; settle_x() once the placing is done.
  void set_x(std::size_t i, double x) {
    if (whole_mode_) whole_[i].x = static_cast<float>(x);
    else place(i, x);
  }
  void settle_x();
  // Blocks whose edges are kept rather than summed.
  std::size_t kept_blocks() const;
  // Packs these clusters, which cover the text up to `text_end` and glyphs up to
  // `glyph_end` in order, in place of the ones held.
  void assign(std::vector<Cluster> clusters, std::uint32_t text_end, std::uint32_t glyph_end);
  // Whether the clusters are held packed rather than whole, and whether their glyph
  // starts are told by their text starts.
  bool packed() const { return !whole_mode_; }
  bool glyphs_follow_text() const { return !whole_mode_ && glyph_.empty(); }
  bool byte_per_cluster() const { return !whole_mode_ && start_.empty(); }
  bool operator==(const ClusterList& o) const;

 private:
  static constexpr std::size_t BLOCK = 64;
  static constexpr std::size_t FORMS = std::size_t{UINT16_MAX} + 1;
  struct Base {
    std::uint32_t start = 0;
    std::uint32_t glyph = 0;
  };
  struct Form {
    float advance = 0;
    float spacing = 0;
    float effective = 0;  // advance + spacing, as a cluster adds them
    std::uint32_t style = 0;
    std::uint32_t font = 0;
    Whitespace whitespace = Whitespace::None;
    Boundary boundary = Boundary::None;
    std::uint8_t level = 0;
  };
  // A block's edges: summed from `origin` (RUN), all `origin` (FLAT), or kept at `kept`.
  static constexpr std::uint32_t RUN = UINT32_MAX, FLAT = UINT32_MAX - 1;
  static constexpr std::size_t NONE = SIZE_MAX;
  struct Edges {
    double origin = 0;
    std::uint32_t kept = FLAT;
  };
  // The advance a placed cluster adds to the sum, as the placing adds it.
  double step(std::size_t i) const { return static_cast<double>(forms_[form_[i]].effective + 0.0f); }
  std::size_t block_size(std::size_t b) const {
    const std::size_t left = form_.size() - b * BLOCK;
    return left < BLOCK ? left : BLOCK;
  }
  float edge(std::size_t b, std::size_t k) const;
  float edge_of(const Edges& e, std::size_t b, std::size_t k) const;
  void place(std::size_t i, double x);
  void keep_block(std::size_t b);
  std::vector<Edges> edges_;  // one a block
  std::vector<float> kept_x_;
  std::size_t orphans_ = 0;  // kept edges no block points at any more
  // The block being placed anew: its clusters before `pending_done_` are summed from its
  // new origin, the rest still read from `pending_old_`.
  std::size_t pending_ = NONE;
  std::size_t pending_done_ = 0;
  Edges pending_old_;
  double pending_sum_ = 0;
  std::vector<std::uint16_t> start_;  // from the block's first cluster, or empty when i
  std::vector<std::uint16_t> glyph_;  // the same, or empty when the text start
  std::vector<std::uint16_t> form_;
  std::vector<Base> bases_;  // one a block
  std::vector<Form> forms_;
  std::uint32_t text_end_ = 0;
  std::uint32_t glyph_end_ = 0;
  bool whole_mode_ = false;
  std::vector<Cluster> whole_;
};

// The face and size a run of clusters is set in; metrics in pixels. The fixed face has an
// invalid `face` and blob 0.
struct RunFont {
  Face face;
  FontRef ref;
  float size = 0;
  std::vector<std::int16_t> coords;
  Synthesis synthesis;
  float ascent = 0;
  float descent = 0;
  float x_height = 0;
  float underline_offset = 0;
  float underline_size = 0;
  float strikeout_offset = 0;
  float strikeout_size = 0;
  bool operator==(const RunFont&) const = default;
};

// A caret position: a byte offset and the side it leans to at a direction boundary.
struct Cursor {
  std::uint32_t index = 0;
  bool upstream = false;
  bool operator==(const Cursor&) const = default;
};

// Watched layouts report their address when destroyed, so that a cache that refers to them
// weakly finds the entries whose layout is gone without looking at every entry.
struct Released {
  std::uint64_t next = 0;       // the position to ask from next time
  bool complete = true;         // false: the log no longer holds every address since `from`
  std::vector<std::uintptr_t> addresses;
};
// The addresses of watched layouts destroyed since `from` (a `next` answered before; 0 at
// first), into `out`.
void released_since(std::uint64_t from, Released& out);

class Layout {
 public:
  Layout() = default;
  Layout(const Layout&) = default;
  Layout(Layout&&) noexcept = default;
  Layout& operator=(const Layout&) = default;
  Layout& operator=(Layout&&) noexcept = default;
  ~Layout();

  // Asks for this layout's address to be reported once it is destroyed (see released_since).
  void watch_release() const { watch_.on.store(true, std::memory_order_relaxed); }

  // Breaks every line at `max_advance` (unbounded when none), the first at top `y`, then
  // places the lines with the alignment last used.
  void break_all_lines(std::optional<float> max_advance, float y = 0);
  // Starts breaking one line at a time (see BreakLines).
  BreakLines break_lines(float y = 0);
  // Places every line in `container_width` (the layout's width when none).
  void align(std::optional<float> container_width, Alignment alignment);

  std::uint32_t text_len() const { return text_len_; }
  float scale() const { return scale_; }
  const std::vector<TextStyle>& styles() const { return styles_; }
  const ClusterList& clusters() const { return clusters_; }
  const GlyphList& glyphs() const { return glyphs_; }
  const std::vector<InlineBox>& inline_boxes() const { return boxes_; }
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<RunFont>& fonts() const { return fonts_; }
  Alignment alignment() const { return alignment_; }
  Direction base_direction() const { return paragraphs_.empty() ? Direction::LeftToRight : paragraphs_[0].direction; }
  bool is_rtl() const { return base_direction() == Direction::RightToLeft; }
  // The widest line: its trailing whitespace counts up to the line's room, except on a line
  // that wrapped, where it hangs. `full_width` counts it on every line.
  float width() const { return width_; }
  float full_width() const { return full_width_; }
  float height() const { return height_; }

  // The cluster holding a byte, or none past the text.
  std::optional<std::uint32_t> cluster_at(std::uint32_t byte) const;
  // The position under a point.
  Hit hit(float x, float y) const;
  // The caret of a position: on the side of the following text (downstream) or of the
  // preceding text (upstream).
  Rect caret(std::uint32_t index, bool upstream, float width) const;
  // The line holding a position (the last line past the text); none without lines.
  std::optional<std::uint32_t> line_of(std::uint32_t index) const;
  // A cursor at a byte: moved back to a cluster start and clamped to the text; upstream
  // only where there is text before it on the same line.
  Cursor cursor(std::uint32_t index, bool upstream) const;
  // The cursor under a point.
  Cursor cursor_at_point(float x, float y) const { const Hit h = hit(x, y); return cursor(h.index, h.upstream); }
  // The clusters before and after a cursor in text order (none at the text's ends).
  std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> clusters_beside(const Cursor& c) const;
  // A cluster's left edge from its line's left edge.
  float visual_offset(std::uint32_t cluster) const;
  // The line holding a cluster (0 before the text is broken).
  std::uint32_t cluster_line(std::uint32_t cluster) const;
  // The space justification added to a cluster, and its whole width with it.
  float extra(std::uint32_t cluster) const { return extras_.empty() ? 0.0f : extras_[cluster]; }
  float cluster_width(std::uint32_t cluster) const { return clusters_.effective_advance(cluster) + extra(cluster); }

  bool operator==(const Layout&) const = default;

 private:
  friend class RangedBuilder;
  friend class BreakLines;

  struct Paragraph {
    std::uint32_t start = 0;
    Direction direction = Direction::LeftToRight;
    bool operator==(const Paragraph&) const = default;
  };
  // The logical sequence that breaking walks: clusters, with boxes before the cluster they
  // precede.
  struct Item {
    bool box = false;
    std::uint32_t index = 0;   // into clusters_ or boxes_
    std::uint32_t before = 0;  // clusters before this item
    bool operator==(const Item&) const = default;
  };

  // Text without boxes keeps no items: its items are its clusters, item k being cluster k.
  std::size_t item_count() const { return boxes_.empty() ? clusters_.size() : items_.size(); }
  Item item(std::size_t k) const {
    if (boxes_.empty()) return {false, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k)};
    return items_[k];
  }
  std::uint32_t paragraph_of(std::uint32_t byte) const;
  float item_width(const Item& item) const;
  std::uint32_t item_pos(std::size_t item) const;
  void make_line(std::size_t from, std::size_t to, BreakReason reason, float& y, float x_offset, float max_advance);
  void finish_lines();

  // Not part of the value: a copy is another layout, unwatched.
  struct Watch {
    mutable std::atomic<bool> on{false};
    Watch() = default;
    Watch(const Watch&) noexcept {}
    Watch& operator=(const Watch&) noexcept { return *this; }
    bool operator==(const Watch&) const { return true; }
  };

  // What the last placement left, so that placing again skips lines it would not move.
  // Not part of the value: it only says how the positions came about.
  struct Placement {
    bool placed = false;     // every line placed at its offset since the last break
    bool justified = false;  // by justification, which gives spaces extra room
    bool extras = false;     // some cluster may still hold extra room
    bool operator==(const Placement&) const { return true; }
  };

  // Known of the text when it was built, so that making a line skips tests: one style and
  // face, all left to right, a line is one run. Not part of the value either.
  struct Uniform {
    bool on = false;
    bool operator==(const Uniform&) const { return true; }
  };

  Watch watch_;
  Placement placement_;
  Uniform uniform_;
  std::uint32_t text_len_ = 0;
  float scale_ = 1;
  std::vector<TextStyle> styles_;
  ClusterList clusters_;
  GlyphList glyphs_;
  std::vector<float> extras_;  // beside clusters_ once a line was justified, else empty
  std::vector<InlineBox> boxes_;
  std::vector<std::optional<float>> box_extras_;  // beside boxes_
  std::vector<Paragraph> paragraphs_;
  std::vector<Item> items_;  // empty without boxes
  std::vector<Line> lines_;
  std::vector<RunFont> fonts_;
  std::uint32_t empty_font_ = 0;  // the font of a line with no clusters, for an empty text
  bool snap_ = false;             // line boxes on whole pixels (real faces)
  Alignment alignment_ = Alignment::Start;
  std::optional<float> container_;
  float width_ = 0;
  float full_width_ = 0;
  float height_ = 0;
};

// Breaks a layout one line at a time: before each line the caller may set the line's x
// offset and room, and the overall room; each step says how the line ended.
class BreakLines {
 public:
  void set_line_x(float x) { line_x_ = x; }
  void set_line_max_advance(float advance) { line_max_ = advance; }
  void set_max_advance(float advance) { max_ = advance; }
  float max_advance() const { return max_; }
  // Breaks the next line and says how it ended; none once the text is done.
  std::optional<BreakReason> break_next();
  // Keeps the lines made and places them.
  void finish();

 private:
  friend class Layout;
  BreakLines(Layout& layout, float y) : layout_(&layout), y_(y) {}

  Layout* layout_;
  float y_;
  std::size_t pos_ = 0;
  bool done_ = false;
  float line_x_ = 0;
  float line_max_ = std::numeric_limits<float>::max();
  float max_ = std::numeric_limits<float>::max();
};

// Builds a layout over a text from a default style and ranged properties (later pushes win
// where ranges overlap) and inline boxes.
class RangedBuilder {
 public:
  // Without a collection every run is set in the fixed face.
  RangedBuilder(std::string_view text, float scale, const FontCollection* fonts = nullptr)
      : text_(text), scale_(scale), fonts_(fonts) {}
  void push_default(StyleProperty property);
  void push(StyleProperty property, Range range);
  // `extra` is a caller's own value, carried to the placed box.
  void push_inline_box(InlineBox box, std::optional<float> extra = std::nullopt);
  // A fixed paragraph direction; none finds each paragraph's from its first strong character.
  void set_base_direction(std::optional<Direction> direction) { direction_ = direction; }
  // Itemises, resolves faces and shapes; the layout has no lines until it is broken.
  Layout build() const;

 private:
  struct Ranged {
    StyleProperty property;
    Range range;
  };
  // Both place the glyphs in `glyphs`, packed into the layout once it is built.
  void build_fixed(Layout& out, std::vector<Cluster>& clusters, std::vector<Glyph>& glyphs) const;
  // `cluster_starts`: the first byte of each cluster.
  void build_shaped(Layout& out, std::vector<Cluster>& clusters, std::vector<Glyph>& glyphs,
                    const std::vector<std::uint32_t>& cluster_starts) const;

  std::string_view text_;
  float scale_;
  const FontCollection* fonts_;
  TextStyle default_;
  std::vector<Ranged> ranged_;
  std::vector<InlineBox> boxes_;
  std::vector<std::optional<float>> box_extras_;
  std::optional<Direction> direction_;
};

// Scratch state shared by the layouts a text system builds.
class LayoutContext {
 public:
  LayoutContext() = default;
  explicit LayoutContext(const FontCollection* fonts) : fonts_(fonts) {}
  void set_collection(const FontCollection* fonts) { fonts_ = fonts; }
  const FontCollection* collection() const { return fonts_; }
  RangedBuilder ranged_builder(std::string_view text, float scale) const { return RangedBuilder(text, scale, fonts_); }

 private:
  const FontCollection* fonts_ = nullptr;
};

}  // namespace typeset
