#include <rivi_rodu/fonts/fallback.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/text_system.hpp>

#include <base/utf8.hpp>
#include <typeset/font.hpp>
#include <typeset/segment.hpp>
#include <zevo_zovi/marks.hpp>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace rivi_rodu::fonts::fallback {

namespace {

bool fallback_in(char32_t c, char32_t a, char32_t b) { return c >= a && c <= b; }

bool fallback_math_letter(char32_t c) {
  if (fallback_in(c, 0x1D400, 0x1D7FF)) return true;
  return c == 0x2102 || fallback_in(c, 0x210A, 0x2113) || c == 0x2115 || fallback_in(c, 0x2119, 0x211D) ||
         c == 0x2124 || c == 0x2128 || fallback_in(c, 0x212C, 0x212D) || fallback_in(c, 0x212F, 0x2131) ||
         fallback_in(c, 0x2133, 0x2134) || fallback_in(c, 0x2145, 0x2149);
}

// Calls `f(offset, length, c)` for each well-formed character.
template <class F>
void fallback_each(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = base::utf8::decode(s, i, c);
    if (n == 0) {
      ++i;
      continue;
    }
    f(i, n, c);
    i += n;
  }
}

bool fallback_cjk(char32_t c) {
  return fallback_in(c, 0x1100, 0x11FF) || fallback_in(c, 0x2E80, 0x2FDF) || fallback_in(c, 0x2FF0, 0x303F) ||
         fallback_in(c, 0x3040, 0x31FF) || fallback_in(c, 0x3200, 0x4DBF) || fallback_in(c, 0x4E00, 0x9FFF) ||
         fallback_in(c, 0xA960, 0xA97F) || fallback_in(c, 0xAC00, 0xD7FF) || fallback_in(c, 0xF900, 0xFAFF) ||
         fallback_in(c, 0xFE30, 0xFE4F) || fallback_in(c, 0xFF00, 0xFFEF) || fallback_in(c, 0x20000, 0x3FFFF);
}

bool fallback_math_area(char32_t c) {
  return fallback_in(c, 0x2100, 0x2BFF) || fallback_in(c, 0x2E00, 0x2E7F) || fallback_in(c, 0x1D000, 0x1D7FF) ||
         fallback_in(c, 0x1F000, 0x1F1E5) || fallback_in(c, 0x1F650, 0x1F67F) || fallback_in(c, 0x1F700, 0x1F8FF) ||
         fallback_in(c, 0x1FA00, 0x1FA6F) || fallback_in(c, 0x1FB00, 0x1FBFF);
}

// Characters no font lookup can help: controls, invisible formatting, private use, selectors.
bool fallback_never_looked_up(char32_t c) {
  return c < 0x20 || fallback_in(c, 0x7F, 0x9F) || fallback_in(c, 0x2060, 0x206F) || fallback_in(c, 0x200B, 0x200F) ||
         fallback_in(c, 0x2028, 0x202E) || fallback_in(c, 0xE000, 0xF8FF) || fallback_in(c, 0xFE00, 0xFE0F) ||
         c == 0xFEFF || fallback_in(c, 0xE0000, 0xE0FFF) || c >= 0xF0000;
}

template <class T>
bool fallback_has(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

bool is_emoji(std::string_view cluster) {
  bool first = true, presentation = false, forced = false;
  bool text_style = false;
  fallback_each(cluster, [&](std::size_t, std::size_t, char32_t c) {
    if (c == 0xFE0E) text_style = true;
    if (c == 0x20E3 || c == 0xFE0F || fallback_in(c, 0x1F3FB, 0x1F3FF) || fallback_in(c, 0x1F1E6, 0x1F1FF) ||
        fallback_in(c, 0xE0020, 0xE007F)) {
      forced = true;
    }
    if (first) presentation = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
    first = false;
  });
  if (text_style) return false;
  return forced || presentation;
}

bool is_pictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) != 0;
}

std::vector<Route> routes(std::string_view text) {
  std::vector<Route> out;
  if (base::utf8::is_ascii(text)) return out;
  const std::vector<std::uint32_t> starts = typeset::grapheme_starts(text);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::uint32_t s = starts[k];
    const auto e = k + 1 < starts.size() ? starts[k + 1] : static_cast<std::uint32_t>(text.size());
    const std::string_view cluster = text.substr(s, e - s);
    if (is_emoji(cluster)) {
      if (!out.empty() && out.back().kind == 1 && out.back().range.end == s) out.back().range.end = e;
      else out.push_back({{s, e}, 1});
      continue;
    }
    fallback_each(cluster, [&](std::size_t at, std::size_t n, char32_t c) {
      if (!fallback_math_letter(c)) return;
      const auto a = static_cast<std::uint32_t>(s + at), b = static_cast<std::uint32_t>(s + at + n);
      if (!out.empty() && out.back().kind == 0 && out.back().range.end == a) out.back().range.end = b;
      else out.push_back({{a, b}, 0});
    });
  }
  return out;
}

Needs classify(TextSystem& t, std::string_view s, const std::optional<std::string>& language) {
  Needs needs;
  if (base::utf8::is_ascii(s)) return needs;
  // The built-in faces' charmaps, parsed once per call and only when a character needs them.
  std::optional<std::vector<typeset::Face>> faces;
  const auto built_in = [&](char32_t c) {
    if (!faces) {
      faces.emplace();
      for (const system_fonts::FaceData& d : t.fallbacks.faces) {
        for (typeset::Face& f : typeset::Face::load_all(typeset::Blob::from_static(d.data(), d.size()), nullptr)) {
          faces->push_back(std::move(f));
        }
      }
    }
    return std::any_of(faces->begin(), faces->end(), [c](const typeset::Face& f) { return f.has_char(c); });
  };
  const auto& missing = t.fallbacks.missing;
  const bool cjk_asked = fallback_has(t.fallbacks.names, language);
  fallback_each(s, [&](std::size_t, std::size_t, char32_t c) {
    if (const auto row = system_fonts::script_row(c)) {
      const std::uint64_t bit = std::uint64_t{1} << *row;
      if ((t.scripts_loaded & bit) == 0) {
        t.scripts_loaded |= bit;
        needs.scripts.emplace_back(*row, c);
      }
      return;
    }
    if (fallback_cjk(c)) {
      if (built_in(c)) return;
      if (!cjk_asked) {
        if (fallback_has(needs.cjk, c)) return;
        if (needs.cjk.size() < CJK_BATCH) {
          needs.cjk.push_back(c);
          return;
        }
      }
      if (missing.contains(c) || fallback_has(needs.cjk_more, c)) return;
      needs.cjk_more.push_back(c);
      return;
    }
    if (!t.math_families && fallback_math_area(c)) needs.math = true;
    if (!t.emoji_family && !missing.contains(0xFE0F) && (c == 0xFE0F || is_emoji(base::utf8::encode(c)))) {
      needs.emoji = true;
    }
    if (fallback_never_looked_up(c) || missing.contains(c) || fallback_has(needs.other, c) || built_in(c)) return;
    needs.other.push_back(c);
  });
  return needs;
}

void load_missing(TextSystem& t, std::string_view s, const std::optional<std::string>& language) {
  namespace sf = system_fonts;
  const Needs needs = classify(t, s, language);
  if (needs.empty()) return;
  zevo_zovi::marks::mark("text.fallback.begin");
  typeset::FontCollection& fonts = *t.fonts;
  const std::optional<std::string_view> lang = language ? std::optional<std::string_view>(*language) : std::nullopt;

  const auto known = [&](std::string_view family) {
    const std::string_view one[] = {family};
    return sf::present_families(one, fonts);
  };
  for (const auto& [row, c] : needs.scripts) {
    sf::register_script_fallbacks(fonts, t.loaded_files, row, c, lang);
    const std::string_view script = sf::script_tag(row);
    if ((script == "Hebr" || script == "Arab") && !t.mono_script_families) {
      const std::string courier[] = {"Courier New"};
      sf::load_files(fonts, t.loaded_files, sf::core_text::family_files(courier));
      t.mono_script_families = known("Courier New");
    }
  }
  if (needs.math) {
    const std::string stix[] = {"STIX Two Math"};
    sf::load_files(fonts, t.loaded_files, sf::core_text::family_files(stix));
    t.math_families = known("STIX Two Math");
  }
  if (!needs.cjk.empty() || !needs.cjk_more.empty()) {
    std::vector<char32_t> all = needs.cjk;
    all.insert(all.end(), needs.cjk_more.begin(), needs.cjk_more.end());
    t.fallbacks.missing.insert(all.begin(), all.end());
    const std::vector<std::string> files = sf::core_text::fallback_family_files(all, lang);
    if (!fallback_has(t.fallbacks.names, language)) t.fallbacks.names.push_back(language);
    const std::pair<std::string, std::string> families = t.families;
    sf::register_system_cjk(fonts, t.loaded_files, files, families, t.fallbacks.cjk);
  }
  if (needs.emoji) {
    t.fallbacks.missing.insert(0xFE0F);
    if (!t.fallbacks.symbols_loaded) sf::load_symbol_families(t);
  } else if (!needs.other.empty() && !t.fallbacks.symbols_loaded) {
    sf::load_symbol_families(t);
  }
  if (!needs.other.empty()) {
    t.fallbacks.missing.insert(needs.other.begin(), needs.other.end());
    const std::vector<std::string> files = sf::core_text::fallback_family_files(needs.other, lang);
    auto& symbols = t.symbol_families;
    for (const std::uint32_t id : sf::load_files(fonts, t.loaded_files, files, 16)) {
      const auto family = fonts.family_name(id);
      if (!family) continue;
      const std::string_view name = sf::intern(*family);
      const bool emoji_named = name.find("Emoji") != std::string_view::npos;
      const bool listed = fallback_has(symbols, name);
      if ((t.emoji_family && name == *t.emoji_family) || (emoji_named && t.emoji_family)) {
        if (!listed) symbols.push_back(name);
      } else if (!t.emoji_family && (emoji_named || sf::family_has_color_table(fonts, id))) {
        t.emoji_family = name;
        if (!listed) symbols.push_back(name);
      } else if (!listed) {
        // Emoji families stay last, so plain glyphs never come out in colour.
        const auto at = std::find_if(symbols.begin(), symbols.end(), [&](std::string_view n) {
          return (t.emoji_family && n == *t.emoji_family) || n.find("Emoji") != std::string_view::npos;
        });
        symbols.insert(at, name);
      }
    }
  }
  zevo_zovi::marks::mark("text.fallback.loaded");
}

}  // namespace rivi_rodu::fonts::fallback
