#include <typeset/layout.hpp>
#include <typeset/segment.hpp>

#include "bidi_levels.hpp"
#include "face_data.hpp"
#include "round64.hpp"
#include "segment_into.hpp"
#include "two_byte.hpp"
#include "utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace typeset {

namespace {

Whitespace build_whitespace_of(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
      return Whitespace::Newline;
    case U'\t':
      return Whitespace::Tab;
    default:
      if (cp < 0x80) return cp == U' ' ? Whitespace::Space : Whitespace::None;
      if (detail::is_two_byte(cp)) {
        return detail::two_byte_props()[cp - detail::TWO_BYTE_FIRST].general == U_SPACE_SEPARATOR ? Whitespace::Space : Whitespace::None;
      }
      return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR ? Whitespace::Space : Whitespace::None;
  }
}

// The whitespace class of each ASCII character, as build_whitespace_of answers it.
constexpr std::array<Whitespace, 128> BUILD_ASCII_WHITESPACE = [] {
  std::array<Whitespace, 128> t{};
  for (char32_t c : {U'\n', U'\r', char32_t{0x0B}, char32_t{0x0C}}) t[c] = Whitespace::Newline;
  t[U'\t'] = Whitespace::Tab;
  t[U' '] = Whitespace::Space;
  return t;
}();

// ASCII characters other than tab and line ends that have no printed form.
constexpr std::array<bool, 128> BUILD_ASCII_CONTROL = [] {
  std::array<bool, 128> t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = c != '\t' && c != '\n' && c != '\r';
  t[0x7F] = true;
  return t;
}();

struct BuildAsciiScan {
  bool ascii = true;      // every byte below 0x80
  bool controls = false;  // of those, one a control other than tab and line ends
};

// Eight bytes at a time: only a word holding a byte below 0x20 or 0x7F is looked at byte by
// byte for controls.
BuildAsciiScan build_scan_ascii(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  std::uint64_t seen = 0;
  bool controls = false;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    seen |= w;
    const std::uint64_t del = w ^ (0x7F * ones);
    if ((((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & high) {
      for (std::size_t k = i; k < i + 8; ++k) controls |= p[k] < 0x80 && BUILD_ASCII_CONTROL[p[k]];
    }
  }
  for (; i < n; ++i) {
    seen |= p[i];
    controls |= p[i] < 0x80 && BUILD_ASCII_CONTROL[p[i]];
  }
  return {(seen & high) == 0, controls};
}

std::uint32_t build_style_index(std::vector<TextStyle>& styles, const TextStyle& s) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i] == s) return static_cast<std::uint32_t>(i);
  }
  styles.push_back(s);
  return static_cast<std::uint32_t>(styles.size() - 1);
}

// Characters a face need not map for a cluster to count as covered.
bool build_ignorable(char32_t cp) {
  return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0000 && cp <= 0xE0FFF) ||
         cp == U'\n' || cp == U'\r' || cp == U'\t' || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

constexpr std::uint32_t BUILD_EMOJI_SCRIPT = make_tag("Zsye");
constexpr std::uint32_t BUILD_LATIN_SCRIPT = make_tag("Latn");

// An ISO 15924 tag from an ICU script code.
std::uint32_t build_script_tag_uncached(UScriptCode code) {
  const char* name = uscript_getShortName(code);
  if (name == nullptr || std::char_traits<char>::length(name) != 4) return make_tag("Zyyy");
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// ICU looks names up by searching; the tags of the first scripts are kept.
std::uint32_t build_script_tag(UScriptCode code) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (int i = 0; i < static_cast<int>(t.size()) && i < USCRIPT_CODE_LIMIT; ++i) t[static_cast<std::size_t>(i)] = build_script_tag_uncached(static_cast<UScriptCode>(i));
    return t;
  }();
  if (code >= 0 && code < USCRIPT_CODE_LIMIT && static_cast<std::size_t>(code) < table.size()) return table[static_cast<std::size_t>(code)];
  return build_script_tag_uncached(code);
}

bool build_is_emoji_cluster(const char32_t* cps, std::size_t n) {
  if (n == 0) return false;
  // Below U+20E3 a character alone is never an emoji cluster (see below).
  if (n == 1 && cps[0] < 0x20E3) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (cps[i] == 0xFE0E) return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = cps[i];
    if (c == 0x20E3 || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0xE0020 && c <= 0xE007F)) return true;
  }
  // Nothing below U+231A has Emoji_Presentation.
  return cps[0] >= 0x231A && u_hasBinaryProperty(static_cast<UChar32>(cps[0]), UCHAR_EMOJI_PRESENTATION);
}

// "liga 0, kern" → features; entries HarfBuzz cannot read are dropped.
void build_css_features(std::string_view css, std::vector<hb_feature_t>& out) {
  while (!css.empty()) {
    const std::size_t comma = css.find(',');
    std::string_view item = css.substr(0, comma);
    css = comma == std::string_view::npos ? std::string_view{} : css.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    hb_feature_t f;
    if (!item.empty() && hb_feature_from_string(item.data(), static_cast<int>(item.size()), &f)) out.push_back(f);
  }
}

bool build_is_fixed_name(std::string_view name) {
  if (name.size() != fixed::FAMILY.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char a = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    const char b = fixed::FAMILY[i] >= 'A' && fixed::FAMILY[i] <= 'Z' ? static_cast<char>(fixed::FAMILY[i] - 'A' + 'a') : fixed::FAMILY[i];
    if (a != b) return false;
  }
  return true;
}

// Face::has_char with the ASCII test inline, for the per-character coverage loop.
bool build_has_char(const Face& f, char32_t cp) {
  if (cp < 128) return (f.data()->ascii[cp >> 6] >> (cp & 63) & 1) != 0;
  return f.has_char(cp);
}

struct BuildFontKey {
  std::uint32_t style;
  std::uint64_t blob;
  std::uint32_t index;
  bool embolden;
  float skew;
  bool operator==(const BuildFontKey&) const = default;
};

struct BuildHbBufferFree {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// The candidate faces of one (style, script) pair of a build.
struct BuildCandidateList {
  std::uint32_t style, script;
  std::shared_ptr<const std::vector<FaceMatch>> faces;
};

// Working memory of one build, kept per thread so building a layout reuses it rather than
// allocating it afresh; everything is cleared or overwritten before use.
struct BuildScratch {
  std::vector<std::uint32_t> cps, scripts, cluster_cp, glyph_cp, run_starts, run_scripts;
  std::vector<std::uint8_t> levels;
  std::vector<Glyph> glyphs;
  std::vector<hb_feature_t> features;
  std::vector<hb_font_t*> hb_fonts;
  std::vector<std::uint8_t> owned;
  std::vector<BuildCandidateList> candidates;
  std::vector<std::pair<BuildFontKey, std::uint32_t>> font_index;
  std::unique_ptr<hb_buffer_t, BuildHbBufferFree> buf;
  bool busy = false;
};

// The segmentation and style cuts of one text.
struct BuildTextScratch {
  std::vector<std::uint32_t> cuts, starts, para_starts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // start, style
  std::vector<BreakOpportunity> breaks;
  std::vector<std::size_t> box_order;
  bool busy = false;
};

// The candidate faces of a style's font choice for a script depend only on the collection's
// state: a thread's builds keep them until the collection changes (its generation tells).
struct BuildCandidateCache {
  struct Entry {
    std::vector<std::string> stack;
    float weight;
    bool italic;
    std::string locale;
    std::uint32_t script;
    std::shared_ptr<const std::vector<FaceMatch>> faces;
  };
  bool valid = false;
  std::uint64_t generation = 0;
  std::vector<Entry> entries;
};

BuildCandidateCache& build_candidate_cache(const FontCollection& fonts) {
  thread_local BuildCandidateCache cache;
  if (!cache.valid || cache.generation != fonts.generation()) {
    cache.entries.clear();
    cache.generation = fonts.generation();
    cache.valid = true;
  }
  return cache;
}

std::shared_ptr<const std::vector<FaceMatch>> build_cached_candidates(const FontCollection& fonts, const TextStyle& s, std::uint32_t script) {
  for (const BuildCandidateCache::Entry& e : build_candidate_cache(fonts).entries) {
    if (e.script == script && e.weight == s.font_weight && e.italic == s.italic && e.locale == s.locale && e.stack == s.font_stack) return e.faces;
  }
  return nullptr;
}

void build_keep_candidates(const FontCollection& fonts, const TextStyle& s, std::uint32_t script,
                           std::shared_ptr<const std::vector<FaceMatch>> faces) {
  BuildCandidateCache& cache = build_candidate_cache(fonts);
  // A handful of styles and scripts is the usual working set; past that, start over.
  if (cache.entries.size() >= 64) cache.entries.clear();
  cache.entries.push_back({s.font_stack, s.font_weight, s.italic, s.locale, script, std::move(faces)});
}

// A text this long leaves the thread's scratch at its size: kept, the scratch of one big
// paste would hold several times the text (HarfBuzz's buffer alone some 40 bytes a
// character) for as long as the thread lives.
constexpr std::size_t BUILD_SHED_BYTES = 1u << 20;

// The thread's scratch of a kind, or a fresh one should a build ever run inside another.
template <class T>
class BuildLease {
 public:
  explicit BuildLease(std::size_t text_bytes) : shed_(text_bytes >= BUILD_SHED_BYTES) {
    thread_local T shared;
    if (!shared.busy) {
      s_ = &shared;
    } else {
      own_ = std::make_unique<T>();
      s_ = own_.get();
    }
    s_->busy = true;
  }
  ~BuildLease() {
    if (shed_) *s_ = T{};
    s_->busy = false;
  }
  BuildLease(const BuildLease&) = delete;
  BuildLease& operator=(const BuildLease&) = delete;
  T& operator*() const { return *s_; }

 private:
  T* s_ = nullptr;
  std::unique_ptr<T> own_;
  bool shed_ = false;
};

}  // namespace

Glyph GlyphList::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("typeset::GlyphList::at");
  return (*this)[i];
}

bool GlyphList::operator==(const GlyphList& o) const {
  if (size_ != o.size_) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    if ((*this)[i] != o[i]) return false;
  }
  return true;
}

void GlyphList::assign(const std::vector<Glyph>& glyphs) {
  size_ = glyphs.size();
  plain_.clear();
  codes_.clear();
  pairs_.clear();
  offsets_.clear();
  bool offset = false;
  for (const Glyph& g : glyphs) offset = offset || g.x != 0 || g.y != 0;
  if (offset) {
    offsets_.reserve(glyphs.size());
    for (const Glyph& g : glyphs) offsets_.push_back({g.x, g.y});
  }
  const auto keep_plain = [&] {
    codes_ = {};
    pairs_ = {};
    plain_.reserve(glyphs.size());
    for (const Glyph& g : glyphs) plain_.push_back({g.id, g.advance});
  };
  if (glyphs.size() < PAIR_FROM) return keep_plain();
  // Pairs by an open-addressed table of their indices; the advance by its bits, so that
  // -0 and 0 stay apart and every advance comes back as it went in.
  constexpr std::size_t LIMIT = std::size_t{UINT16_MAX} + 1;
  constexpr std::uint32_t EMPTY = UINT32_MAX;
  // At most half full: twice the pairs there can be, as a power of two.
  const std::size_t slot_count = std::bit_ceil(2 * std::min(glyphs.size(), LIMIT));
  const int shift = 64 - std::countr_zero(slot_count);
  std::vector<std::uint32_t> slots(slot_count, EMPTY);
  codes_.resize(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    const std::uint32_t ab = std::bit_cast<std::uint32_t>(g.advance);
    const std::uint64_t h = (std::uint64_t{g.id} << 32 | ab) * 0x9E3779B97F4A7C15ull;
    std::size_t at = static_cast<std::size_t>(h >> shift) & (slot_count - 1);
    while (true) {
      const std::uint32_t k = slots[at];
      if (k == EMPTY) {
        if (pairs_.size() == LIMIT) return keep_plain();
        slots[at] = static_cast<std::uint32_t>(pairs_.size());
        codes_[i] = static_cast<std::uint16_t>(pairs_.size());
        pairs_.push_back({g.id, g.advance});
        break;
      }
      if (pairs_[k].id == g.id && std::bit_cast<std::uint32_t>(pairs_[k].advance) == ab) {
        codes_[i] = static_cast<std::uint16_t>(k);
        break;
      }
      at = (at + 1) & (slot_count - 1);
    }
  }
  pairs_.shrink_to_fit();
}

Cluster ClusterList::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("typeset::ClusterList::at");
  return (*this)[i];
}

bool ClusterList::operator==(const ClusterList& o) const {
  if (size() != o.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != o[i]) return false;
  }
  return true;
}

float ClusterList::edge_of(const Edges& e, std::size_t b, std::size_t k) const {
  if (e.kept == FLAT) return static_cast<float>(e.origin);
  if (e.kept != RUN) return kept_x_[e.kept + k];
  double x = e.origin;
  for (std::size_t i = b * BLOCK, end = i + k; i < end; ++i) x += step(i);
  return static_cast<float>(x);
}

float ClusterList::edge(std::size_t b, std::size_t k) const {
  if (b == pending_ && k >= pending_done_) return edge_of(pending_old_, b, k);
  return edge_of(edges_[b], b, k);
}

// The block's edges as they read now, kept; room left over by an earlier kept copy is used.
void ClusterList::keep_block(std::size_t b) {
  const std::size_t n = block_size(b);
  float now[BLOCK];
  for (std::size_t k = 0; k < n; ++k) now[k] = edge(b, k);
  std::uint32_t at;
  if (b == pending_ && pending_old_.kept < FLAT) {
    at = pending_old_.kept;
  } else if (edges_[b].kept < FLAT) {
    at = edges_[b].kept;
  } else {
    at = static_cast<std::uint32_t>(kept_x_.size());
    kept_x_.resize(kept_x_.size() + n);
  }
  std::memcpy(kept_x_.data() + at, now, n * sizeof(float));
  edges_[b].kept = at;
  if (b == pending_) pending_ = NONE;
}

void ClusterList::place(std::size_t i, double x) {
  const std::size_t b = i / BLOCK, k = i % BLOCK;
  const float f = static_cast<float>(x);
  const auto same = [](float a, float c) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(c); };
  if (pending_ != NONE && pending_ != b) keep_block(pending_);
  if (pending_ == b) {
    if (k == pending_done_) {
      const double sum = pending_sum_ + step(i - 1);
      if (same(static_cast<float>(sum), f)) {
        pending_sum_ = sum;
        if (++pending_done_ == block_size(b)) {
          orphans_ += pending_old_.kept < FLAT ? block_size(b) : 0;
          pending_ = NONE;
        }
        return;
      }
    }
    keep_block(b);
  }
  Edges& e = edges_[b];
  if (k == 0) {
    // Placed anew from the block's first: summed from here while the rest follow in order.
    pending_old_ = e;
    e = {x, RUN};
    pending_ = b;
    pending_done_ = 1;
    pending_sum_ = x;
    if (block_size(b) == 1) pending_ = NONE;
    return;
  }
  if (e.kept >= FLAT) {
    if (same(edge_of(e, b, k), f)) return;
    keep_block(b);
  }
  kept_x_[e.kept + k] = f;
}

void ClusterList::settle_x() {
  if (whole_mode_) return;
  if (pending_ != NONE) keep_block(pending_);
  if (orphans_ == 0) return;
  // Drop the kept copies of blocks that are summed again.
  std::vector<float> kept;
  kept.reserve(kept_x_.size() - orphans_);
  for (std::size_t b = 0; b < edges_.size(); ++b) {
    Edges& e = edges_[b];
    if (e.kept >= FLAT) continue;
    const std::uint32_t at = static_cast<std::uint32_t>(kept.size());
    kept.insert(kept.end(), kept_x_.begin() + e.kept, kept_x_.begin() + e.kept + static_cast<std::ptrdiff_t>(block_size(b)));
    e.kept = at;
  }
  kept_x_ = std::move(kept);
  orphans_ = 0;
}

std::size_t ClusterList::kept_blocks() const {
  if (whole_mode_) return 0;
  std::size_t n = 0;
  for (const Edges& e : edges_) n += e.kept < FLAT;
  return n;
}

void ClusterList::assign(std::vector<Cluster> clusters, std::uint32_t text_end, std::uint32_t glyph_end) {
  edges_.clear();
  kept_x_.clear();
  orphans_ = 0;
  pending_ = NONE;
  start_.clear();
  glyph_.clear();
  form_.clear();
  bases_.clear();
  forms_.clear();
  whole_.clear();
  whole_mode_ = false;
  text_end_ = text_end;
  glyph_end_ = glyph_end;
  const std::size_t n = clusters.size();
  const auto keep_whole = [&] {
    edges_ = {};
    kept_x_ = {};
    start_ = {};
    glyph_ = {};
    form_ = {};
    bases_ = {};
    forms_ = {};
    whole_ = std::move(clusters);
    whole_mode_ = true;
  };
  if (n < PACK_FROM) return keep_whole();
  // Packing drops each end, which must then be the next start.
  bool follow = true, per_byte = true;
  for (std::size_t i = 0; i < n; ++i) {
    const Cluster& c = clusters[i];
    const std::uint32_t end = i + 1 < n ? clusters[i + 1].text.start : text_end;
    const std::uint32_t glyphs = (i + 1 < n ? clusters[i + 1].glyph_start : glyph_end) - c.glyph_start;
    if (c.text.end != end || c.glyph_count != glyphs) return keep_whole();
    follow = follow && c.glyph_start == c.text.start;
    per_byte = per_byte && c.text.start == i;
  }
  if (!per_byte) start_.resize(n);
  if (!follow) glyph_.resize(n);
  form_.resize(n);
  bases_.resize((n + BLOCK - 1) / BLOCK);
  // Forms by an open-addressed table of their indices, keyed by every field's bits.
  struct Key {
    std::uint32_t advance, spacing, style, font, rest;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys;
  const std::size_t slots_n = std::bit_ceil(2 * std::min(n, FORMS));
  const int shift = 64 - std::countr_zero(slots_n);
  std::vector<std::uint32_t> slots(slots_n, UINT32_MAX);
  for (std::size_t i = 0; i < n; ++i) {
    const Cluster& c = clusters[i];
    if (i % BLOCK == 0) bases_[i / BLOCK] = {c.text.start, c.glyph_start};
    const Base& base = bases_[i / BLOCK];
    const std::uint32_t start = c.text.start - base.start, glyph = c.glyph_start - base.glyph;
    if (start > UINT16_MAX || glyph > UINT16_MAX) return keep_whole();
    if (!per_byte) start_[i] = static_cast<std::uint16_t>(start);
    if (!follow) glyph_[i] = static_cast<std::uint16_t>(glyph);
    const Key key{std::bit_cast<std::uint32_t>(c.advance), std::bit_cast<std::uint32_t>(c.spacing), c.style, c.font,
                  static_cast<std::uint32_t>(c.whitespace) | static_cast<std::uint32_t>(c.boundary) << 8 |
                      static_cast<std::uint32_t>(c.level) << 16};
    std::uint64_t h = key.advance;
    for (const std::uint32_t k : {key.spacing, key.style, key.font, key.rest}) h = (h ^ k) * 0x9E3779B97F4A7C15ull;
    std::size_t at = static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift) & (slots_n - 1);
    while (true) {
      const std::uint32_t k = slots[at];
      if (k == UINT32_MAX) {
        if (forms_.size() == FORMS) return keep_whole();
        slots[at] = static_cast<std::uint32_t>(forms_.size());
        form_[i] = static_cast<std::uint16_t>(forms_.size());
        keys.push_back(key);
        forms_.push_back({c.advance, c.spacing, c.effective_advance(), c.style, c.font, c.whitespace, c.boundary, c.level});
        break;
      }
      if (keys[k] == key) {
        form_[i] = static_cast<std::uint16_t>(k);
        break;
      }
      at = (at + 1) & (slots_n - 1);
    }
  }
  forms_.shrink_to_fit();
  // Edges as given: a block at one place or summed from its first, else kept.
  edges_.resize(bases_.size());
  for (std::size_t b = 0; b < edges_.size(); ++b) {
    const std::size_t first = b * BLOCK, count = block_size(b);
    Edges& e = edges_[b];
    e.origin = clusters[first].x;
    const auto all = [&](std::uint32_t kind) {
      e.kept = kind;
      for (std::size_t k = 1; k < count; ++k) {
        if (std::bit_cast<std::uint32_t>(edge_of(e, b, k)) != std::bit_cast<std::uint32_t>(clusters[first + k].x)) return false;
      }
      return true;
    };
    if (all(FLAT) || all(RUN)) continue;
    e.kept = static_cast<std::uint32_t>(kept_x_.size());
    for (std::size_t k = 0; k < count; ++k) kept_x_.push_back(clusters[first + k].x);
  }
}

void RangedBuilder::push_default(StyleProperty property) { apply_property(default_, property); }

void RangedBuilder::push(StyleProperty property, Range range) { ranged_.push_back({std::move(property), range}); }

void RangedBuilder::push_inline_box(InlineBox box, std::optional<float> extra) {
  boxes_.push_back(box);
  box_extras_.push_back(extra);
}

Layout RangedBuilder::build() const {
  Layout out;
  const auto len = static_cast<std::uint32_t>(text_.size());
  out.text_len_ = len;
  out.scale_ = scale_;

  // Styles: the text is cut at every ranged property's ends; each piece starts from the
  // default and takes the properties covering it, in push order.
  const BuildLease<BuildTextScratch> lease(text_.size());
  BuildTextScratch& sc = *lease;
  std::vector<std::uint32_t>& cuts = sc.cuts;
  cuts.assign({0, len});
  for (const Ranged& r : ranged_) {
    const std::uint32_t a = std::min(r.range.start, len), b = std::min(r.range.end, len);
    if (a < b) {
      cuts.push_back(a);
      cuts.push_back(b);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& pieces = sc.pieces;  // start, style
  pieces.clear();
  out.styles_.push_back(default_);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const auto covers = [&](const Ranged& r) { return std::min(r.range.start, len) <= cuts[i] && std::min(r.range.end, len) >= cuts[i + 1]; };
    // A piece no ranged property covers has the default style, the first one.
    if (std::none_of(ranged_.begin(), ranged_.end(), covers)) {
      pieces.emplace_back(cuts[i], 0);
      continue;
    }
    TextStyle s = default_;
    for (const Ranged& r : ranged_) {
      if (covers(r)) apply_property(s, r.property);
    }
    pieces.emplace_back(cuts[i], build_style_index(out.styles_, s));
  }

  // Clusters: one per extended grapheme cluster.
  std::vector<std::uint32_t>& starts = sc.starts;
  detail::grapheme_starts_into(text_, starts);
  std::vector<BreakOpportunity>& breaks = sc.breaks;
  detail::line_breaks_into(text_, Dictionaries::On, breaks);
  std::size_t piece = 0;
  // Filled in place: a cluster built aside and copied in stalls on its own stores. Sizes and
  // data are held in locals, as the one-byte stores into clusters may alias anything.
  // Copies of one blank cluster: value-initialising each would clear it by a call apiece.
  // Built whole, packed once the glyphs are known.
  std::vector<Cluster> work;
  work.assign(starts.size(), Cluster{});
  Cluster* const clusters = work.data();
  const std::size_t n_clusters = starts.size(), n_pieces = pieces.size(), n_breaks = breaks.size();
  const std::uint32_t* const start_at = starts.data();
  const auto* const piece_at = pieces.data();
  const BreakOpportunity* const break_at = breaks.data();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text_.data());
  // A cluster per byte (ASCII without CRLF, mostly): a cluster's index is its offset.
  const bool per_byte = n_clusters == len;
  if (per_byte) {
    for (std::uint32_t i = 0; i < len; ++i) {
      const unsigned char lead = bytes[i];
      clusters[i].text = {i, i + 1};
      clusters[i].whitespace = lead < 0x80 ? BUILD_ASCII_WHITESPACE[lead] : build_whitespace_of(utf8::decode_multi(text_, i).cp);
    }
  } else {
    // One pass per field: each loop stays small enough to keep its state in registers.
    for (std::size_t i = 0; i + 1 < n_clusters; ++i) clusters[i].text = {start_at[i], start_at[i + 1]};
    if (n_clusters > 0) clusters[n_clusters - 1].text = {start_at[n_clusters - 1], len};
    for (std::size_t i = 0; i < n_clusters; ++i) {
      const std::uint32_t start = start_at[i];
      const unsigned char lead = bytes[start];
      clusters[i].whitespace = lead < 0x80 ? BUILD_ASCII_WHITESPACE[lead] : build_whitespace_of(utf8::decode_multi(text_, start).cp);
    }
  }
  // The blank clusters have the default style already.
  if (n_pieces > 1 || (n_pieces == 1 && piece_at[0].second != 0)) {
    for (std::size_t i = 0; i < n_clusters; ++i) {
      const std::uint32_t start = start_at[i];
      while (piece + 1 < n_pieces && piece_at[piece + 1].first <= start) ++piece;
      clusters[i].style = piece_at[piece].second;
    }
  }
  // Each opportunity marks the cluster starting there; none goes before the first cluster,
  // and of two at one offset the first counts.
  if (per_byte) {
    for (std::size_t k = 0; k < n_breaks; ++k) {
      const std::uint32_t offset = break_at[k].offset;
      if (k > 0 && break_at[k - 1].offset == offset) continue;
      if (offset >= 1 && offset < n_clusters) clusters[offset].boundary = break_at[k].mandatory ? Boundary::Mandatory : Boundary::Soft;
    }
  } else {
    for (std::size_t k = 0, i = 1; k < n_breaks && i < n_clusters; ++k) {
      const std::uint32_t offset = break_at[k].offset;
      if (k > 0 && break_at[k - 1].offset == offset) continue;
      while (i < n_clusters && start_at[i] < offset) ++i;
      if (i < n_clusters && start_at[i] == offset) clusters[i].boundary = break_at[k].mandatory ? Boundary::Mandatory : Boundary::Soft;
    }
  }

  // Paragraphs: cut at mandatory breaks; each finds its direction unless one is given.
  std::vector<std::uint32_t>& para_starts = sc.para_starts;
  para_starts.assign({0});
  for (const BreakOpportunity& b : breaks) {
    if (b.mandatory && b.offset < len) para_starts.push_back(b.offset);
  }
  for (std::size_t i = 0; i < para_starts.size(); ++i) {
    const std::uint32_t a = para_starts[i], b = i + 1 < para_starts.size() ? para_starts[i + 1] : len;
    Direction d = Direction::LeftToRight;
    if (direction_) d = *direction_;
    else if (first_strong(text_.substr(a, b - a)) == Direction::RightToLeft) d = Direction::RightToLeft;
    out.paragraphs_.push_back({a, d});
  }

  std::uint32_t glyph_total = 0;
  {
    std::vector<Glyph> placed;
    if (fonts_ == nullptr) build_fixed(out, work, placed);
    else build_shaped(out, work, placed, starts);
    out.glyphs_.assign(placed);
    glyph_total = static_cast<std::uint32_t>(placed.size());
  }

  // Boxes go before the cluster holding their index.
  std::vector<std::size_t>& box_order = sc.box_order;
  box_order.resize(boxes_.size());
  for (std::size_t i = 0; i < box_order.size(); ++i) box_order[i] = i;
  std::stable_sort(box_order.begin(), box_order.end(), [&](std::size_t a, std::size_t b) {
    return std::min(boxes_[a].index, len) < std::min(boxes_[b].index, len);
  });
  out.boxes_.reserve(boxes_.size());
  out.box_extras_.reserve(boxes_.size());
  for (std::size_t i : box_order) {
    out.boxes_.push_back(boxes_[i]);
    out.boxes_.back().index = std::min(out.boxes_.back().index, len);
    out.box_extras_.push_back(box_extras_[i]);
  }
  // Text alone: its items are its clusters, none stored.
  if (out.boxes_.empty()) {
    out.clusters_.assign(std::move(work), len, glyph_total);
    return out;
  }
  out.items_.reserve(work.size() + out.boxes_.size());
  std::size_t box = 0;
  for (std::uint32_t i = 0; i < work.size(); ++i) {
    while (box < out.boxes_.size() && out.boxes_[box].index < work[i].text.end) {
      out.items_.push_back({true, static_cast<std::uint32_t>(box++), i});
    }
    out.items_.push_back({false, i, i});
  }
  while (box < out.boxes_.size()) {
    out.items_.push_back({true, static_cast<std::uint32_t>(box++), static_cast<std::uint32_t>(work.size())});
  }
  out.clusters_.assign(std::move(work), len, glyph_total);
  return out;
}

// The fixed face: one glyph per cluster with the face's exact numbers; a paragraph's
// clusters all take its direction.
void RangedBuilder::build_fixed(Layout& out, std::vector<Cluster>& wc, std::vector<Glyph>& placed_glyphs) const {
  std::vector<std::uint32_t> style_font(out.styles_.size(), UINT32_MAX);
  const auto font_of = [&](std::uint32_t style) {
    if (style_font[style] == UINT32_MAX) {
      const float size = out.styles_[style].font_size * scale_;
      RunFont f;
      f.size = size;
      f.ascent = fixed::ASCENT * size;
      f.descent = fixed::DESCENT * size;
      f.x_height = 0.5f * size;
      f.underline_offset = 0.1f * size;
      f.underline_size = std::max(1.0f, 0.05f * size);
      f.strikeout_offset = 0.3f * size;
      f.strikeout_size = f.underline_size;
      style_font[style] = static_cast<std::uint32_t>(out.fonts_.size());
      out.fonts_.push_back(std::move(f));
    }
    return style_font[style];
  };
  out.empty_font_ = font_of(0);
  placed_glyphs.reserve(wc.size());
  for (Cluster& c : wc) {
    const utf8::Decoded first = utf8::decode(text_, c.text.start);
    const TextStyle& s = out.styles_[c.style];
    c.font = font_of(c.style);
    c.level = out.paragraphs_[out.paragraph_of(c.text.start)].direction == Direction::RightToLeft ? 1 : 0;
    c.advance = detail::to_64ths(fixed::advance(c.whitespace, s.font_size) * scale_);
    if (c.whitespace != Whitespace::Newline) {
      c.spacing = detail::to_64ths((s.letter_spacing + (c.whitespace == Whitespace::Space ? s.word_spacing : 0)) * scale_);
    }
    c.glyph_start = static_cast<std::uint32_t>(placed_glyphs.size());
    c.glyph_count = 1;
    placed_glyphs.push_back({static_cast<std::uint32_t>(first.cp), 0, 0, c.effective_advance()});
  }
}

// Real faces: bidi levels, scripts, a face per cluster, then HarfBuzz over runs of one
// style, face, level and script.
void RangedBuilder::build_shaped(Layout& out, std::vector<Cluster>& wc, std::vector<Glyph>& placed_glyphs, const std::vector<std::uint32_t>& cluster_starts) const {
  const FontCollection& fonts = *fonts_;
  const auto len = static_cast<std::uint32_t>(text_.size());

  const BuildLease<BuildScratch> lease(text_.size());
  BuildScratch& sc = *lease;
  if (!sc.buf) sc.buf.reset(hb_buffer_create());
  // Code points; a malformed byte is U+FFFD of its own, so offsets stay valid.
  std::vector<std::uint32_t>& cps = sc.cps;
  // On the way, each cluster's first code point: the first at or after its start.
  std::vector<std::uint32_t>& cluster_cp = sc.cluster_cp;
  cps.resize(text_.size());
  cluster_cp.resize(wc.size() + 1);
  // ASCII text, the common case, has one code point per byte, no bidi and one script.
  const auto* const text_bytes = reinterpret_cast<const unsigned char*>(text_.data());
  // Controls other than tab and line ends, which need a glyph no face is sure to have.
  const BuildAsciiScan scan = build_scan_ascii(text_bytes, text_.size());
  const bool ascii = scan.ascii;
  const bool controls = scan.controls;
  // A set holding the ASCII characters the text needs a glyph for: a face mapping them all
  // maps every cluster of an ASCII text, so the per-cluster search can be skipped. Without
  // controls, the printable range is enough.
  std::uint64_t ascii_needed[2] = {~std::uint64_t{0} << 32, ~std::uint64_t{0} >> 1};
  if (ascii && controls) {
    ascii_needed[0] = ascii_needed[1] = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) ascii_needed[text_bytes[i] >> 6] |= std::uint64_t{1} << (text_bytes[i] & 63);
    ascii_needed[0] &= ~((std::uint64_t{1} << '\t') | (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r'));
  }
  // Whether any character is one an emoji cluster needs: with none, no cluster is one.
  bool emoji_range = false;
  if (ascii) {
    // A code point per byte: offsets and code point indices are the same.
    const std::size_t n = text_.size(), n_clusters = wc.size();
    std::uint32_t* const cp_out = cps.data();
    for (std::size_t i = 0; i < n; ++i) cp_out[i] = text_bytes[i];
    std::copy(cluster_starts.begin(), cluster_starts.end(), cluster_cp.begin());
    cluster_cp[n_clusters] = static_cast<std::uint32_t>(n);
  } else {
    std::size_t n = 0, ci = 0;
    std::uint32_t* const cp_out = cps.data();
    std::uint32_t* const cluster_out = cluster_cp.data();
    const std::uint32_t* const starts = cluster_starts.data();
    const std::size_t n_clusters = wc.size();
    const auto* const bytes = text_bytes;
    // Cluster by cluster: clusters start at code points, the first at 0.
    for (; ci < n_clusters; ++ci) {
      cluster_out[ci] = static_cast<std::uint32_t>(n);
      const std::size_t end = ci + 1 < n_clusters ? starts[ci + 1] : len;
      for (std::size_t i = starts[ci]; i < end;) {
        const utf8::Decoded d = bytes[i] < 0x80 ? utf8::Decoded{bytes[i], 1} : utf8::decode_multi(text_, i);
        cp_out[n] = d.cp;
        emoji_range |= d.cp >= 0x20E3;
        ++n;
        i += d.len;
      }
    }
    cluster_out[n_clusters] = static_cast<std::uint32_t>(n);
    cps.resize(n);
  }
  // The first code point at or after a byte: from the cluster holding it, decoding on.
  const auto cp_of_byte = [&](std::uint32_t byte) -> std::size_t {
    if (ascii) return std::min<std::size_t>(byte, cps.size());
    const auto next = std::upper_bound(cluster_starts.begin(), cluster_starts.end(), byte);
    if (next == cluster_starts.begin()) return 0;
    const auto ci = static_cast<std::size_t>(next - cluster_starts.begin()) - 1;
    std::size_t cp = cluster_cp[ci];
    for (std::size_t i = cluster_starts[ci]; i < byte && i < len; ++cp) i += utf8::decode(text_, i).len;
    return cp;
  };

  // Bidi levels per code point, one paragraph at a time.
  std::vector<std::uint8_t>& levels = sc.levels;
  levels.assign(cps.size(), 0);
  // ASCII in left-to-right paragraphs is all level 0.
  bool flat = ascii;
  for (std::size_t p = 0; p < out.paragraphs_.size(); ++p) {
    if (ascii && out.paragraphs_[p].direction == Direction::LeftToRight) continue;
    flat = false;
    const std::size_t a = cp_of_byte(out.paragraphs_[p].start);
    const std::size_t b = p + 1 < out.paragraphs_.size() ? cp_of_byte(out.paragraphs_[p + 1].start) : cps.size();
    const std::uint8_t base = out.paragraphs_[p].direction == Direction::RightToLeft ? 1 : 0;
    // Left-to-right text below U+0590 (no Hebrew, Arabic, bidi controls) is all level 0.
    bool plain = base == 0;
    for (std::size_t k = a; k < b && plain; ++k) plain = cps[k] < 0x0590;
    if (!plain) detail::bidi_levels(cps.data() + a, b - a, base, levels.data() + a);
  }

  // Scripts: Common and Inherited take the script before them, or the one after them at the
  // start and where the bidi level changes, so a space between a right-to-left word and a
  // Latin one joins the Latin run rather than shaping alone.
  std::vector<std::uint32_t>& scripts = sc.scripts;
  if (flat) {
    // One level, and Latin the only script: every character takes it, if there is a letter.
    const bool letter = std::any_of(cps.begin(), cps.end(), [](std::uint32_t cp) { return ((cp | 0x20) - 'a') < 26; });
    scripts.assign(cps.size(), letter ? build_script_tag(USCRIPT_LATIN) : make_tag("Zyyy"));
  } else {
    const std::size_t n_cps = cps.size();
    scripts.resize(n_cps);
    std::uint32_t* const script_out = scripts.data();
    const std::uint32_t* const cp_in = cps.data();
    const std::uint8_t* const level_in = levels.data();
    const detail::TwoByteProps* const two_byte = detail::two_byte_props();
    std::uint32_t last = 0;
    std::size_t pending = 0;  // first of the neutrals waiting for the script after them
    bool waiting = true;
    for (std::size_t k = 0; k < n_cps; ++k) {
      // In ASCII only the letters have a script (Latin); the rest is Common.
      const std::uint32_t cp = cp_in[k];
      UScriptCode code;
      if (cp < 0x80) {
        if (((cp | 0x20) - 'a') < 26) {
          last = BUILD_LATIN_SCRIPT;
          if (waiting) std::fill(script_out + pending, script_out + k, last);
          waiting = false;
          script_out[k] = last;
          continue;
        }
        code = USCRIPT_COMMON;
      } else if (detail::is_two_byte(cp)) {
        code = static_cast<UScriptCode>(two_byte[cp - detail::TWO_BYTE_FIRST].script);
      } else {
        UErrorCode status = U_ZERO_ERROR;
        code = uscript_getScript(static_cast<UChar32>(cp), &status);
        if (U_FAILURE(status)) code = USCRIPT_COMMON;
      }
      if (code != USCRIPT_COMMON && code != USCRIPT_INHERITED && code != USCRIPT_UNKNOWN) {
        last = build_script_tag(code);
        if (waiting) std::fill(script_out + pending, script_out + k, last);
        waiting = false;
      } else if (!waiting && code != USCRIPT_INHERITED && level_in[k] != level_in[k - 1]) {
        waiting = true;
        pending = k;
      }
      script_out[k] = last;
    }
    // Neutrals wait only until the first real script; with none, the text is Common.
    if (last == 0) std::fill(script_out, script_out + n_cps, make_tag("Zyyy"));
  }

  // Faces: per (style, script) the candidates in order, then the first that maps every
  // character of the cluster.
  // A paragraph has a handful of (style, script) pairs and fonts: a list searched in order
  // costs less than a map.
  std::vector<BuildCandidateList>& candidates = sc.candidates;
  candidates.clear();
  std::vector<std::pair<BuildFontKey, std::uint32_t>>& font_index = sc.font_index;
  font_index.clear();
  const auto attrs_of = [](const TextStyle& s) {
    FaceAttributes a;
    a.weight = s.font_weight;
    a.style = s.italic ? FontStyle::Italic : FontStyle::Normal;
    return a;
  };
  const auto find_candidates = [&](const TextStyle& s, std::uint32_t script) {
    auto found = std::make_shared<std::vector<FaceMatch>>();
    const FaceAttributes a = attrs_of(s);
    std::vector<FaceMatch>& list = *found;
    const auto add_family = [&](FamilyId id) {
      if (auto m = fonts.match(id, a)) list.push_back(std::move(*m));
    };
    for (const std::string& name : s.font_stack) {
      if (const auto id = fonts.family_id(name)) add_family(*id);
      for (FamilyId id : fonts.generic(name)) add_family(id);
    }
    const std::size_t stack_end = list.size();
    if (!s.locale.empty()) {
      for (FamilyId id : fonts.fallbacks({script, s.locale})) add_family(id);
      // "he-IL" also finds the list of "he".
      const std::size_t dash = s.locale.find('-');
      if (dash != std::string::npos) {
        for (FamilyId id : fonts.fallbacks({script, s.locale.substr(0, dash)})) add_family(id);
      }
    }
    for (FamilyId id : fonts.fallbacks({script, {}})) add_family(id);
    if (stack_end == 0 && list.empty()) {
      // A stack naming nothing the collection has still sets text in a real face.
      for (FamilyId id : fonts.family_ids()) {
        add_family(id);
        break;
      }
    }
    return std::shared_ptr<const std::vector<FaceMatch>>(std::move(found));
  };
  const auto candidates_of = [&](std::uint32_t style, std::uint32_t script) -> const std::vector<FaceMatch>& {
    for (const BuildCandidateList& c : candidates) {
      if (c.style == style && c.script == script) return *c.faces;
    }
    const TextStyle& s = out.styles_[style];
    std::shared_ptr<const std::vector<FaceMatch>> faces = build_cached_candidates(fonts, s, script);
    if (!faces) {
      faces = find_candidates(s, script);
      build_keep_candidates(fonts, s, script, faces);
    }
    candidates.push_back({style, script, faces});
    return *candidates.back().faces;
  };
  const auto make_font = [&](std::uint32_t style, const FaceMatch* m) -> std::uint32_t {
    const BuildFontKey key{style, m ? m->face.ref().blob_id : 0, m ? m->face.ref().index : 0, m ? m->synthesis.embolden : false,
                           m ? m->synthesis.skew : 0.0f};
    for (const auto& [k, v] : font_index) {
      if (k == key) return v;
    }
    const auto index = static_cast<std::uint32_t>(out.fonts_.size());
    font_index.emplace_back(key, index);
    const TextStyle& s = out.styles_[style];
    RunFont f;
    f.size = s.font_size * scale_;
    if (m == nullptr) {
      f.ascent = fixed::ASCENT * f.size;
      f.descent = fixed::DESCENT * f.size;
      f.x_height = 0.5f * f.size;
      f.underline_offset = 0.1f * f.size;
      f.underline_size = std::max(1.0f, 0.05f * f.size);
      f.strikeout_offset = 0.3f * f.size;
      f.strikeout_size = f.underline_size;
    } else {
      f.face = m->face;
      f.ref = m->face.ref();
      f.synthesis = m->synthesis;
      f.coords = m->face.normalize(s.variations);
      const FaceMetrics& fm = m->face.metrics();
      const float k = f.size / static_cast<float>(fm.units_per_em);
      f.ascent = fm.ascent * k;
      f.descent = fm.descent * k;
      f.x_height = fm.x_height * k;
      f.underline_offset = fm.underline_offset * k;
      f.underline_size = fm.underline_size * k;
      f.strikeout_offset = fm.strikeout_offset * k;
      f.strikeout_size = fm.strikeout_size * k;
    }
    out.fonts_.push_back(std::move(f));
    return index;
  };

  const std::vector<FaceMatch>* last_list = nullptr;
  const FaceMatch* last_chosen = nullptr;
  // In ASCII text, whether the list's first face maps every character the text needs.
  bool front_covers = false;
  std::uint32_t last_style = 0, last_script = 0, last_font = 0;
  // Where shaping runs start, and the script of each.
  std::vector<std::uint32_t>& run_starts = sc.run_starts;
  std::vector<std::uint32_t>& run_scripts = sc.run_scripts;
  run_starts.clear();
  run_scripts.clear();
  std::uint32_t run_font = 0;
  const auto list_of = [&](std::uint32_t style, std::uint32_t script) -> const std::vector<FaceMatch>& {
    // A stack led by "Fixed", when the collection has no such family, means the fixed face.
    const std::vector<std::string>& stack = out.styles_[style].font_stack;
    static const std::vector<FaceMatch> no_faces;
    const bool fixed_face = !stack.empty() && build_is_fixed_name(stack.front()) && !fonts.family_id(stack.front());
    return fixed_face ? no_faces : candidates_of(style, script);
  };
  const auto covers_text = [&](const std::vector<FaceMatch>& list) {
    if (!ascii || list.empty()) return false;
    const std::uint64_t* const has = list.front().face.data()->ascii;
    return (ascii_needed[0] & ~has[0]) == 0 && (ascii_needed[1] & ~has[1]) == 0;
  };
  // Fields are read into locals first: the stores into clusters may alias anything.
  Cluster* const face_clusters = wc.data();
  const std::size_t n_face_clusters = wc.size();
  bool snap = false;
  // A plain paragraph, ASCII at level 0 in one style whose first face maps all of it, has
  // one face throughout and shaping runs cut only at hard breaks.
  bool uniform = false;
  if (flat && out.styles_.size() == 1 && n_face_clusters > 0) {
    const std::uint32_t script = scripts[0];
    const std::vector<FaceMatch>& list = list_of(0, script);
    if (covers_text(list)) {
      uniform = true;
      out.uniform_.on = true;
      snap = true;
      const std::uint32_t font = make_font(0, &list.front());
      run_starts.push_back(0);
      // Clusters start in font 0, which this one, the first made, is.
      if (font != 0) {
        for (std::size_t ci = 0; ci < n_face_clusters; ++ci) face_clusters[ci].font = font;
      }
      // The hard breaks are the paragraphs' starts, each at the start of a cluster.
      const bool per_byte = n_face_clusters == len;
      for (std::size_t p = 1; p < out.paragraphs_.size(); ++p) {
        const std::uint32_t at = out.paragraphs_[p].start;
        run_starts.push_back(per_byte ? at : static_cast<std::uint32_t>(std::lower_bound(cluster_starts.begin(), cluster_starts.end(), at) - cluster_starts.begin()));
      }
      run_scripts.assign(run_starts.size(), script);
    }
  }
  // The rest goes by stretches of one style, level and script, cut at hard breaks: each
  // starts a shaping run, and inside one only a change of face starts another. Most of a
  // stretch is usually covered by its list's first face, which is checked character by
  // character straight through; a cluster it misses goes through the whole list.
  const std::uint8_t* const level_at = levels.data();
  const std::uint32_t* const cp_at = cluster_cp.data();
  const std::uint32_t* const script_at = scripts.data();
  const std::uint32_t* const cp_in = cps.data();
  const auto script_of = [&](std::size_t ci) {
    const std::size_t a = cp_at[ci], n = cp_at[ci + 1] - a;
    // A lone character below U+20E3 is never an emoji cluster: no call for those.
    if (emoji_range && (n != 1 || cp_in[a] >= 0x20E3) && build_is_emoji_cluster(reinterpret_cast<const char32_t*>(cp_in) + a, n)) {
      return BUILD_EMOJI_SCRIPT;
    }
    return script_at[a];
  };
  // The face of one cluster: the first of the list that maps every character it needs.
  const auto choose = [&](std::size_t ci, std::uint32_t style, std::uint32_t script, const std::vector<FaceMatch>& list) -> const FaceMatch* {
    const std::size_t a = cp_at[ci], b = cp_at[ci + 1];
    const FaceMatch* chosen = nullptr;
    for (std::size_t li = 0; chosen == nullptr && li < list.size(); ++li) {
      const FaceMatch& m = list[li];
      bool covered = true;
      for (std::size_t k = a; k < b && covered; ++k) covered = build_has_char(m.face, cp_in[k]) || build_ignorable(cp_in[k]);
      if (covered) chosen = &m;
    }
    if (chosen == nullptr && script == BUILD_EMOJI_SCRIPT) {
      // An emoji no emoji face has may still be in a text face, e.g. a digit with U+FE0F.
      const std::vector<FaceMatch>& text_list = candidates_of(style, script_at[a]);
      for (const FaceMatch& m : text_list) {
        if (m.face.has_char(cp_in[a])) {
          chosen = &m;
          break;
        }
      }
    }
    if (chosen == nullptr && !list.empty()) chosen = &list.front();
    return chosen;
  };
  const bool per_cp = cps.size() == n_face_clusters;
  for (std::size_t ci = 0; ci < n_face_clusters && !uniform;) {
    const std::uint32_t style = face_clusters[ci].style;
    const std::uint8_t level = level_at[cp_at[ci]];
    const std::uint32_t script = script_of(ci);
    std::size_t cj = ci + 1;
    if (per_cp && !emoji_range) {
      // A code point per cluster, none of them emoji: a cluster's index is its code point's.
      while (cj < n_face_clusters) {
        const Cluster& d = face_clusters[cj];
        if ((d.boundary == Boundary::Mandatory) | (d.style != style) | (level_at[cj] != level) | (script_at[cj] != script)) break;
        ++cj;
      }
    } else {
      while (cj < n_face_clusters) {
        const Cluster& d = face_clusters[cj];
        // Evaluated whole: a branch per field costs more than the comparisons.
        if ((d.boundary == Boundary::Mandatory) | (d.style != style) | (level_at[cp_at[cj]] != level)) break;
        if (script_of(cj) != script) break;
        ++cj;
      }
    }
    // Neighbouring stretches mostly share style and script: skip the map lookups then.
    if (last_list == nullptr || last_style != style || last_script != script) {
      last_list = &list_of(style, script);
      last_style = style;
      last_script = script;
      last_chosen = nullptr;
      front_covers = covers_text(*last_list);
    }
    const std::vector<FaceMatch>& list = *last_list;
    run_starts.push_back(static_cast<std::uint32_t>(ci));
    run_scripts.push_back(script);
    bool first_piece = true;
    // Clusters [from, to) set in one face.
    const auto assign = [&](std::size_t from, std::size_t to, const FaceMatch* chosen) {
      if (from == to) return;
      if (chosen == nullptr || chosen != last_chosen) {
        last_font = make_font(style, chosen);
        last_chosen = chosen;
      }
      const std::uint32_t font = last_font;
      if (!first_piece && font != run_font) {
        run_starts.push_back(static_cast<std::uint32_t>(from));
        run_scripts.push_back(script);
      }
      first_piece = false;
      run_font = font;
      for (std::size_t k = from; k < to; ++k) {
        face_clusters[k].font = font;
        face_clusters[k].level = level;
      }
      // Line boxes snap to pixels once a real face is in the text; the fixed face keeps its
      // exact numbers.
      snap = snap || chosen != nullptr;
    };
    const bool bulk = !list.empty() && script != BUILD_EMOJI_SCRIPT;
    for (std::size_t k = ci; k < cj;) {
      if (bulk) {
        std::size_t m = cj;
        if (!front_covers) {
          // The first character the front face neither maps nor may ignore ends its share.
          const Face& f = list.front().face;
          const std::size_t end_cp = cp_at[cj];
          std::size_t q = cp_at[k];
          while (q < end_cp && (build_has_char(f, cp_in[q]) || build_ignorable(cp_in[q]))) ++q;
          if (q < end_cp) {
            m = k;
            while (m < cj && cp_at[m + 1] <= q) ++m;
          }
        }
        assign(k, m, &list.front());
        k = m;
        if (k == cj) break;
      }
      assign(k, k + 1, choose(k, style, script, list));
      ++k;
    }
    ci = cj;
  }
  if (snap) out.snap_ = true;
  out.empty_font_ = wc.empty() ? make_font(0, [&]() -> const FaceMatch* {
    const auto& l = candidates_of(0, make_tag("Latn"));
    return l.empty() ? nullptr : &l.front();
  }()) : wc.front().font;

  // Shaping.
  hb_buffer_t* buf = sc.buf.get();
  std::vector<hb_font_t*>& hb_fonts = sc.hb_fonts;
  hb_fonts.assign(out.fonts_.size(), nullptr);
  std::vector<std::uint8_t>& owned = sc.owned;
  owned.assign(out.fonts_.size(), 0);
  const auto hb_font_of = [&](std::uint32_t fi) {
    if (hb_fonts[fi] == nullptr) {
      const RunFont& f = out.fonts_[fi];
      const detail::FaceData* d = f.face.data();
      if (f.coords.empty()) {
        hb_fonts[fi] = d->shaping;
      } else {
        hb_font_t* font = hb_font_create(d->face);
        hb_font_set_scale(font, d->metrics.units_per_em, d->metrics.units_per_em);
        std::vector<int> coords(f.coords.begin(), f.coords.end());
        hb_font_set_var_coords_normalized(font, coords.data(), static_cast<unsigned>(coords.size()));
        hb_fonts[fi] = font;
        owned[fi] = 1;
      }
    }
    return hb_fonts[fi];
  };
  std::vector<hb_feature_t>& features = sc.features;
  std::vector<Glyph>& glyphs = sc.glyphs;
  std::vector<std::uint32_t>& glyph_cp = sc.glyph_cp;
  placed_glyphs.reserve(wc.size());
  for (std::size_t r = 0; r < run_starts.size(); ++r) {
    const std::size_t ci = run_starts[r], cj = r + 1 < run_starts.size() ? run_starts[r + 1] : wc.size();
    const Cluster& first = wc[ci];
    const TextStyle& s = out.styles_[first.style];
    const RunFont& rf = out.fonts_[first.font];
    const float size = rf.size;
    // The run has one style, so two spacings: one for spaces, one for everything else.
    const float letter_spacing = detail::to_64ths(s.letter_spacing * scale_);
    const float space_spacing = detail::to_64ths((s.letter_spacing + s.word_spacing) * scale_);
    const auto set_spacing = [&](Cluster& c) {
      if (c.whitespace != Whitespace::Newline) c.spacing = c.whitespace == Whitespace::Space ? space_spacing : letter_spacing;
    };
    if (!rf.face.valid()) {
      for (std::size_t k = ci; k < cj; ++k) {
        Cluster& c = wc[k];
        c.advance = detail::to_64ths(fixed::advance(c.whitespace, s.font_size) * scale_);
        set_spacing(c);
        c.glyph_start = static_cast<std::uint32_t>(placed_glyphs.size());
        c.glyph_count = 1;
        placed_glyphs.push_back({utf8::decode(text_, c.text.start).cp, 0, 0, c.effective_advance()});
      }
      continue;
    }
    const std::size_t a = cluster_cp[ci], b = cluster_cp[cj];
    hb_buffer_clear_contents(buf);
    // ASCII goes in as its bytes, the same code points at the same indices, read more cheaply.
    if (ascii) hb_buffer_add_latin1(buf, text_bytes, static_cast<int>(text_.size()), static_cast<unsigned>(a), static_cast<int>(b - a));
    else hb_buffer_add_codepoints(buf, cps.data(), static_cast<int>(cps.size()), static_cast<unsigned>(a), static_cast<int>(b - a));
    const bool rtl = (first.level & 1) != 0;
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const std::uint32_t script = run_scripts[r] == BUILD_EMOJI_SCRIPT ? make_tag("Zyyy") : run_scripts[r];
    hb_buffer_set_script(buf, hb_script_from_iso15924_tag(script));
    hb_buffer_set_language(buf, s.locale.empty() ? hb_language_get_default()
                                                 : hb_language_from_string(s.locale.data(), static_cast<int>(s.locale.size())));
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    features.clear();
    if (!s.features.empty()) {
      for (const FontFeature& f : s.features) features.push_back({f.tag, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    } else {
      build_css_features(s.features_css, features);
    }
    hb_font_t* const font = hb_font_of(first.font);
    if (owned[first.font] != 0) {
      hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
    } else {
      hb_segment_properties_t props;
      hb_buffer_get_segment_properties(buf, &props);
      hb_shape_plan_execute(detail::shape_plan_of(*rf.face.data(), props, features), font, buf, features.data(),
                            static_cast<unsigned>(features.size()));
    }
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    const float k = size / static_cast<float>(rf.face.metrics().units_per_em);

    // Glyphs in text order; a HarfBuzz cluster spanning several graphemes (a ligature)
    // gives its glyphs to the first and shares its advance out evenly.
    std::size_t g = 0;
    std::size_t cl = ci;
    // Every glyph of the run lands in the layout: room for them all up front.
    const std::size_t glyph_base = placed_glyphs.size();
    placed_glyphs.resize(glyph_base + n);
    Glyph* const placed = placed_glyphs.data();
    std::size_t n_placed = glyph_base;
    Cluster* const clusters = wc.data();
    const std::uint32_t* const cp_at = cluster_cp.data();
    const auto glyph_of = [&](unsigned at) -> Glyph {
      return {info[at].codepoint, pos[at].x_offset * k, -pos[at].y_offset * k, pos[at].x_advance * k};
    };
    // Most runs map glyphs to graphemes one to one, each glyph's cluster being its
    // grapheme's first code point: those go straight in, with none of the sharing out below.
    // Placed as they are checked; the first glyph that breaks the pattern sends the whole
    // run through the general path, which writes every field placed here again.
    bool one_to_one = n == cj - ci;
    // Glyph i of the run in text order is HarfBuzz's i-th, or its i-th from the end.
    const unsigned at_first = rtl ? n - 1 : 0;
    const int at_step = rtl ? -1 : 1;
    for (unsigned i = 0, at = at_first; i < n && one_to_one; ++i, at += static_cast<unsigned>(at_step)) {
      Cluster& c = clusters[ci + i];
      if (info[at].cluster != cp_at[ci + i] || c.whitespace == Whitespace::Newline) {
        one_to_one = false;
        break;
      }
      Glyph& glyph = placed[n_placed];
      glyph = glyph_of(at);
      c.glyph_start = static_cast<std::uint32_t>(n_placed++);
      c.glyph_count = 1;
      if (c.whitespace == Whitespace::Tab) {
        c.advance = detail::to_64ths(fixed::TAB * size);
        glyph.advance = c.advance;
      } else {
        c.advance = detail::to_64ths(glyph.advance);
      }
      set_spacing(c);
      glyph.advance += c.spacing;
    }
    if (one_to_one) {
      cl = cj;
    } else {
      n_placed = glyph_base;
      glyphs.resize(n);
      glyph_cp.resize(n);
    }
    Glyph* const staged = glyphs.data();
    std::uint32_t* const staged_cp = glyph_cp.data();
    if (!one_to_one) {
      for (unsigned i = 0; i < n; ++i) {
        const unsigned at = rtl ? n - 1 - i : i;
        staged[i] = glyph_of(at);
        staged_cp[i] = info[at].cluster;
      }
    }
    while (cl < cj) {
      // The graphemes of the next HarfBuzz cluster: those before the next glyph's.
      const std::size_t start_cl = cl;
      const std::size_t g0 = g;
      const std::uint32_t first_cp = g < n ? staged_cp[g] : static_cast<std::uint32_t>(b);
      while (g < n && staged_cp[g] == first_cp) ++g;
      const std::uint32_t next_cp = g < n ? staged_cp[g] : static_cast<std::uint32_t>(b);
      std::size_t end_cl = cl + 1;
      while (end_cl < cj && cp_at[end_cl] < next_cp) ++end_cl;
      float total = 0;
      for (std::size_t q = g0; q < g; ++q) total += staged[q].advance;
      const std::size_t count = end_cl - start_cl;
      for (std::size_t q = start_cl; q < end_cl; ++q) {
        Cluster& c = clusters[q];
        c.glyph_start = static_cast<std::uint32_t>(n_placed);
        c.glyph_count = 0;
        if (c.whitespace == Whitespace::Newline) {
          c.advance = 0;
        } else if (c.whitespace == Whitespace::Tab) {
          c.advance = detail::to_64ths(fixed::TAB * size);
        } else {
          c.advance = detail::to_64ths(count == 1 ? total : total / static_cast<float>(count));
        }
        set_spacing(c);
        if (q == start_cl && c.whitespace != Whitespace::Newline) {
          c.glyph_count = static_cast<std::uint32_t>(g - g0);
          // Within a right-to-left cluster glyphs stay in visual order.
          for (std::size_t r = 0; r < g - g0; ++r) placed[n_placed++] = staged[rtl ? g - 1 - r : g0 + r];
          if (c.whitespace == Whitespace::Tab && c.glyph_count == 1) placed[n_placed - 1].advance = c.advance;
          if (c.glyph_count > 0) placed[n_placed - 1].advance += c.spacing;
        }
      }
      cl = end_cl;
    }
    // A line feed's glyphs are dropped.
    placed_glyphs.resize(n_placed);
  }
  for (std::size_t i = 0; i < hb_fonts.size(); ++i) {
    if (owned[i] != 0) hb_font_destroy(hb_fonts[i]);
  }
}

}  // namespace typeset
