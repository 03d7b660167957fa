#include "bidi_levels.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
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
BidiType bidi_quick_type(std::uint32_t cp) {
  static const auto ascii = [] {
    std::array<BidiType, 128> t{};
    for (std::uint32_t c = 0; c < t.size(); ++c) t[c] = bidi_type_of(u_charDirection(static_cast<UChar32>(c)));
    for (const char c : {'(', ')', '[', ']', '{', '}'}) t[static_cast<unsigned char>(c)] = BT_OTHER;
    return t;
  }();
  if (cp < 0x80) return ascii[cp];
  const BidiType t = bidi_type_of(u_charDirection(static_cast<UChar32>(cp)));
  if (t == BT_ON && u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_NONE) return BT_OTHER;
  return t;
}

bool bidi_is_neutral(std::uint8_t t) { return t == BT_B || t == BT_S || t == BT_WS || t == BT_ON; }

// UAX #9 for one paragraph that is a single level run (no explicit formatting), with no
// bracket pairs and a block separator at most at its end: rules W1–W7, N1, N2, I1, I2, L1.
// `types` and `original` are working memory.
bool bidi_quick(const std::uint32_t* cps, std::size_t n, std::uint8_t base, std::uint8_t* levels,
                std::vector<std::uint8_t>& types, std::vector<std::uint8_t>& original) {
  types.resize(n);
  bool rtl = false, arabic_digits = false, neutrals = false;
  for (std::size_t k = 0; k < n; ++k) {
    const BidiType t = bidi_quick_type(cps[k]);
    if (t == BT_OTHER || (t == BT_B && k + 1 != n)) return false;
    rtl = rtl || t == BT_R || t == BT_AL;
    arabic_digits = arabic_digits || t == BT_AN;
    neutrals = neutrals || t == BT_ON || t == BT_CS || t == BT_ES || t == BT_ET || t == BT_WS || t == BT_B || t == BT_S;
    types[k] = t;
  }
  // Without right-to-left letters a left-to-right paragraph is all level 0. So is one whose
  // Arabic digits have no neutral to turn: ICU leaves those digits at level 0 too.
  if (base == 0 && !rtl && (!arabic_digits || !neutrals)) {
    std::fill(levels, levels + n, std::uint8_t{0});
    return true;
  }
  original.assign(types.begin(), types.end());
  const std::uint8_t sos = (base & 1) != 0 ? BT_R : BT_L;
  // W1: a mark takes the class before it; W2: a European digit after Arabic letters is an
  // Arabic one; W3: Arabic letters are right to left.
  std::uint8_t strong = sos;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t& t = types[k];
    if (t == BT_NSM) t = k == 0 ? sos : types[k - 1];
    if (t == BT_L || t == BT_R || t == BT_AL) strong = t;
    else if (t == BT_EN && strong == BT_AL) t = BT_AN;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (types[k] == BT_AL) types[k] = BT_R;
  }
  // W4: one separator between two numbers of a kind joins them.
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const std::uint8_t a = types[k - 1], b = types[k + 1];
    if (types[k] == BT_ES && a == BT_EN && b == BT_EN) types[k] = BT_EN;
    else if (types[k] == BT_CS && a == b && (a == BT_EN || a == BT_AN)) types[k] = a;
  }
  // W5: terminators next to a European number join it; W6: other separators and
  // terminators are neutral.
  for (std::size_t k = 0; k < n;) {
    if (types[k] != BT_ET) {
      ++k;
      continue;
    }
    std::size_t e = k;
    while (e < n && types[e] == BT_ET) ++e;
    const bool join = (k > 0 && types[k - 1] == BT_EN) || (e < n && types[e] == BT_EN);
    std::fill(types.begin() + static_cast<std::ptrdiff_t>(k), types.begin() + static_cast<std::ptrdiff_t>(e),
              static_cast<std::uint8_t>(join ? BT_EN : BT_ON));
    k = e;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (types[k] == BT_ES || types[k] == BT_CS) types[k] = BT_ON;
  }
  // W7: European numbers after left-to-right text (or at its start) are left to right.
  strong = sos;
  for (std::size_t k = 0; k < n; ++k) {
    if (types[k] == BT_L || types[k] == BT_R) strong = types[k];
    else if (types[k] == BT_EN && strong == BT_L) types[k] = BT_L;
  }
  // N1, N2: neutrals between text of one direction take it (numbers count as right to
  // left), else the paragraph's.
  const auto dir_of = [](std::uint8_t t) { return static_cast<std::uint8_t>(t == BT_L ? BT_L : BT_R); };
  for (std::size_t k = 0; k < n;) {
    if (!bidi_is_neutral(types[k])) {
      ++k;
      continue;
    }
    std::size_t e = k;
    while (e < n && bidi_is_neutral(types[e])) ++e;
    const std::uint8_t before = k == 0 ? sos : dir_of(types[k - 1]);
    const std::uint8_t after = e == n ? sos : dir_of(types[e]);
    std::fill(types.begin() + static_cast<std::ptrdiff_t>(k), types.begin() + static_cast<std::ptrdiff_t>(e), before == after ? before : sos);
    k = e;
  }
  // I1, I2.
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t t = types[k];
    if ((base & 1) == 0) levels[k] = static_cast<std::uint8_t>(base + (t == BT_R ? 1 : t == BT_L ? 0 : 2));
    else levels[k] = static_cast<std::uint8_t>(base + (t == BT_R ? 0 : 1));
  }
  // L1: separators, and whitespace before them or at the end, at the paragraph level.
  bool trailing = true;
  for (std::size_t k = n; k > 0; --k) {
    const std::uint8_t t = original[k - 1];
    if (t == BT_S || t == BT_B) {
      levels[k - 1] = base;
      trailing = true;
    } else if (t == BT_WS && trailing) {
      levels[k - 1] = base;
    } else {
      trailing = false;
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
  thread_local std::vector<std::uint8_t> types, original;
  if (!bidi_quick(cps, n, base, levels, types, original)) rule_bidi_levels(cps, n, base, levels);
}

}  // namespace typeset::detail
