#include "bidi_levels.hpp"
#include "two_byte.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace typeset::detail {

namespace {

// The classes left once the weak rules have run, and the ones the quick resolver meets.
enum BidiType : std::uint8_t { BT_L, BT_R, BT_AL, BT_EN, BT_AN, BT_ES, BT_ET, BT_CS, BT_NSM, BT_B, BT_S, BT_WS, BT_ON, BT_OTHER };

BidiType bidi_type_of(UCharDirection d) {
  switch (d) {
    case U_LEFT_TO_RIGHT: return BT_L;
    case U_RIGHT_TO_LEFT: return BT_R;
    case U_RIGHT_TO_LEFT_ARABIC: return BT_AL;
    case U_EUROPEAN_NUMBER: return BT_EN;
    case U_ARABIC_NUMBER: return BT_AN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return BT_ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return BT_ET;
    case U_COMMON_NUMBER_SEPARATOR: return BT_CS;
    case U_DIR_NON_SPACING_MARK: return BT_NSM;
    case U_BLOCK_SEPARATOR: return BT_B;
    case U_SEGMENT_SEPARATOR: return BT_S;
    case U_WHITE_SPACE_NEUTRAL: return BT_WS;
    case U_OTHER_NEUTRAL: return BT_ON;
    default: return BT_OTHER;  // embeddings, overrides, isolates, boundary neutrals
  }
}

// A character's class, or BT_OTHER where the quick resolver does not go: explicit
// formatting, boundary neutrals and paired brackets (which rule N0 resolves).
const std::array<BidiType, 128>& bidi_ascii_types() {
  static const auto table = [] {
    std::array<BidiType, 128> t{};
    for (std::uint32_t c = 0; c < t.size(); ++c) t[c] = bidi_type_of(u_charDirection(static_cast<UChar32>(c)));
    for (const char c : {'(', ')', '[', ']', '{', '}'}) t[static_cast<unsigned char>(c)] = BT_OTHER;
    return t;
  }();
  return table;
}

BidiType bidi_quick_type_above_ascii(std::uint32_t cp) {
  if (is_two_byte(cp)) {
    const TwoByteProps& p = two_byte_props()[cp - TWO_BYTE_FIRST];
    const BidiType t = bidi_type_of(static_cast<UCharDirection>(p.direction));
    return t == BT_ON && p.bracket != U_BPT_NONE ? BT_OTHER : t;
  }
  const BidiType t = bidi_type_of(u_charDirection(static_cast<UChar32>(cp)));
  if (t == BT_ON && u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_NONE) return BT_OTHER;
  return t;
}

BidiType bidi_quick_type(std::uint32_t cp) { return cp < 0x80 ? bidi_ascii_types()[cp] : bidi_quick_type_above_ascii(cp); }

bool bidi_is_neutral(std::uint8_t t) { return t == BT_B || t == BT_S || t == BT_WS || t == BT_ON; }

// UAX #9 for one paragraph that is a single level run (no explicit formatting), with no
// bracket pairs and a block separator at most at its end: rules W1–W7, N1, N2, I1, I2, L1,
// in as few passes as their order allows. `types` is working memory.
bool bidi_quick(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels, std::vector<std::uint8_t>& types,
                std::vector<std::uint32_t>& separators_at) {
  types.resize(n);
  separators_at.clear();
  std::uint8_t* const t = types.data();
  const std::uint8_t sos = (base & 1) != 0 ? BT_R : BT_L;
  // Classes, with W1 (a mark takes the class before it), W2 (a European digit after Arabic
  // letters is an Arabic one) and W3 (Arabic letters are right to left) on the way.
  const std::array<BidiType, 128>& ascii = bidi_ascii_types();
  std::uint32_t seen = 0;  // a bit per class met
  std::uint8_t strong = sos;  // the last L, R or AL
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t cp = cps[k];
    const BidiType c = cp < 0x80 ? ascii[cp] : bidi_quick_type_above_ascii(cp);
    seen |= 1u << c;
    std::uint8_t v = c;
    if (c == BT_NSM) {
      v = k == 0 ? sos : t[k - 1];
    } else if (c == BT_L || c == BT_R) {
      strong = c;
    } else if (c == BT_AL) {
      strong = BT_AL;
      v = BT_R;
    } else if (c == BT_EN && strong == BT_AL) {
      v = BT_AN;
    }
    t[k] = v;
    // The separators and terminators the number rules below look at.
    if (v == BT_ES || v == BT_ET || v == BT_CS) separators_at.push_back(static_cast<std::uint32_t>(k));
  }
  const auto met = [seen](std::initializer_list<BidiType> cs) {
    for (const BidiType c : cs) {
      if ((seen >> c & 1) != 0) return true;
    }
    return false;
  };
  if (met({BT_OTHER})) return false;
  // A block separator may only end the paragraph.
  if (met({BT_B})) {
    std::size_t blocks = 0;
    for (std::size_t k = 0; k < n; ++k) blocks += bidi_quick_type(cps[k]) == BT_B;
    if (blocks > 1 || bidi_quick_type(cps[n - 1]) != BT_B) return false;
  }
  const bool separators = met({BT_B, BT_S});
  // Without right-to-left letters a left-to-right paragraph is all level 0. So is one whose
  // Arabic digits have no neutral to turn: ICU leaves those digits at level 0 too.
  if (base == 0 && !met({BT_R, BT_AL}) && (!met({BT_AN}) || !met({BT_ON, BT_CS, BT_ES, BT_ET, BT_WS, BT_B, BT_S}))) {
    std::fill(levels, levels + n, std::uint8_t{0});
    return true;
  }
  // W4 (one separator between two numbers of a kind joins them), W5 (terminators next to a
  // European number join it) and W6 (other separators and terminators are neutral) in one
  // pass over the separators and terminators alone, left to right; `prev` is the class
  // before k as W4 alone leaves it: the class itself, unless that was one of them.
  if (!separators_at.empty()) {
    std::size_t settled = 0;          // below this, done
    std::size_t last_at = SIZE_MAX;   // the last one done, and what it leaves for the next
    std::uint8_t last_prev = BT_OTHER;
    for (const std::uint32_t k : separators_at) {
      if (k < settled) continue;
      const std::uint8_t prev = k == 0 ? static_cast<std::uint8_t>(BT_OTHER) : last_at == k - 1 ? last_prev : t[k - 1];
      const std::uint8_t v = t[k];
      if (v == BT_ES || v == BT_CS) {
        std::uint8_t r = BT_ON;
        if (k > 0 && k + 1 < n) {
          const std::uint8_t next = t[k + 1];
          if (v == BT_ES && prev == BT_EN && next == BT_EN) r = BT_EN;
          else if (v == BT_CS && prev == next && (prev == BT_EN || prev == BT_AN)) r = prev;
        }
        last_prev = r == BT_ON ? v : r;
        last_at = k;
        t[k] = r;
        continue;
      }
      std::size_t e = k;
      while (e < n && t[e] == BT_ET) ++e;
      const bool join = prev == BT_EN || (e < n && t[e] == BT_EN);
      std::fill(t + k, t + e, static_cast<std::uint8_t>(join ? BT_EN : BT_ON));
      last_prev = BT_ET;
      last_at = e - 1;
      settled = e;
    }
  }
  // W7 (European numbers after left-to-right text are left to right), N1 and N2 (neutrals
  // between text of one direction take it, numbers counting as right to left, else the
  // paragraph's), then I1 and I2, straight into levels.
  std::uint8_t level_of[BT_OTHER + 1] = {};
  const bool odd = (base & 1) != 0;
  level_of[BT_L] = static_cast<std::uint8_t>(base + (odd ? 1 : 0));
  level_of[BT_R] = static_cast<std::uint8_t>(base + (odd ? 0 : 1));
  level_of[BT_EN] = level_of[BT_AN] = static_cast<std::uint8_t>(base + (odd ? 1 : 2));
  std::uint8_t last = sos;      // the last L or R, for W7
  std::uint8_t before = sos;    // the direction of what precedes, for N1
  for (std::size_t k = 0; k < n;) {
    const std::uint8_t v = t[k];
    if (bidi_is_neutral(v)) {
      std::size_t e = k;
      while (e < n && bidi_is_neutral(t[e])) ++e;
      std::uint8_t after = sos;
      if (e < n) after = t[e] == BT_L || (t[e] == BT_EN && last == BT_L) ? BT_L : BT_R;
      std::fill(levels + k, levels + e, level_of[before == after ? before : sos]);
      k = e;
      continue;
    }
    std::uint8_t r = v;
    if (v == BT_L || v == BT_R) last = v;
    else if (v == BT_EN && last == BT_L) r = BT_L;
    levels[k] = level_of[r];
    before = r == BT_L ? BT_L : BT_R;
    ++k;
  }
  // L1: separators, and whitespace before them or at the end, at the paragraph level. A
  // mark that took a space's class is not whitespace here.
  const auto spacing = [&](std::size_t k) {
    const std::uint8_t v = t[k];
    return (v == BT_WS || v == BT_S || v == BT_B) && bidi_quick_type(cps[k]) == v;
  };
  const auto reset_before = [&](std::size_t end) {
    for (std::size_t k = end; k > 0 && spacing(k - 1) && (t[k - 1] == BT_WS || k == end); --k) levels[k - 1] = base;
  };
  reset_before(n);
  if (separators) {
    for (std::size_t k = n; k > 0; --k) {
      if ((t[k - 1] == BT_S || t[k - 1] == BT_B) && spacing(k - 1)) reset_before(k);
    }
  }
  return true;
}

}  // namespace

void rule_bidi_levels(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels) {
  // One bidi object per thread: setting a paragraph reuses its memory.
  thread_local const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi_slot(ubidi_open(), ubidi_close);
  thread_local std::vector<UChar> u16;
  thread_local std::vector<std::uint32_t> u16_cp;
  UBiDi* bidi = bidi_slot.get();
  u16.clear();
  u16_cp.clear();
  for (std::size_t k = 0; k < n; ++k) {
    UChar32 c = static_cast<UChar32>(cps[k]);
    if (c >= 0x10000) {
      u16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      u16_cp.push_back(static_cast<std::uint32_t>(k));
      c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    u16.push_back(static_cast<UChar>(c));
    u16_cp.push_back(static_cast<std::uint32_t>(k));
  }
  UErrorCode status = U_ZERO_ERROR;
  bool ok = bidi != nullptr && !u16.empty();
  if (ok) {
    ubidi_setPara(bidi, u16.data(), static_cast<int32_t>(u16.size()), base, nullptr, &status);
    ok = U_SUCCESS(status);
  }
  const UBiDiLevel* lv = ok ? ubidi_getLevels(bidi, &status) : nullptr;
  std::fill(levels, levels + n, base);
  if (lv != nullptr && U_SUCCESS(status)) {
    for (std::size_t u = 0; u < u16.size(); ++u) levels[u16_cp[u]] = lv[u];
  }
}

void bidi_levels(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels) {
  thread_local std::vector<std::uint8_t> types;
  thread_local std::vector<std::uint32_t> separators_at;
  if (!bidi_quick(cps, n, base, levels, types, separators_at)) rule_bidi_levels(cps, n, base, levels);
}

}  // namespace typeset::detail
