#include <rivi_rodu/fonts/language.hpp>
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/text_system.hpp>

#include <platform/font_finder.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <istream>
#include <mutex>
#include <set>
#include <spanstream>

namespace rivi_rodu::fonts::system_fonts {

namespace {

std::string_view sysf_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string sysf_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::string_view SYSF_MONO_KEYWORD = "ui-monospace";
constexpr std::string_view SYSF_GENERICS[] = {"serif",    "sans-serif",    "monospace", "cursive",  "fantasy",
                                              "system-ui", "ui-serif",     "ui-sans-serif", "ui-monospace",
                                              "ui-rounded", "emoji",       "math",      "fangsong"};

// One entry of a CSS-style list; quoted names are never keywords.
struct SysfEntry {
  std::string name;
  bool generic = false;
};

std::vector<SysfEntry> sysf_parse(std::string_view list) {
  std::vector<SysfEntry> out;
  while (true) {
    const std::size_t comma = list.find(',');
    std::string_view item = sysf_trim(list.substr(0, comma));
    bool quoted = false;
    if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
      item = item.substr(1, item.size() - 2);
      quoted = true;
    }
    if (!item.empty()) {
      const std::string lower = sysf_lower(item);
      const bool generic =
          !quoted && std::find(std::begin(SYSF_GENERICS), std::end(SYSF_GENERICS), lower) != std::end(SYSF_GENERICS);
      out.push_back({generic ? lower : std::string(item), generic});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

template <class T>
void sysf_push_unique(std::vector<T>& out, const T& v) {
  if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}

std::atomic<platform::fonts::FontFinder*>& sysf_finder() {
  static std::atomic<platform::fonts::FontFinder*> f{nullptr};
  return f;
}

struct SysfRange {
  char32_t first, last;
};
constexpr SysfRange SYSF_HEBR[] = {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}};
constexpr SysfRange SYSF_ARAB[] = {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}};
constexpr SysfRange SYSF_DEVA[] = {{0x0900, 0x097F}, {0xA8E0, 0xA8FF}};
constexpr SysfRange SYSF_BENG[] = {{0x0980, 0x09FF}};
constexpr SysfRange SYSF_THAI[] = {{0x0E00, 0x0E7F}};
struct SysfScript {
  std::string_view tag;
  std::span<const SysfRange> ranges;
};
constexpr SysfScript SYSF_SCRIPTS[SCRIPT_ROWS] = {
    {"Hebr", SYSF_HEBR}, {"Arab", SYSF_ARAB}, {"Deva", SYSF_DEVA}, {"Beng", SYSF_BENG}, {"Thai", SYSF_THAI}};

std::uint32_t sysf_tag(std::string_view t) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

std::uint32_t sysf_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::optional<std::uint32_t> sysf_family_of(const typeset::FontCollection& fonts, const std::string& name) {
  if (name.empty()) return std::nullopt;
  return fonts.family_id(name);
}

std::string_view sysf_undotted(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return s;
}

}  // namespace

std::vector<std::string> named_list(std::string_view list) {
  std::vector<std::string> out;
  if (list.find(',') == std::string_view::npos) {
    if (!list.empty()) out.emplace_back(list);
    return out;
  }
  for (SysfEntry& e : sysf_parse(list)) out.push_back(std::move(e.name));
  return out;
}

bool names_system_mono(std::string_view list) {
  const std::vector<SysfEntry> entries = sysf_parse(list);
  return std::any_of(entries.begin(), entries.end(),
                     [](const SysfEntry& e) { return e.generic && e.name == SYSF_MONO_KEYWORD; });
}

std::vector<std::string> family_list(std::string_view first, std::span<const std::string> system_mono,
                                     std::string_view second) {
  std::vector<std::string> out;
  bool keyword = false, named = false;
  const auto expand = [&](std::string_view list) {
    for (SysfEntry& e : sysf_parse(list)) {
      if (e.generic && e.name == SYSF_MONO_KEYWORD) {
        keyword = true;
        out.insert(out.end(), system_mono.begin(), system_mono.end());
        named = named || !system_mono.empty();
      } else {
        named = named || !e.generic;
        out.push_back(std::move(e.name));
      }
    }
  };
  expand(first);
  if (keyword && !named) expand(second);
  return out;
}

bool slot_resolves(const typeset::FontCollection& fonts, std::string_view list) {
  if (names_system_mono(list)) return true;
  const std::vector<std::string> names = named_list(list);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return fonts.family_id(n).has_value(); });
}

std::vector<std::string_view> present_families(std::span<const std::string_view> names,
                                               const typeset::FontCollection& fonts) {
  std::vector<std::string_view> out;
  for (const std::string_view n : names) {
    if (fonts.family_id(n)) out.push_back(n);
  }
  return out;
}

std::string_view intern(std::string_view name) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> names;  // nodes never move: views stay valid
  const std::lock_guard guard(lock);
  const auto it = names.find(name);
  if (it != names.end()) return *it;
  return *names.emplace(name).first;
}

std::vector<std::uint32_t> load_files(typeset::FontCollection& fonts, LoadedFiles& loaded,
                                      std::span<const std::string> paths, std::size_t limit) {
  std::vector<std::uint32_t> out;
  const std::size_t n = std::min(limit, paths.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& path = paths[i];
    auto it = loaded.find(path);
    if (it == loaded.end()) {
      std::vector<std::uint32_t> before = fonts.family_ids();
      std::sort(before.begin(), before.end());
      fonts.load_file(path);
      std::vector<std::uint32_t> added;
      for (const std::uint32_t id : fonts.family_ids()) {
        if (!std::binary_search(before.begin(), before.end(), id)) added.push_back(id);
      }
      std::sort(added.begin(), added.end());
      it = loaded.emplace(path, std::move(added)).first;
    }
    for (const std::uint32_t id : it->second) sysf_push_unique(out, id);
  }
  return out;
}

bool load_installed(typeset::FontCollection& fonts, LoadedFiles& loaded, std::unordered_set<std::string>& looked_up,
                    std::string_view list) {
  bool added = false;
  for (const std::string& name : named_list(list)) {
    if (fonts.family_id(name)) continue;
    if (!looked_up.insert(sysf_lower(name)).second) continue;
    const std::string one[] = {name};
    added = !load_files(fonts, loaded, core_text::family_files(one)).empty() || added;
  }
  return added;
}

std::vector<std::string> load_system_mono(typeset::FontCollection& fonts, LoadedFiles& loaded) {
  const std::string names[] = {".SF NS Mono", "Menlo"};
  load_files(fonts, loaded, core_text::family_files(names), 12);
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (fonts.family_id(n)) out.push_back(n);
  }
  return out;
}

void load_symbol_families(TextSystem& t) {
  t.fallbacks.symbols_loaded = true;
  const std::vector<std::string> names(std::begin(SYMBOL_FAMILIES), std::end(SYMBOL_FAMILIES));
  for (const std::string& path : core_text::family_files(names)) t.fonts->load_file(path);
  t.symbol_families = present_families(SYMBOL_FAMILIES, *t.fonts);
  t.emoji_family.reset();
  for (const std::string_view n : t.symbol_families) {
    if (n.find("Emoji") != std::string_view::npos) {
      t.emoji_family = n;
      break;
    }
  }
}

std::string_view script_tag(std::size_t row) { return row < SCRIPT_ROWS ? SYSF_SCRIPTS[row].tag : std::string_view(); }

std::optional<std::size_t> script_row(char32_t c) {
  for (std::size_t row = 0; row < SCRIPT_ROWS; ++row) {
    for (const SysfRange& r : SYSF_SCRIPTS[row].ranges) {
      if (c >= r.first && c <= r.last) return row;
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> register_cjk_fallbacks(typeset::FontCollection& fonts, std::span<const std::uint32_t> ids,
                                                  const std::pair<std::string, std::string>& families) {
  const auto a = sysf_family_of(fonts, families.first), b = sysf_family_of(fonts, families.second);
  std::vector<std::uint32_t> out;
  for (const std::uint32_t id : ids) {
    if (id != a && id != b) sysf_push_unique(out, id);
  }
  if (!out.empty()) language::register_(fonts, out);
  return out;
}

void register_system_cjk(typeset::FontCollection& fonts, LoadedFiles& loaded, std::span<const std::string> paths,
                         const std::pair<std::string, std::string>& families, std::vector<std::uint32_t>& cjk) {
  const auto a = sysf_family_of(fonts, families.first), b = sysf_family_of(fonts, families.second);
  const std::size_t before = cjk.size();
  for (const std::uint32_t id : load_files(fonts, loaded, paths, 16)) {
    if (id != a && id != b) sysf_push_unique(cjk, id);
  }
  if (cjk.size() != before) language::register_(fonts, cjk);
}

void register_script_fallbacks(typeset::FontCollection& fonts, LoadedFiles& loaded, std::size_t row, char32_t c,
                               std::optional<std::string_view> language) {
  if (row >= SCRIPT_ROWS) return;
  const char32_t one[] = {c};
  const std::vector<std::uint32_t> ids = load_files(fonts, loaded, core_text::fallback_family_files(one, language), 16);
  if (ids.empty()) return;
  const std::string_view script = SYSF_SCRIPTS[row].tag;
  if (script == "Arab" || script == "Hebr") fonts.append_fallbacks({sysf_tag("Latn"), {}}, ids);
  fonts.append_fallbacks({sysf_tag(script), {}}, ids);
}

bool family_has_color_table(const typeset::FontCollection& fonts, std::uint32_t id) {
  const std::vector<typeset::Face> faces = fonts.family_faces(id);
  if (faces.empty() || !faces.front().valid()) return false;
  const typeset::Face& face = faces.front();
  const typeset::Blob& blob = face.blob();
  const auto* data = blob.data();
  const std::size_t size = blob.size();
  const std::uint32_t index = face.ref().index;
  std::size_t offset = 0;
  if (size >= 4 && std::equal(data, data + 4, "ttcf")) {
    if (size < 12 || index >= sysf_u32(data + 8)) return false;
    const std::size_t at = 12 + 4 * static_cast<std::size_t>(index);
    if (at + 4 > size) return false;
    offset = sysf_u32(data + at);
  } else if (index != 0) {
    return false;
  }
  if (offset >= size) return false;
  std::ispanstream in(std::span<const char>(reinterpret_cast<const char*>(data) + offset, size - offset));
  return sfnt_has_color_table(in);
}

bool sfnt_has_color_table(std::istream& source) {
  unsigned char head[12];
  if (!source.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  const std::string_view version(reinterpret_cast<const char*>(head), 4);
  if (version != std::string_view("\0\1\0\0", 4) && version != "OTTO" && version != "true" && version != "typ1") {
    return false;
  }
  const std::uint32_t count = static_cast<std::uint32_t>(head[4]) << 8 | head[5];
  if (count < 1 || count > 1024) return false;
  std::vector<char> records(static_cast<std::size_t>(count) * 16);
  if (!source.read(records.data(), static_cast<std::streamsize>(records.size()))) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view tag(records.data() + i * 16, 4);
    if (tag == "COLR" || tag == "sbix" || tag == "CBDT") return true;
  }
  return false;
}

namespace core_text {

platform::fonts::FontFinder* use_finder(platform::fonts::FontFinder* f) { return sysf_finder().exchange(f); }
platform::fonts::FontFinder* finder() { return sysf_finder().load(std::memory_order_acquire); }

std::vector<std::string> family_paths(std::string_view name) {
  std::vector<std::string> out;
  platform::fonts::FontFinder* f = finder();
  // A name holding a NUL byte names no file: it would be cut short on its way to the system.
  if (f == nullptr || name.find('\0') != std::string_view::npos) return out;
  constexpr std::string_view sf = ".SF NS";
  if (name.starts_with(sf) || name == "System Font") {
    std::string stem = "SFNS";
    for (const char c : name.starts_with(sf) ? name.substr(sf.size()) : std::string_view()) {
      if (c != ' ') stem += c;
    }
    const auto ui = f->ui_font();
    if (!ui || ui->path.empty()) return out;
    const std::filesystem::path folder = std::filesystem::path(ui->path).parent_path();
    if (folder.empty()) return out;
    for (const char* suffix : {".ttf", "Italic.ttf"}) {
      const std::filesystem::path p = folder / (stem + suffix);
      std::error_code ec;
      if (std::filesystem::exists(p, ec)) out.push_back(p.string());
    }
    return out;
  }
  for (std::string& p : f->family_files(name)) sysf_push_unique(out, p);
  return out;
}

std::vector<std::string> family_files(std::span<const std::string> names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    for (const std::string& p : family_paths(n)) sysf_push_unique(out, p);
  }
  return out;
}

std::optional<std::string> scan_public_family(const std::string& path) {
  platform::fonts::FontFinder* f = finder();
  if (f == nullptr) return std::nullopt;
  for (std::string& name : f->file_families(path)) {
    if (name.empty() || name.front() != '.') return std::move(name);
  }
  return std::nullopt;
}

std::vector<std::string> fallback_family_files(std::span<const char32_t> chars, std::optional<std::string_view> language) {
  std::vector<std::string> paths;
  platform::fonts::FontFinder* f = finder();
  if (f == nullptr) return paths;
  const auto ui = f->ui_font();
  if (!ui) return paths;
  std::vector<std::string> seen, done;
  const auto add_paths = [&](const std::vector<std::string>& more) {
    for (const std::string& p : more) sysf_push_unique(paths, p);
  };
  for (const char32_t c : chars) {
    const auto chosen = f->font_for(c, language);
    if (!chosen) continue;
    const std::string& family = chosen->family;
    if (family == ui->family || sysf_undotted(family) == "LastResort") continue;
    if (std::find(seen.begin(), seen.end(), family) != seen.end()) continue;
    seen.push_back(family);
    if (sysf_undotted(family).starts_with("PingFang")) {
      // PingFang's files cannot be loaded; a family with the same coverage stands in.
      const std::string_view lang = language.value_or("");
      const bool traditional = family.find("TC") != std::string::npos || family.find("HK") != std::string::npos ||
                               lang.find("Hant") != std::string_view::npos || lang.find("TW") != std::string_view::npos ||
                               lang.find("HK") != std::string_view::npos || lang.find("MO") != std::string_view::npos;
      const std::string sub = traditional ? "Heiti TC" : "Hiragino Sans GB";
      if (std::find(done.begin(), done.end(), sub) == done.end()) {
        add_paths(family_paths(sub));
        done.push_back(sub);
      }
      continue;
    }
    std::string name = family;
    if (family.starts_with('.')) {
      std::optional<std::string> public_name;
      if (auto cached = public_family::lookup(chosen->path)) {
        public_name = std::move(*cached);
      } else {
        public_name = scan_public_family(chosen->path);
        public_family::insert(chosen->path, public_name);
      }
      if (public_name) name = std::move(*public_name);
    }
    if (name == ui->family || std::find(done.begin(), done.end(), name) != done.end()) continue;
    sysf_push_unique(paths, chosen->path);
    add_paths(family_paths(name));
    done.push_back(std::move(name));
  }
  return paths;
}

namespace public_family {

namespace {
struct CacheEntry {
  std::string path;
  std::optional<std::string> name;
  std::size_t cost() const { return path.size() + (name ? name->size() : 0) + ENTRY_OVERHEAD; }
};
struct Cache {
  std::mutex lock;
  std::deque<CacheEntry> list;
  std::size_t bytes = 0;
};
Cache& cache() {
  static Cache c;
  return c;
}
}  // namespace

std::optional<std::optional<std::string>> lookup(std::string_view path) {
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  for (const CacheEntry& e : c.list) {
    if (e.path == path) return e.name;
  }
  return std::nullopt;
}

bool insert(std::string path, std::optional<std::string> name) {
  CacheEntry entry{std::move(path), std::move(name)};
  const std::size_t cost = entry.cost();
  if (cost > MAX_BYTES) return false;
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  for (const CacheEntry& e : c.list) {
    if (e.path == entry.path) return false;
  }
  while (!c.list.empty() && (c.list.size() >= MAX_ENTRIES || c.bytes + cost > MAX_BYTES)) {
    c.bytes -= c.list.front().cost();
    c.list.pop_front();
  }
  c.bytes += cost;
  c.list.push_back(std::move(entry));
  return true;
}

std::size_t entries() {
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  return c.list.size();
}

std::size_t bytes() {
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  return c.bytes;
}

void clear() {
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  c.list.clear();
  c.bytes = 0;
}

}  // namespace public_family

}  // namespace core_text

}  // namespace rivi_rodu::fonts::system_fonts

namespace rivi_rodu {

void TextSystem::load_installed(std::string_view list) {
  fonts::system_fonts::load_installed(*fonts, loaded_files, looked_up, list);
}
void TextSystem::load_symbol_families() { fonts::system_fonts::load_symbol_families(*this); }
void TextSystem::load_system_mono() {
  if (!system_mono) system_mono = fonts::system_fonts::load_system_mono(*fonts, loaded_files);
}
bool TextSystem::slot_resolves(std::string_view slot) const { return fonts::system_fonts::slot_resolves(*fonts, slot); }

}  // namespace rivi_rodu
