#include <typeset/segment.hpp>

#include "incb_table.hpp"
#include "segment_into.hpp"
#include "two_byte.hpp"
#include "utf8.hpp"

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>

namespace typeset {

namespace {

enum SegKind { SEG_GRAPHEME = 0, SEG_LINE = 1, SEG_WORD = 2, SEG_LINE_PLAIN = 3, SEG_WORD_PLAIN = 4, SEG_KINDS = 5 };

// The same rules with the dictionary set renamed, so it is an ordinary set and no
// dictionary is consulted.
icu::BreakIterator* seg_plain(icu::BreakIterator* standard) {
  auto* rb = dynamic_cast<icu::RuleBasedBreakIterator*>(standard);
  if (rb == nullptr) return nullptr;
  icu::UnicodeString rules = rb->getRules();
  rules.findAndReplace("$dictionary", "$nodictionary");
  UParseError parse;
  UErrorCode status = U_ZERO_ERROR;
  auto* out = new icu::RuleBasedBreakIterator(rules, parse, status);
  if (U_FAILURE(status)) {
    delete out;
    return nullptr;
  }
  return out;
}

// Break iterators are costly to make: one of each kind per thread, reset per text.
icu::BreakIterator* seg_iterator(int kind) {
  thread_local std::unique_ptr<icu::BreakIterator> slots[SEG_KINDS];
  auto& slot = slots[kind];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& root = icu::Locale::getRoot();
    switch (kind) {
      case SEG_GRAPHEME: slot.reset(icu::BreakIterator::createCharacterInstance(root, status)); break;
      case SEG_LINE: slot.reset(icu::BreakIterator::createLineInstance(root, status)); break;
      case SEG_WORD: slot.reset(icu::BreakIterator::createWordInstance(root, status)); break;
      case SEG_LINE_PLAIN: if (auto* s = seg_iterator(SEG_LINE)) slot.reset(seg_plain(s)); break;
      case SEG_WORD_PLAIN: if (auto* s = seg_iterator(SEG_WORD)) slot.reset(seg_plain(s)); break;
      default: break;
    }
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

incb::Class seg_incb(char32_t cp) {
  const auto it = std::upper_bound(std::begin(incb::TABLE), std::end(incb::TABLE), cp,
                                   [](char32_t c, const incb::Row& r) { return c < r.first; });
  if (it == std::begin(incb::TABLE)) return incb::Class::None;
  const incb::Row& r = *(it - 1);
  return cp <= r.last ? r.cls : incb::Class::None;
}

// GB9c, which ICU 72 predates: no break between a consonant and a consonant when a linker
// (a virama) stands between them, with extenders around it.
void seg_conjuncts(std::string_view text, std::vector<std::uint32_t>& starts) {
  // Every consonant GB9c joins is in U+0900..U+0D7F, led by byte E0.
  if (text.find('\xE0') == std::string_view::npos) return;
  std::size_t k = 0;
  int state = 0;  // 1 after a consonant, 2 after a consonant and a linker
  std::vector<std::uint32_t> kept;
  kept.reserve(starts.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    const incb::Class cls = seg_incb(d.cp);
    while (k < starts.size() && starts[k] < i) kept.push_back(starts[k++]);
    if (k < starts.size() && starts[k] == i) {
      if (!(state == 2 && cls == incb::Class::Consonant)) kept.push_back(starts[k]);
      ++k;
    }
    switch (cls) {
      case incb::Class::Consonant: state = 1; break;
      case incb::Class::Linker: state = state >= 1 ? 2 : 0; break;
      case incb::Class::Extend: break;
      case incb::Class::None: state = 0; break;
    }
    i += d.len;
  }
  while (k < starts.size()) kept.push_back(starts[k++]);
  starts = std::move(kept);
}

// Runs `each(offset, rule_status)` for every boundary after 0.
template <class F>
bool seg_walk(std::string_view text, int kind, F each) {
  icu::BreakIterator* it = seg_iterator(kind);
  if (it == nullptr || text.empty()) return it != nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // On the stack: opening into an existing UText allocates nothing.
  UText storage = UTEXT_INITIALIZER;
  UText* ut = utext_openUTF8(&storage, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) each(static_cast<std::uint32_t>(b), it->getRuleStatus());
  }
  // The iterator keeps a shallow copy of the UText; it must not outlive this text.
  utext_close(ut);
  return U_SUCCESS(status);
}

// Most text needs only a few of the cluster rules: with nothing but ordinary characters,
// controls and combining marks (no Hangul, regional indicators, ZWJ or Prepend), a cluster
// starts everywhere except before a mark (GB9, GB9a) and between CR and LF (GB3), and always
// around controls (GB4, GB5). Those texts skip the rule-based iterator; the rest, and any
// malformed byte (which ICU may group differently), go through it.
bool seg_simple_graphemes(std::string_view text, std::vector<std::uint32_t>& out) {
  // At most a start per byte: written through a pointer, trimmed at the end.
  out.resize(text.size());
  std::uint32_t* const starts = out.data();
  std::size_t n = 0;
  int prev = -1;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    int cls;
    std::uint32_t len = 1;
    const auto c = bytes[i];
    if (c < 0x80 && c != '\r' && (c != '\n' || prev != U_GCB_CR)) {
      // ASCII other than CR, and not the LF of a CRLF: a cluster per byte, up to the next
      // CR or non-ASCII byte.
      std::size_t j = i;
      do starts[n++] = static_cast<std::uint32_t>(j++);
      while (j < size && bytes[j] < 0x80 && bytes[j] != '\r');
      const auto last = bytes[j - 1];
      prev = last >= 0x20 && last < 0x7F ? U_GCB_OTHER : last == '\n' ? U_GCB_LF : U_GCB_CONTROL;
      i = j;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      cls = U_GCB_OTHER;
    } else if (c < 0x80) {
      cls = c == '\r' ? U_GCB_CR : c == '\n' ? U_GCB_LF : U_GCB_CONTROL;
    } else {
      const utf8::Decoded d = utf8::decode(text, i);
      if (d.cp == 0xFFFD && d.len == 1) return false;
      len = d.len;
      cls = detail::is_two_byte(d.cp) ? detail::two_byte_props()[d.cp - detail::TWO_BYTE_FIRST].grapheme
                                      : u_getIntPropertyValue(static_cast<UChar32>(d.cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
    }
    bool boundary;
    switch (cls) {
      case U_GCB_OTHER: boundary = true; break;
      case U_GCB_CONTROL: case U_GCB_CR: boundary = true; break;
      case U_GCB_LF: boundary = prev != U_GCB_CR; break;
      case U_GCB_EXTEND: case U_GCB_SPACING_MARK: boundary = prev == U_GCB_CONTROL || prev == U_GCB_CR || prev == U_GCB_LF; break;
      default: return false;
    }
    if (boundary || i == 0) starts[n++] = static_cast<std::uint32_t>(i);
    prev = cls;
    i += len;
  }
  out.resize(n);
  return true;
}

// Line-break classes the quick path below knows.
enum SegLb : std::uint8_t { LB_NONE, LB_ALPHA, LB_NU, LB_SP, LB_IS, LB_EX, LB_LF, LB_CR };

SegLb seg_lb_class(char32_t cp) {
  // ASCII by table: letters AL, digits NU, space SP, ",.:;" IS, "!?" EX, LF, CR.
  static constexpr auto ascii = [] {
    std::array<SegLb, 128> t{};
    for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = LB_ALPHA;
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = LB_ALPHA;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = LB_NU;
    t[' '] = LB_SP;
    t[','] = t['.'] = t[':'] = t[';'] = LB_IS;
    t['!'] = t['?'] = LB_EX;
    t['\n'] = LB_LF;
    t['\r'] = LB_CR;
    return t;
  }();
  if (cp < 0x80) return ascii[cp];
  const int lb = detail::is_two_byte(cp) ? detail::two_byte_props()[cp - detail::TWO_BYTE_FIRST].line_break
                                         : u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_LINE_BREAK);
  switch (lb) {
    case U_LB_ALPHABETIC: case U_LB_HEBREW_LETTER: return LB_ALPHA;
    case U_LB_NUMERIC: return LB_NU;
    case U_LB_INFIX_NUMERIC: return LB_IS;
    case U_LB_EXCLAMATION: return LB_EX;
    default: return LB_NONE;
  }
}

// What stands between two plain classes: nothing, a soft or a hard break, or a question
// only a number can answer (a separator before a digit).
enum : std::uint8_t { SEG_NONE = 0, SEG_SOFT = 1, SEG_HARD = 2, SEG_ASK = 3 };
constexpr auto SEG_PLAIN_PAIRS = [] {
  std::array<std::array<std::uint8_t, 8>, 8> t{};
  for (int prev = 0; prev < 8; ++prev) {
    for (int cls = 0; cls < 8; ++cls) {
      std::uint8_t brk = SEG_NONE;
      if (prev == LB_CR) brk = cls == LB_LF ? SEG_NONE : SEG_HARD;
      else if (prev == LB_LF) brk = SEG_HARD;
      else if (cls == LB_LF || cls == LB_CR || cls == LB_SP || cls == LB_IS || cls == LB_EX) brk = SEG_NONE;
      else if (prev == LB_SP || prev == LB_EX) brk = SEG_SOFT;
      else if (prev == LB_IS && cls == LB_NU) brk = SEG_ASK;
      t[static_cast<std::size_t>(prev)][static_cast<std::size_t>(cls)] = brk;
    }
  }
  return t;
}();

// Plain text (letters, digits, spaces, ",.:;!?" and line feeds) needs only a few of the
// line-breaking rules, none of them with context beyond the character before, save for
// numbers: no break before spaces, infix separators, "!?" or a line end (LB6, LB7, LB13); a
// break after spaces (LB18) and a forced one after a line end (LB4, LB5); letters and digits
// hold together (LB23, LB25, LB28), and so do a separator and a letter after it (LB29), a
// separator inside a number and a digit after it (LB25). Anything else — other classes, a
// separator before a digit outside a number, malformed bytes — goes to the rules.
// The pairs above as steps of a machine whose state is the class before and whether it
// ends a number (inside NU (NU | IS)*), plus a first state before any character: each step
// gives what stands before the character (SEG_ASK there means only a number allows it:
// outside one it sends the text to the rules) and the next state, in the low five bits.
constexpr int SEG_FIRST_STATE = 16;
constexpr auto SEG_PLAIN_STEPS = [] {
  std::array<std::array<std::uint8_t, 8>, SEG_FIRST_STATE + 1> t{};
  for (int state = 0; state <= SEG_FIRST_STATE; ++state) {
    const bool number = state < SEG_FIRST_STATE && (state & 1) != 0;
    for (int cls = 0; cls < 8; ++cls) {
      std::uint8_t brk = SEG_NONE;
      if (state < SEG_FIRST_STATE) {
        brk = SEG_PLAIN_PAIRS[static_cast<std::size_t>(state >> 1)][static_cast<std::size_t>(cls)];
        if (brk == SEG_ASK && number) brk = SEG_NONE;
      }
      const bool next_number = cls == LB_NU || (number && cls == LB_IS);
      t[static_cast<std::size_t>(state)][static_cast<std::size_t>(cls)] = static_cast<std::uint8_t>(brk << 5 | (cls * 2 + (next_number ? 1 : 0)));
    }
  }
  return t;
}();

bool seg_plain_line_breaks(std::string_view text, std::vector<BreakOpportunity>& out) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  unsigned state = SEG_FIRST_STATE;
  for (std::size_t i = 0; i < size;) {
    SegLb cls;
    std::uint32_t len = 1;
    if (bytes[i] < 0x80) {
      cls = seg_lb_class(bytes[i]);
    } else {
      const utf8::Decoded d = utf8::decode_multi(text, i);
      if (d.cp == 0xFFFD && d.len == 1) return false;
      cls = seg_lb_class(d.cp);
      len = d.len;
    }
    if (cls == LB_NONE) return false;
    const std::uint8_t step = SEG_PLAIN_STEPS[state][cls];
    if (const unsigned brk = step >> 5; brk != SEG_NONE) {
      if (brk == SEG_ASK) return false;
      out.push_back({static_cast<std::uint32_t>(i), brk == SEG_HARD});
    }
    state = step & 31u;
    i += len;
    // Letters after a letter neither break nor move the state: a word's rest is skipped, as
    // the table's lookups chain from one character to the next.
    if (cls == LB_ALPHA && SEG_PLAIN_STEPS[state][LB_ALPHA] == state)
      while (i < size && ((bytes[i] | 0x20u) - 'a') < 26u) ++i;
  }
  const unsigned prev = state >> 1;
  if (size > 0) out.push_back({static_cast<std::uint32_t>(size), prev == LB_LF || prev == LB_CR});
  return true;
}

void seg_rule_line_breaks(std::string_view text, Dictionaries dictionaries, std::vector<BreakOpportunity>& out) {
  out.clear();
  const bool ok = seg_walk(text, dictionaries == Dictionaries::On ? SEG_LINE : SEG_LINE_PLAIN, [&](std::uint32_t b, int32_t status) {
    out.push_back({b, status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT});
  });
  if (!ok) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') out.push_back({static_cast<std::uint32_t>(i + 1), true});
      else if (text[i] == ' ') out.push_back({static_cast<std::uint32_t>(i + 1), false});
    }
    if (!text.empty() && (out.empty() || out.back().offset != text.size())) out.push_back({static_cast<std::uint32_t>(text.size()), false});
  }
}

}  // namespace

void detail::grapheme_starts_into(std::string_view text, std::vector<std::uint32_t>& out) {
  out.clear();
  if (text.empty()) return;
  out.reserve(text.size());
  if (seg_simple_graphemes(text, out)) {
    seg_conjuncts(text, out);
    return;
  }
  out.clear();
  out.push_back(0);
  const bool ok = seg_walk(text, SEG_GRAPHEME, [&](std::uint32_t b, int32_t) {
    if (b < text.size()) out.push_back(b);
  });
  if (!ok) {
    // Without segmentation data every code point stands alone.
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).len) out.push_back(static_cast<std::uint32_t>(i));
  }
  seg_conjuncts(text, out);
}

std::vector<std::uint32_t> grapheme_starts(std::string_view text) {
  std::vector<std::uint32_t> out;
  detail::grapheme_starts_into(text, out);
  return out;
}

std::vector<BreakOpportunity> line_breaks(std::string_view text) { return line_breaks(text, Dictionaries::On); }

std::vector<std::uint32_t> word_boundaries(std::string_view text, Dictionaries dictionaries) {
  std::vector<std::uint32_t> out;
  const bool ok = seg_walk(text, dictionaries == Dictionaries::On ? SEG_WORD : SEG_WORD_PLAIN,
                           [&](std::uint32_t b, int32_t) { out.push_back(b); });
  if (!ok) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ' || (i + 1 < text.size() && text[i + 1] == ' ')) out.push_back(static_cast<std::uint32_t>(i + 1));
    }
    if (!text.empty() && (out.empty() || out.back() != text.size())) out.push_back(static_cast<std::uint32_t>(text.size()));
  }
  return out;
}

std::vector<BreakOpportunity> line_breaks(std::string_view text, Dictionaries dictionaries) {
  std::vector<BreakOpportunity> out;
  detail::line_breaks_into(text, dictionaries, out);
  return out;
}

void detail::line_breaks_into(std::string_view text, Dictionaries dictionaries, std::vector<BreakOpportunity>& out) {
  out.clear();
  if (seg_plain_line_breaks(text, out)) return;
  seg_rule_line_breaks(text, dictionaries, out);
}

void detail::rule_line_breaks_into(std::string_view text, Dictionaries dictionaries, std::vector<BreakOpportunity>& out) {
  seg_rule_line_breaks(text, dictionaries, out);
}

BidiClass bidi_class(char32_t cp) { return static_cast<BidiClass>(u_charDirection(static_cast<UChar32>(cp))); }

NumericType numeric_type(char32_t cp) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL: return NumericType::Decimal;
    case U_NT_DIGIT: return NumericType::Digit;
    case U_NT_NUMERIC: return NumericType::Numeric;
    default: return NumericType::None;
  }
}

bool is_emoji_presentation(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EMOJI_PRESENTATION); }
bool is_extended_pictographic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_EXTENDED_PICTOGRAPHIC); }
bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

namespace {

std::string seg_case(std::string_view text, std::string_view locale, bool upper) {
  // Malformed bytes become U+FFFD on the way in, like everywhere else.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::getRoot();
  if (!locale.empty()) {
    loc = icu::Locale::forLanguageTag(icu::StringPiece(locale.data(), static_cast<int32_t>(locale.size())), status);
    if (U_FAILURE(status)) loc = icu::Locale::getRoot();
  }
  if (upper) s.toUpper(loc);
  else s.toLower(loc);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_upper(std::string_view text, std::string_view locale) { return seg_case(text, locale, true); }
std::string to_lower(std::string_view text, std::string_view locale) { return seg_case(text, locale, false); }

std::optional<Direction> first_strong(std::string_view text, bool past_separators) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.len;
    switch (u_charDirection(static_cast<UChar32>(d.cp))) {
      case U_LEFT_TO_RIGHT:
        if (depth == 0) return Direction::LeftToRight;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (depth == 0) return Direction::RightToLeft;
        break;
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        ++depth;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        if (depth > 0) --depth;
        break;
      case U_BLOCK_SEPARATOR:
        if (past_separators) depth = 0;
        else if (depth == 0) return std::nullopt;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace typeset
