#include <zovu_rozur/spell.hpp>

#include <platform/spell_checker.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zovu_rozur {

namespace {

std::mutex& chosen_lock() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& chosen() {
  static std::vector<std::string> list;
  return list;
}
std::atomic<std::uint64_t>& generation() {
  static std::atomic<std::uint64_t> g{0};
  return g;
}

std::mutex& checker_lock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<::platform::spell::SpellChecker>& checker_slot() {
  static std::shared_ptr<::platform::spell::SpellChecker> c;
  return c;
}

std::shared_ptr<::platform::spell::SpellChecker> checker() {
  const std::lock_guard lock(checker_lock());
  auto& slot = checker_slot();
  if (!slot) slot = ::platform::spell::hunspell_checker("/usr/share/hunspell", "");
  return slot;
}

// The thread's cache, and whether a call is using it.
struct ThreadCache {
  Checked checked;
  bool busy = false;
};
ThreadCache& thread_cache() {
  thread_local ThreadCache c;
  return c;
}

struct Busy {
  explicit Busy(ThreadCache& c) : cache(c) {
    if (cache.busy) base::panic("spell checking re-entered while its cache is in use");
    cache.busy = true;
  }
  ~Busy() { cache.busy = false; }
  ThreadCache& cache;
};

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character; malformed bytes read as U+FFFD one at a time.
std::size_t decode(std::string_view t, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(t[i]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > t.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = n == 1 ? b : (b & (0x7F >> n));
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if ((c & 0xC0) != 0x80) {
      cp = 0xFFFD;
      return k;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

bool blank(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    char32_t cp = 0;
    i += decode(t, i, cp);
    if (!is_space(cp)) return false;
  }
  return true;
}

bool on_boundary(std::string_view t, std::size_t p) {
  return p >= t.size() || (static_cast<unsigned char>(t[p]) & 0xC0) != 0x80;
}

std::string to_code(std::string_view dictionary) {
  std::string s(dictionary);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Checks in the first chosen installed language, else American English.
void choose_language(::platform::spell::SpellChecker& c) {
  const std::vector<std::string> langs = languages();
  std::string code = langs.empty() ? std::string("en-US") : langs.front();
  std::replace(code.begin(), code.end(), '-', '_');
  c.set_language(code);
}

std::string fold(std::string_view code) {
  std::size_t a = 0, b = code.size();
  while (a < b && is_space(static_cast<unsigned char>(code[a]))) ++a;
  while (b > a && is_space(static_cast<unsigned char>(code[b - 1]))) --b;
  std::string out;
  for (char c : code.substr(a, b - a)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  // FNV-1a with its standard offset basis as the fixed seed.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

Ranges Checked::get(std::string_view text, const std::function<std::vector<Range>(std::string_view)>& check) {
  const std::uint64_t k = hash_(text);
  if (const auto it = map_.find(k); it != map_.end()) {
    for (const Entry& e : it->second)
      if (e.text == text) return e.ranges;
  }
  if (count_ > 256) {
    map_.clear();
    count_ = 0;
  }
  std::vector<Range> found = check(text);
  // Whatever the checker says, ranges stay within the text and on character starts.
  std::vector<Range> kept;
  for (Range r : found) {
    r.end = std::min(r.end, text.size());
    r.start = std::min(r.start, r.end);
    while (r.start > 0 && !on_boundary(text, r.start)) --r.start;
    while (r.end > r.start && !on_boundary(text, r.end)) --r.end;
    if (r.start < r.end) kept.push_back(r);
  }
  Ranges ranges = std::make_shared<const std::vector<Range>>(std::move(kept));
  map_[k].push_back({std::string(text), ranges});
  ++count_;
  return ranges;
}

Ranges misspelled(std::string_view text) {
  if (blank(text)) return std::make_shared<const std::vector<Range>>();
  ThreadCache& c = thread_cache();
  const Busy busy(c);
  const std::uint64_t g = generation().load(std::memory_order_seq_cst);
  if (c.checked.generation != g) {
    c.checked.generation = g;
    c.checked.clear();
  }
  return c.checked.get(text, [](std::string_view t) { return platform::misspelled(t); });
}

std::optional<Range> misspelled_at(std::string_view text, std::size_t index) {
  const Ranges rs = misspelled(text);
  for (const Range& r : *rs)
    if (r.start <= index && index <= r.end) return r;
  return std::nullopt;
}

std::vector<std::string> suggest(std::string_view word) {
  std::vector<std::string> out = platform::suggest(word);
  std::erase_if(out, [&](const std::string& s) { return s == word; });
  if (out.size() > 5) out.resize(5);
  return out;
}

void learn(std::string_view word) {
  ThreadCache& c = thread_cache();
  const Busy busy(c);
  platform::learn(word);
  c.checked.clear();
}

void set_languages(std::span<const std::string> codes) {
  {
    const std::lock_guard lock(chosen_lock());
    auto& list = chosen();
    if (std::equal(list.begin(), list.end(), codes.begin(), codes.end())) return;
    list.assign(codes.begin(), codes.end());
  }
  generation().fetch_add(1, std::memory_order_seq_cst);
}

std::vector<std::string> available_languages() {
  std::vector<std::string> out;
  for (const std::string& d : checker()->dictionaries()) out.push_back(to_code(d));
  return out;
}

std::vector<std::string> languages() {
  std::vector<std::string> picked;
  {
    const std::lock_guard lock(chosen_lock());
    picked = chosen();
  }
  const std::vector<std::string> installed = available_languages();
  std::erase_if(picked, [&](const std::string& code) {
    return std::none_of(installed.begin(), installed.end(), [&](const std::string& i) { return fold(i) == fold(code); });
  });
  return picked;
}

std::string language_name(std::string_view code) {
  static const std::pair<const char*, const char*> table[] = {
      {"ar-001", "Modern Standard Arabic"}, {"de-AT", "Austrian German"},       {"de-CH", "Swiss High German"},
      {"en-AU", "Australian English"},      {"en-CA", "Canadian English"},      {"en-GB", "British English"},
      {"en-US", "American English"},        {"es-419", "Latin American Spanish"}, {"es-ES", "European Spanish"},
      {"es-MX", "Mexican Spanish"},         {"fa-AF", "Dari"},                  {"fr-CA", "Canadian French"},
      {"fr-CH", "Swiss French"},            {"nl-BE", "Flemish"},               {"pt-BR", "Brazilian Portuguese"},
      {"pt-PT", "European Portuguese"},     {"ro-MD", "Moldavian"},             {"sw-CD", "Congo Swahili"},
      {"zh-Hans", "Simplified Chinese"},    {"zh-Hant", "Traditional Chinese"},
  };
  const std::string key = fold(code);
  for (const auto& [c, name] : table)
    if (fold(c) == key) return name;
  return std::string(code);
}

void sort_names_in(std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.size() < 2) return;
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::string k = pairs[i].first;
    for (char& c : k)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    keys.emplace_back(std::move(k), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, i] : keys) out.push_back(std::move(pairs[i]));
  pairs = std::move(out);
}

void install_checker(std::shared_ptr<::platform::spell::SpellChecker> c) {
  const std::lock_guard lock(checker_lock());
  checker_slot() = std::move(c);
}

namespace platform {

std::vector<Range> misspelled(std::string_view text) {
  // One entry per UTF-16 unit plus one: the byte offset each unit starts at.
  std::vector<std::size_t> table;
  std::u16string u16;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = decode(text, i, cp);
    if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      u16.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
      table.push_back(i);
      table.push_back(i);
    } else {
      u16.push_back(static_cast<char16_t>(cp));
      table.push_back(i);
    }
    i += n;
  }
  table.push_back(text.size());
  const auto n = static_cast<std::int64_t>(u16.size());
  auto c = checker();
  choose_language(*c);
  std::vector<Range> out;
  std::int64_t pos = 0;
  while (pos < n) {
    const ::platform::spell::Found f = c->check_from(u16, pos);
    if (f.location == ::platform::spell::NOT_FOUND || f.location < pos || f.length == 0) break;
    pos = f.location + f.length;
    if (f.location > n || f.location + f.length > n || f.length < 0) continue;
    out.push_back({table[static_cast<std::size_t>(f.location)], table[static_cast<std::size_t>(f.location + f.length)]});
  }
  return out;
}

void learn(std::string_view word) { checker()->learn(word); }

std::vector<std::string> suggest(std::string_view word) {
  auto c = checker();
  choose_language(*c);
  const auto g = c->guesses(word);
  return g ? *g : std::vector<std::string>{};
}

}  // namespace platform

}  // namespace zovu_rozur
