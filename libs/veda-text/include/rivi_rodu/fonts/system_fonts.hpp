#pragma once
// System fonts: family lists, the loaders that bring system font files into a text
// system's collection on demand, the colour-table test, the CJK and per-script fallback
// registration, and (in `core_text`) the file finders over the platform's font finder.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace typeset {
class FontCollection;
}
namespace platform::fonts {
class FontFinder;
}
namespace rivi_rodu {
class TextSystem;
}

namespace rivi_rodu::fonts::system_fonts {

// Font file data compiled into the program.
using FaceData = std::span<const std::uint8_t>;
// Path → the family ids loading that file added.
using LoadedFiles = std::unordered_map<std::string, std::vector<std::uint32_t>>;

struct Fallbacks {
  std::vector<FaceData> faces;
  std::vector<std::optional<std::string>> names;  // languages the CJK fallback was asked for
  std::vector<std::uint32_t> cjk;                 // family ids
  std::unordered_set<char32_t> missing;           // characters already looked up
  bool symbols_loaded = false;
};

// The families of a CSS-style list: comma-separated, quotes and spaces around names
// dropped; a text without a comma is one name, spaces included.
std::vector<std::string> named_list(std::string_view list);
// Whether a list names the system monospace family ("ui-monospace").
bool names_system_mono(std::string_view list);
// A list's entries with "ui-monospace" replaced by `system_mono`; when the keyword was
// there and nothing named is left, the entries of `second` follow.
std::vector<std::string> family_list(std::string_view first, std::span<const std::string> system_mono,
                                     std::string_view second);
// Whether a list names the system monospace family or a family the collection has.
bool slot_resolves(const typeset::FontCollection& fonts, std::string_view list);
// The names whose family the collection has, in order.
std::vector<std::string_view> present_families(std::span<const std::string_view> names,
                                               const typeset::FontCollection& fonts);
// A copy of the name that lives as long as the process; equal names share one.
std::string_view intern(std::string_view name);

// Loads each path (the first `limit` only) not offered before; the family ids those files
// added, each once, in first-seen order.
std::vector<std::uint32_t> load_files(typeset::FontCollection& fonts, LoadedFiles& loaded,
                                      std::span<const std::string> paths,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());
// Looks up, once per lower-cased name, the named families of a list the collection lacks;
// true when some family was added.
bool load_installed(typeset::FontCollection& fonts, LoadedFiles& loaded, std::unordered_set<std::string>& looked_up,
                    std::string_view list);
// Loads the system monospace families; the names of them now present.
std::vector<std::string> load_system_mono(typeset::FontCollection& fonts, LoadedFiles& loaded);
// Loads the symbol families and sets the text system's symbol and emoji families.
void load_symbol_families(TextSystem& text);

// The symbol family candidates, in stack order.
inline constexpr std::string_view SYMBOL_FAMILIES[] = {"System Font", ".SF NS", "Apple Symbols",
                                                       ".SF NS Symbols", "Menlo", "Apple Color Emoji"};
// The rows of the per-script fallback table: 0 Hebr, 1 Arab, 2 Deva, 3 Beng, 4 Thai.
inline constexpr std::size_t SCRIPT_ROWS = 5;
std::string_view script_tag(std::size_t row);
// The row whose ranges hold the character.
std::optional<std::size_t> script_row(char32_t c);

// CJK fallback families for the collection: the ids that are neither list's family.
std::vector<std::uint32_t> register_cjk_fallbacks(typeset::FontCollection& fonts, std::span<const std::uint32_t> ids,
                                                  const std::pair<std::string, std::string>& families);
// Loads the first 16 paths and adds their families to the CJK fallbacks.
void register_system_cjk(typeset::FontCollection& fonts, LoadedFiles& loaded, std::span<const std::string> paths,
                         const std::pair<std::string, std::string>& families, std::vector<std::uint32_t>& cjk);
// Loads the fallback fonts of one script row, found for one of its characters; Hebrew and
// Arabic ones serve Latin text too.
void register_script_fallbacks(typeset::FontCollection& fonts, LoadedFiles& loaded, std::size_t row, char32_t c,
                               std::optional<std::string_view> language);

// Whether the family's first face has a colour glyph table.
bool family_has_color_table(const typeset::FontCollection& fonts, std::uint32_t id);
// Whether the sfnt header the source is positioned at lists 'COLR', 'sbix' or 'CBDT'.
bool sfnt_has_color_table(std::istream& source);

namespace core_text {

// The finder every lookup goes to; none (the start) finds nothing. Returns the previous one.
platform::fonts::FontFinder* use_finder(platform::fonts::FontFinder* finder);
platform::fonts::FontFinder* finder();

// The files of a family; "System Font" and ".SF NS…" name files beside the UI font's.
std::vector<std::string> family_paths(std::string_view name);
std::vector<std::string> family_files(std::span<const std::string> names);
// The files the system falls back to for the characters in the language.
std::vector<std::string> fallback_family_files(std::span<const char32_t> chars, std::optional<std::string_view> language);
// The first family name of the file that is not hidden (begins with no dot).
std::optional<std::string> scan_public_family(const std::string& path);

// Public family names of hidden fonts' files, process-wide, oldest first.
namespace public_family {
inline constexpr std::size_t MAX_ENTRIES = 64;
inline constexpr std::size_t MAX_BYTES = 16384;
inline constexpr std::size_t ENTRY_OVERHEAD = 48;
// Outer none: not cached; inner none: cached as having no public name.
std::optional<std::optional<std::string>> lookup(std::string_view path);
// False when the entry is too large or the path is there already.
bool insert(std::string path, std::optional<std::string> name);
std::size_t entries();
std::size_t bytes();
void clear();
}  // namespace public_family

}  // namespace core_text

}  // namespace rivi_rodu::fonts::system_fonts
