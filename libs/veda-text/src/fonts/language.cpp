#include <rivi_rodu/fonts/language.hpp>

#include <base/utf8.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace rivi_rodu::fonts::language {

namespace {

std::mutex& language_lock() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& language_value() {
  static std::optional<std::string> v;
  return v;
}

bool language_in(char32_t c, char32_t a, char32_t b) { return c >= a && c <= b; }

std::uint32_t language_tag(const char (&t)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

using Fragments = std::vector<std::string_view>;
struct Preference {
  std::uint32_t script;
  std::string_view locale;
  const Fragments* preferred;
  std::string_view avoided;  // empty: none
};

}  // namespace

std::atomic<std::uint64_t>& epoch() {
  static std::atomic<std::uint64_t> e{0};
  return e;
}

std::optional<std::string> chosen() {
  const std::lock_guard lock(language_lock());
  return language_value();
}

void choose(std::optional<std::string> language) {
  {
    const std::lock_guard lock(language_lock());
    language_value() = std::move(language);
  }
  epoch().fetch_add(1, std::memory_order_release);
}

std::optional<std::string> of_text(std::string_view text, const std::optional<std::string>& current) {
  if (base::utf8::is_ascii(text)) return current;
  std::optional<std::size_t> decided;
  bool han = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = base::utf8::decode(text, i, c);
    if (n == 0) {
      ++i;
      continue;
    }
    i += n;
    if (language_in(c, 0x3041, 0x30FF) || language_in(c, 0x31F0, 0x31FF) || language_in(c, 0xFF66, 0xFF9F)) {
      decided = 0;
    } else if (language_in(c, 0x1100, 0x11FF) || language_in(c, 0x3130, 0x318F) || language_in(c, 0xA960, 0xA97F) ||
               language_in(c, 0xAC00, 0xD7AF) || language_in(c, 0xD7B0, 0xD7FF)) {
      decided = 1;
    } else if (language_in(c, 0x3100, 0x312F) || language_in(c, 0x31A0, 0x31BF)) {
      decided = 2;
    }
    if (decided) break;
    han = han || language_in(c, 0x3400, 0x4DBF) || language_in(c, 0x4E00, 0x9FFF) || language_in(c, 0xF900, 0xFAFF) ||
          language_in(c, 0x20000, 0x3FFFF);
  }
  if (decided) {
    const std::string_view tag = TAGS[*decided];
    if (current && current->size() == 2 && *current == tag.substr(0, 2)) return current;
    return std::string(tag);
  }
  if (!han) return current;
  if (current && (*current == "ja" || *current == "ko" || *current == "zh")) return current;
  return std::string(TAGS[3]);
}

void register_(typeset::FontCollection& fonts, std::span<const std::uint32_t> ids) {
  static const Fragments han = {"PingFang SC", "Microsoft YaHei", "CJK SC", "Noto Sans SC", "Source Han Sans SC",
                                "Hiragino Sans GB"};
  static const Fragments ja = {"Hiragino Sans", "Hiragino Kaku Gothic", "ヒラギノ角ゴ", "Yu Gothic", "Meiryo",
                               "CJK JP",        "Noto Sans JP",         "Source Han Sans JP"};
  static const Fragments ko = {"SD Gothic", "Malgun", "CJK KR", "Noto Sans KR", " KR", "AppleGothic", "Nanum"};
  static const Fragments tw = {"PingFang TC", "Microsoft JhengHei", "CJK TC", "Noto Sans TC", "Source Han Sans TC"};
  static const Fragments hk = {"PingFang HK", "CJK HK",      "Noto Sans HK", "Source Han Sans HC",
                               "PingFang TC", "Microsoft JhengHei", "CJK TC", "Noto Sans TC"};
  const std::uint32_t hani = language_tag("Hani");
  const Preference keys[] = {
      {hani, "", &han, ""},         {hani, "ja", &ja, " GB"},   {hani, "ko", &ko, ""},
      {hani, "zh-TW", &tw, ""},     {hani, "zh-HK", &hk, ""},   {hani, "zh-MO", &hk, ""},
      {language_tag("Hira"), "", &ja, " GB"}, {language_tag("Kana"), "", &ja, " GB"}, {language_tag("Hang"), "", &ko, ""},
  };
  std::vector<std::optional<std::string>> names;
  names.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    const auto n = fonts.family_name(id);
    names.push_back(n ? std::optional<std::string>(std::string(*n)) : std::nullopt);
  }
  for (const Preference& key : keys) {
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // (rank, input position)
    std::vector<std::uint32_t> rest;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::optional<std::size_t> rank;
      if (names[i] && (key.avoided.empty() || names[i]->find(key.avoided) == std::string::npos)) {
        for (std::size_t r = 0; r < key.preferred->size() && !rank; ++r) {
          if (names[i]->find((*key.preferred)[r]) != std::string::npos) rank = r;
        }
      }
      if (rank) ranked.emplace_back(*rank, i);
      else rest.push_back(ids[i]);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> order;
    order.reserve(ids.size());
    for (const auto& [rank, i] : ranked) order.push_back(ids[i]);
    order.insert(order.end(), rest.begin(), rest.end());
    fonts.set_fallbacks({key.script, std::string(key.locale)}, std::move(order));
  }
}

}  // namespace rivi_rodu::fonts::language
