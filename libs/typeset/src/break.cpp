#include <typeset/layout.hpp>

#include <unicode/ubidi.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

namespace typeset {

namespace {

// The last addresses reported, by position modulo the capacity.
struct ReleaseLog {
  static constexpr std::size_t CAPACITY = 4096;
  std::mutex mutex;
  std::vector<std::uintptr_t> ring = std::vector<std::uintptr_t>(CAPACITY);
  std::uint64_t next = 0;
};

ReleaseLog& release_log() {
  static ReleaseLog* log = new ReleaseLog;  // outlives every layout destroyed at exit
  return *log;
}

}  // namespace

void released_since(std::uint64_t from, Released& out) {
  ReleaseLog& log = release_log();
  out.addresses.clear();
  std::lock_guard lock(log.mutex);
  out.next = log.next;
  out.complete = from <= log.next && log.next - from <= ReleaseLog::CAPACITY;
  if (!out.complete) return;
  for (std::uint64_t at = from; at < log.next; ++at) out.addresses.push_back(log.ring[at % ReleaseLog::CAPACITY]);
}

Layout::~Layout() {
  if (!watch_.on.load(std::memory_order_relaxed)) return;
  ReleaseLog& log = release_log();
  std::lock_guard lock(log.mutex);
  log.ring[log.next % ReleaseLog::CAPACITY] = reinterpret_cast<std::uintptr_t>(this);
  ++log.next;
}

namespace {

bool break_hangs(Whitespace w) { return w == Whitespace::Space || w == Whitespace::Newline; }

}  // namespace

std::uint32_t Layout::paragraph_of(std::uint32_t byte) const {
  std::size_t lo = 0, hi = paragraphs_.size();
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (paragraphs_[mid].start <= byte) lo = mid;
    else hi = mid;
  }
  return static_cast<std::uint32_t>(lo);
}

float Layout::item_width(const Item& item) const {
  return item.box ? boxes_[item.index].width : clusters_.effective_advance(item.index);
}

std::uint32_t Layout::item_pos(std::size_t k) const {
  if (k >= item_count()) return text_len_;
  const Item& it = item(k);
  return it.box ? boxes_[it.index].index : clusters_.start(it.index);
}

BreakLines Layout::break_lines(float y) {
  lines_.clear();
  if (placement_.extras) std::vector<float>().swap(extras_);
  placement_ = {};
  return BreakLines(*this, y);
}

void Layout::break_all_lines(std::optional<float> max_advance, float y) {
  BreakLines b = break_lines(y);
  const float m = max_advance.value_or(std::numeric_limits<float>::max());
  b.set_max_advance(m);
  b.set_line_max_advance(m);
  while (b.break_next()) {
  }
  b.finish();
}

std::optional<BreakReason> BreakLines::break_next() {
  Layout& L = *layout_;
  if (done_) return std::nullopt;
  const std::size_t n = L.item_count();
  if (pos_ >= n) {
    done_ = true;
    // An empty text, and a text ending in a hard break, end with an empty line.
    if (!L.lines_.empty() && L.lines_.back().break_reason != BreakReason::Explicit) return std::nullopt;
    L.make_line(n, n, BreakReason::None, y_, line_x_, line_max_);
    return BreakReason::None;
  }
  // Most texts have no unwrapped style: then every position wraps.
  const bool all_wrap = std::none_of(L.styles_.begin(), L.styles_.end(), [](const TextStyle& s) { return s.wrap_mode == WrapMode::NoWrap; });
  const auto wraps = [&](std::size_t j) {
    if (all_wrap) return true;
    const Layout::Item& it = L.item(j);
    if (it.box) return true;
    if (L.styles_[L.clusters_.style(it.index)].wrap_mode == WrapMode::NoWrap) return false;
    if (j > 0 && !L.item(j - 1).box) {
      return L.styles_[L.clusters_.style(L.item(j - 1).index)].wrap_mode != WrapMode::NoWrap;
    }
    return true;
  };
  const std::size_t p = pos_;
  std::size_t end = n, candidate = p;
  BreakReason reason = BreakReason::None;
  float width = 0;
  const bool text_only = all_wrap && L.boxes_.empty();
  if (text_only) {
    // Text alone, wrapping everywhere it may: the items are the clusters, in order, and
    // the walk below reduces to this.
    const ClusterList& cls = L.clusters_;
    const float room = line_max_;
    // The first cluster always fits: nothing to test before it.
    width = cls.effective_advance(p);
    for (std::size_t j = p + 1; j < n; ++j) {
      const Boundary boundary = cls.boundary(j);
      if (boundary == Boundary::Mandatory) {
        end = j;
        reason = BreakReason::Explicit;
        break;
      }
      if (boundary == Boundary::Soft) candidate = j;
      const float w = cls.effective_advance(j);
      if (!break_hangs(cls.whitespace(j)) && width + w > room) {
        if (candidate > p) {
          end = candidate;
          reason = BreakReason::Regular;
          break;
        }
        if (L.styles_[cls.style(j)].overflow_wrap != OverflowWrap::Normal) {
          end = j;
          reason = BreakReason::Emergency;
          break;
        }
      }
      width += w;
    }
  }
  for (std::size_t j = p; j < n && !text_only; ++j) {
    const Layout::Item& it = L.item(j);
    if (j > p) {
      // Boxes may break on either side; clusters where the text allows.
      const bool box_side = it.box || L.item(j - 1).box;
      const Boundary b = it.box ? Boundary::None : L.clusters_.boundary(it.index);
      if (b == Boundary::Mandatory) {
        end = j;
        reason = BreakReason::Explicit;
        break;
      }
      if ((b == Boundary::Soft || box_side) && wraps(j)) candidate = j;
    }
    const float w = L.item_width(it);
    const bool hangs = !it.box && break_hangs(L.clusters_.whitespace(it.index));
    if (!hangs && j > p && width + w > line_max_ && wraps(j)) {
      if (candidate > p) {
        end = candidate;
        reason = BreakReason::Regular;
        break;
      }
      const bool overflow = !it.box && L.styles_[L.clusters_.style(it.index)].overflow_wrap != OverflowWrap::Normal;
      if (overflow) {
        end = j;
        reason = BreakReason::Emergency;
        break;
      }
    }
    width += w;
  }
  if (end == n && reason == BreakReason::None && !L.clusters_.empty() && L.clusters_.whitespace(L.clusters_.size() - 1) == Whitespace::Newline) {
    reason = BreakReason::Explicit;
  }
  L.make_line(p, end, reason, y_, line_x_, line_max_);
  pos_ = end;
  return reason;
}

void BreakLines::finish() {
  done_ = true;
  layout_->finish_lines();
}

void Layout::make_line(std::size_t from, std::size_t to, BreakReason reason, float& y, float x_offset, float max_advance) {
  Line line;
  line.break_reason = reason;
  const std::size_t n = item_count();
  line.cluster_start = from < n ? item(from).before : static_cast<std::uint32_t>(clusters_.size());
  line.cluster_end = to < n ? item(to).before : static_cast<std::uint32_t>(clusters_.size());
  const std::uint32_t pos = item_pos(from);
  if (line.cluster_end > line.cluster_start) {
    line.text = {clusters_.start(line.cluster_start), clusters_[line.cluster_end - 1].text.end};
  } else {
    line.text = {pos, pos};
  }
  line.paragraph = paragraph_of(line.text.start);
  line.direction = paragraphs_.empty() ? Direction::LeftToRight : paragraphs_[line.paragraph].direction;
  const bool rtl = line.direction == Direction::RightToLeft;

  // Runs: consecutive clusters of one style; a box ends the run before it.
  // The line's items in logical order, and their levels, are needed only while the line is
  // made: kept per thread.
  thread_local std::vector<LineItem> logical;
  logical.clear();
  float ascent = 0, descent = 0, height = 0;
  const auto metrics_of = [&](const TextStyle& s, const RunFont& f, GlyphRun* run) {
    const float size = f.size;
    const float a = f.ascent, d = f.descent;
    const float lh = fixed::line_height(s.line_height, s.font_size) * scale_;
    ascent = std::max(ascent, a);
    descent = std::max(descent, d);
    height = std::max(height, lh);
    if (run != nullptr) {
      run->font_size = size;
      run->font = f.ref;
      run->coords = f.coords;
      run->synthesis = f.synthesis;
      run->brush = s.brush;
      run->ascent = a;
      run->descent = d;
      run->leading = lh - (a + d);
      run->x_height = f.x_height;
      run->underline_offset = f.underline_offset;
      run->underline_size = f.underline_size;
      run->strikeout_offset = f.strikeout_offset;
      run->strikeout_size = f.strikeout_size;
    }
  };
  // Trailing whitespace takes the paragraph's level (UAX #9 L1), so it hangs at the end.
  const std::uint8_t para_level = rtl ? 1 : 0;
  std::size_t hang_from = to;
  while (hang_from > from && !item(hang_from - 1).box && break_hangs(clusters_.whitespace(item(hang_from - 1).index))) --hang_from;
  thread_local std::vector<std::uint8_t> item_levels;
  item_levels.clear();
  thread_local std::vector<std::size_t> run_ends;
  thread_local std::vector<float> run_advances;
  std::size_t next_run = 0;
  const ClusterList& cls = clusters_;
  const auto level_at = [&](std::size_t k) { return k >= hang_from ? para_level : cls.level(item(k).index); };
  {
    // One walk over the clusters finds the runs (clusters of one style, font and level, up
    // to a box or a change) and adds up the advances, so
    // the line's vectors are then allocated once at their size.
    std::size_t boxes = 0;
    const bool text_only = boxes_.empty();
    const bool one_face = styles_.size() == 1 && fonts_.size() == 1;
    // At most a run an item, room made up front: the walk makes no call, so its sums stay
    // in registers rather than being stored and loaded again at every cluster.
    if (to > from && run_ends.size() < to - from) {
      run_ends.resize(to - from);
      run_advances.resize(to - from);
    }
    std::size_t* const ends = run_ends.data();
    float* const advances = run_advances.data();
    std::size_t n_runs = 0;
    // Sums in double: exact as floats are below 2^18 px, and without drift on a line far wider.
    double walked = 0;
    for (std::size_t k = from; k < to;) {
      if (item(k).box) {
        ++boxes;
        walked += boxes_[item(k).index].width;
        ++k;
        continue;
      }
      if (uniform_.on && text_only) {
        // One style and face at level 0: the line's clusters are one run.
        double sum = 0;
        for (std::size_t j = k; j < to; ++j) {
          sum += cls.effective_advance(j);
        }
        walked = sum;
        ends[n_runs] = to;
        advances[n_runs++] = static_cast<float>(sum);
        break;
      }
      const std::uint32_t style = cls.style(item(k).index), font = cls.font(item(k).index);
      const std::uint8_t level = level_at(k);
      double sum = 0;
      std::size_t j = k;
      // Hanging clusters take the paragraph's level: a run of another level stops before
      // them, and one of that level needs no level test among them.
      const std::size_t level_end = level == para_level ? hang_from : to;
      const std::size_t limit = level == para_level ? to : std::min(to, hang_from);
      if (text_only && one_face) {
        // Text alone in one style and face: only the level ends a run.
        do {
          const float w = cls.effective_advance(j);
          sum += w;
          walked += w;
          ++j;
        } while (j != limit && (j >= level_end || cls.level(j) == level));
      } else {
        do {
          const float w = cls.effective_advance(text_only ? j : item(j).index);
          sum += w;
          walked += w;
          ++j;
          if (j == limit || (!text_only && item(j).box)) break;
          // Text alone: the items are the clusters.
          const std::size_t e = text_only ? j : item(j).index;
          // Evaluated whole: a branch per field costs more than the comparisons.
          if ((cls.style(e) != style) | (cls.font(e) != font) | (j < level_end && cls.level(e) != level)) break;
        } while (true);
      }
      ends[n_runs] = j;
      advances[n_runs++] = static_cast<float>(sum);
      k = j;
    }
    // Stored at once: a sum still live across the calls below would live in memory all along.
    line.metrics.advance = static_cast<float>(walked);
    line.runs.reserve(n_runs);
    if (boxes > 0) line.boxes.reserve(boxes);
  }
  for (std::size_t k = from; k < to;) {
    const Item& it = item(k);
    if (it.box) {
      const InlineBox& b = boxes_[it.index];
      logical.push_back({LineItem::Kind::Box, static_cast<std::uint32_t>(line.boxes.size())});
      item_levels.push_back(para_level);
      line.boxes.push_back({b.id, b.index, 0, 0, b.width, b.height, box_extras_[it.index]});
      ascent = std::max(ascent, b.height);
      ++k;
      continue;
    }
    const Cluster& c = clusters_[it.index];
    const std::uint8_t level = level_at(k);
    const std::size_t end = run_ends[next_run];
    logical.push_back({LineItem::Kind::Run, static_cast<std::uint32_t>(line.runs.size())});
    item_levels.push_back(level);
    GlyphRun& run = line.runs.emplace_back();
    run.style = c.style;
    run.level = level;
    run.direction = (level & 1) != 0 ? Direction::RightToLeft : Direction::LeftToRight;
    run.text = {c.text.start, clusters_[item(end - 1).index].text.end};
    metrics_of(styles_[c.style], fonts_[c.font], &run);
    // Items without a box between them are consecutive clusters.
    run.clusters = RunClusters(item(k).index, static_cast<std::uint32_t>(end - k), (level & 1) != 0);
    run.advance = run_advances[next_run++];
    k = end;
  }
  if (line.runs.empty()) {
    // An empty line takes the style of the text around it.
    std::uint32_t style = 0, font = empty_font_;
    if (!clusters_.empty()) {
      const std::uint32_t at = line.cluster_start < clusters_.size() ? line.cluster_start : static_cast<std::uint32_t>(clusters_.size() - 1);
      style = clusters_[at].style;
      font = clusters_[at].font;
    }
    metrics_of(styles_[style], fonts_[font], nullptr);
  }
  height = std::max(height, ascent + descent);

  float trailing = 0;
  for (std::size_t k = to; k > from; --k) {
    const Item& it = item(k - 1);
    if (it.box || !break_hangs(clusters_.whitespace(it.index))) break;
    trailing += clusters_.effective_advance(it.index);
  }

  LineMetrics& m = line.metrics;
  m.ascent = ascent;
  m.descent = descent;
  m.line_height = round64(height);
  m.leading = m.line_height - (ascent + descent);
  if (snap_) {
    // Real faces: line boxes on whole pixels as they are stacked from y, whatever its phase.
    m.min_coord = std::round(y);
    m.max_coord = std::round(y + m.line_height);
    m.baseline = std::round(m.min_coord + m.leading * 0.5f + ascent);
  } else {
    m.min_coord = y;
    m.baseline = round64(y + m.leading * 0.5f + ascent);
    m.max_coord = y + m.line_height;
  }
  m.trailing_whitespace = trailing;
  m.x_offset = x_offset;
  m.max_advance = max_advance;
  y = snap_ ? y + m.line_height : m.max_coord;

  // Visual order by levels (UAX #9 L2); a run of odd level shows its clusters reversed.
  // All left to right at level 0: visual order is logical order.
  const bool plain = std::all_of(item_levels.begin(), item_levels.end(), [](std::uint8_t v) { return v == 0; });
  if (!logical.empty() && !plain) {
    thread_local std::vector<std::int32_t> order;
    order.resize(logical.size());
    ubidi_reorderVisual(item_levels.data(), static_cast<std::int32_t>(item_levels.size()), order.data());
    line.items.reserve(logical.size());
    for (std::int32_t i : order) line.items.push_back(logical[static_cast<std::size_t>(i)]);
  } else {
    line.items.assign(logical.begin(), logical.end());
  }
  if (lines_.capacity() == 0 && (reason == BreakReason::Regular || reason == BreakReason::Emergency) &&
      line.cluster_end < clusters_.size()) {
    // A first line that wrapped is a full one: room for as many more as its share of the
    // clusters suggests, so that they are not moved as the vector grows.
    const std::size_t per = std::max<std::size_t>(1, line.cluster_end - line.cluster_start);
    lines_.reserve(std::min<std::size_t>(256, 2 + clusters_.size() / per + clusters_.size() / (4 * per)));
  }
  lines_.push_back(std::move(line));
  // The per-thread room of one very long line is not kept: it would hold some 12 bytes a
  // cluster of a pasted text for as long as the thread lives.
  constexpr std::size_t SHED_ITEMS = 1u << 20;
  if (run_ends.size() >= SHED_ITEMS) {
    std::vector<std::size_t>().swap(run_ends);
    std::vector<float>().swap(run_advances);
  }
  if (logical.capacity() >= SHED_ITEMS) std::vector<LineItem>().swap(logical);
  if (item_levels.capacity() >= SHED_ITEMS) std::vector<std::uint8_t>().swap(item_levels);
}

void Layout::finish_lines() {
  width_ = 0;
  full_width_ = 0;
  for (const Line& l : lines_) {
    // Spaces hang where the text wraps; before a hard break or the end of the text they
    // are content (padding that lines text up), though never wider than the line's room.
    const LineMetrics& m = l.metrics;
    const float content = m.advance - m.trailing_whitespace;
    const bool soft = l.break_reason == BreakReason::Regular || l.break_reason == BreakReason::Emergency;
    width_ = std::max(width_, soft ? content : std::min(m.advance, std::max(m.max_advance, content)));
    full_width_ = std::max(full_width_, m.advance);
  }
  height_ = lines_.empty() ? 0 : lines_.back().metrics.max_coord;
  align(container_, alignment_);
}

void Layout::align(std::optional<float> container_width, Alignment alignment) {
  alignment_ = alignment;
  container_ = container_width;
  const float room = container_width.value_or(width_);
  const bool justify = alignment == Alignment::Justify;
  // Lines placed before without justification, whose offset stays, stay where they are.
  const bool keep = placement_.placed && !placement_.justified && !justify;
  // Without justification every cluster's extra room goes, unless none has any.
  const bool clear_extras = !justify && placement_.extras;
  if (justify) extras_.assign(clusters_.size(), 0.0f);
  else if (clear_extras) std::vector<float>().swap(extras_);
  for (Line& line : lines_) {
    LineMetrics& m = line.metrics;
    const bool rtl = line.direction == Direction::RightToLeft;
    float content = m.advance - m.trailing_whitespace;
    const float free = room - content;
    // Where the content's left edge goes; in right-to-left lines trailing whitespace sits
    // left of the content.
    float left = rtl ? free : 0;
    if (free > 0) {
      switch (alignment) {
        case Alignment::Start: left = rtl ? free : 0; break;
        case Alignment::End: left = rtl ? 0 : free; break;
        case Alignment::Left: left = 0; break;
        case Alignment::Right: left = free; break;
        case Alignment::Center: left = free * 0.5f; break;
        case Alignment::Justify: {
          std::uint32_t spaces = 0;
          std::uint32_t last = line.cluster_end;
          while (last > line.cluster_start && break_hangs(clusters_.whitespace(last - 1))) --last;
          for (std::uint32_t c = line.cluster_start; c < last; ++c) spaces += clusters_.whitespace(c) == Whitespace::Space;
          const bool justifiable = line.break_reason == BreakReason::Regular || line.break_reason == BreakReason::Emergency;
          if (justifiable && spaces > 0) {
            const float each = std::floor(free / static_cast<float>(spaces) * 64.0f) / 64.0f;
            for (std::uint32_t c = line.cluster_start; c < last; ++c) {
              if (clusters_.whitespace(c) == Whitespace::Space) extras_[c] = each;
            }
            content += each * static_cast<float>(spaces);
            left = rtl ? room - content : 0;
          }
          break;
        }
      }
    }
    const float offset = round64(left - (rtl ? m.trailing_whitespace : 0));
    if (keep && std::bit_cast<std::uint32_t>(offset) == std::bit_cast<std::uint32_t>(m.offset)) continue;
    m.offset = offset;

    // In double as the sums above: a cluster's place is its sum rounded once, not drifted.
    double x = double{m.x_offset} + m.offset;
    for (const LineItem& item : line.items) {
      if (item.kind == LineItem::Kind::Box) {
        PlacedBox& b = line.boxes[item.index];
        b.x = static_cast<float>(x);
        b.y = m.baseline - b.height;
        x += b.width;
        continue;
      }
      GlyphRun& run = line.runs[item.index];
      run.x = static_cast<float>(x);
      run.baseline = m.baseline;
      // Sums in locals: the stores into clusters may alias the run.
      double run_advance = 0;
      ClusterList& cls = clusters_;
      const float* const extras = extras_.empty() ? nullptr : extras_.data();
      const auto place = [&](std::uint32_t c) {
        cls.set_x(c, x);
        const float w = cls.effective_advance(c) + (extras != nullptr ? extras[c] : 0.0f);
        x += w;
        run_advance += w;
      };
      // Visual order: a plain index loop each way rather than the stepping iterator.
      const std::uint32_t first = run.clusters.first(), last = run.clusters.last();
      if (run.clusters.reversed()) {
        for (std::uint32_t c = last; c > first; --c) place(c - 1);
      } else {
        for (std::uint32_t c = first; c < last; ++c) place(c);
      }
      run.advance = static_cast<float>(run_advance);
    }
  }
  clusters_.settle_x();
  placement_.placed = true;
  placement_.justified = justify;
  placement_.extras = placement_.extras || justify;
}

}  // namespace typeset
