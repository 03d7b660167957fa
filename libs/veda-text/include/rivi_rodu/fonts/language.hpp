#pragma once
// The process-wide chosen text language and its epoch, which grows on every change so text
// systems notice with one atomic load; the CJK language a text's characters imply; and the
// CJK fallback lists in each language's order of preference.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace typeset {
class FontCollection;
}

namespace rivi_rodu::fonts::language {

std::atomic<std::uint64_t>& epoch();
// A copy of the chosen language, read under its lock.
std::optional<std::string> chosen();
// Sets the chosen language and bumps the epoch.
void choose(std::optional<std::string> language);

// The tags a CJK guess gives, in this order.
inline constexpr std::string_view TAGS[] = {"ja", "ko", "zh-TW", "zh-CN"};

// The language of a text: kana, Hangul or bopomofo decide; Han alone means Simplified
// Chinese unless the current language is a bare "ja", "ko" or "zh". A current language of
// the decided one's two letters is kept.
std::optional<std::string> of_text(std::string_view text, const std::optional<std::string>& current);

// Installs the families as the collection's fallbacks for Han in each CJK language and for
// kana and Hangul, the families each language prefers first.
void register_(typeset::FontCollection& fonts, std::span<const std::uint32_t> ids);

}  // namespace rivi_rodu::fonts::language
