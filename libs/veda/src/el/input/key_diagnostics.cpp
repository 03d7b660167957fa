#include <veda/el/input/key_diagnostics.hpp>

#include <veda/el/el.hpp>
#include <veda/el/memo/built.hpp>

#include <base/panic.hpp>
#include <veda_layout/hash.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <deque>
#include <unordered_set>

namespace veda::input::key_diagnostics {

using el::El;

namespace {

constexpr std::string_view PLACE = "unknown (build with debug assertions for source locations)";

struct Scratch {
  std::vector<std::uint64_t> hashes;
  bool borrowed = false;
};
// This thread's scratch and warned keys, each in one place.
Scratch& kd_scratch() {
  thread_local Scratch value;
  return value;
}
// Keys already reported, oldest first; bounded, so a view that keeps making new duplicate
// keys does not grow it without end (the oldest may then be reported again).
constexpr std::size_t WARNED_LIMIT = 4096;
struct Warned {
  std::unordered_set<std::string> keys;
  std::deque<std::string> order;
};
Warned& kd_warned() {
  thread_local Warned value;
  return value;
}

struct ScratchBorrow {
  ScratchBorrow() {
    if (kd_scratch().borrowed) base::panic("already borrowed");
    kd_scratch().borrowed = true;
  }
  ~ScratchBorrow() { kd_scratch().borrowed = false; }
  ScratchBorrow(const ScratchBorrow&) = delete;
  ScratchBorrow& operator=(const ScratchBorrow&) = delete;
};

std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

const std::vector<El>* memo_children(const El& e) {
  if (e.memo && e.memo->shared) return &e.memo->shared->children;
  return nullptr;
}

bool memo_flagged(const El& e) {
  return e.memo && e.memo->shared && (e.memo->shared->flags & memo::built::Shared::DUPLICATE_KEYS) != 0;
}

const std::vector<El>& none() {
  static const std::vector<El> empty;
  return empty;
}

// A key of up to seven bytes packed with its length above them: equal words are equal keys.
// A longer key takes its hash with the top bit set, so it never meets a short one.
[[gnu::noinline]] std::uint64_t long_key_word(const el::KeyText& key) {
  return veda_layout::hash::FxStr{}(key.view()) | (std::uint64_t{1} << 63);
}

inline std::uint64_t key_word(const el::KeyText& key) {
  if (const auto w = key.short_word()) return *w;
  return long_key_word(key);
}

constexpr std::uint64_t LONG_KEY = std::uint64_t{1} << 63;

// Up to this many siblings go into an open table of twice as many slots on the stack.
constexpr std::size_t TABLE_KEYS = 128;

// One walk over both lists, each key's word placed as it is met: the first repeat answers.
// Equal words of long keys are told apart by their bytes.
bool unique_table(const std::vector<El>& a, const std::vector<El>& b, std::size_t count) {
  const int bits = std::bit_width(count * 2 - 1);
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  std::array<std::uint64_t, TABLE_KEYS * 2> slots;
  std::array<const el::KeyText*, TABLE_KEYS * 2> owners;
  std::array<std::uint64_t, TABLE_KEYS * 2 / 64> taken{};
  for (const auto* list : {&a, &b})
    for (const El& e : *list) {
      if (!e.key_text) continue;
      const std::uint64_t w = key_word(e.key_text);
      for (std::size_t at = (w * 0x9E3779B97F4A7C15ull) >> (64 - bits);; at = (at + 1) & mask) {
        std::uint64_t& word = taken[at / 64];
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        if ((word & bit) == 0) {
          word |= bit;
          slots[at] = w;
          owners[at] = &e.key_text;
          break;
        }
        if (slots[at] == w && ((w & LONG_KEY) == 0 || *owners[at] == e.key_text)) return false;
      }
    }
  return true;
}

bool unique_in(const std::vector<El>& a, const std::vector<El>& b, std::vector<std::uint64_t>& words) {
  const std::size_t count = a.size() + b.size();
  if (count <= 1) return true;
  if (count <= TABLE_KEYS) return unique_table(a, b, count);
  // Many keys: equal hashes of long keys count as a repeat; the repair compares the texts.
  words.clear();
  for (const auto* list : {&a, &b})
    for (const El& e : *list)
      if (e.key_text) words.push_back(key_word(e.key_text));
  std::sort(words.begin(), words.end());
  return std::adjacent_find(words.begin(), words.end()) == words.end();
}

// Most elements are leaves without a memo record: nothing to compare.
bool trivially_clean(const El& e) { return e.children.empty() && !e.memo; }

bool clean_in(const El& e, std::vector<std::uint64_t>& words) {
  if (trivially_clean(e)) return true;
  if (memo_flagged(e)) return false;
  const auto* mc = memo_children(e);
  if (!unique_in(mc != nullptr ? *mc : none(), e.children, words)) return false;
  for (const El& c : e.children)
    if (!trivially_clean(c) && !clean_in(c, words)) return false;
  return true;
}

bool clean(const El& e) {
  ScratchBorrow b;
  return clean_in(e, kd_scratch().hashes);
}

void find(const El& e, const std::string& path, std::vector<Duplicate>& out) {
  const auto* mc = memo_children(e);
  if (!(e.children.empty() && !memo_flagged(e))) {
    std::unordered_set<std::string_view> seen;
    auto visit = [&](const El& c) {
      if (!c.key_text) return;
      if (!seen.insert(*c.key_text).second) {
        std::string message = "duplicate sibling key " + quote_text(*c.key_text) + " under " + quote_text(path) +
                              ": first at " + std::string(PLACE) + ", again at " + std::string(PLACE) +
                              "; give siblings unique keys";
        out.push_back(Duplicate{*c.key_text, std::move(message)});
      }
    };
    if (mc != nullptr)
      for (const El& c : *mc) visit(c);
    for (const El& c : e.children) visit(c);
  }
  std::size_t position = 0;
  auto descend = [&](const El& c) {
    if (!clean(c)) {
      const std::string child = c.key_text ? path + "/" + std::string(c.key_text.view())
                                           : path + "/#" + std::to_string(position);
      find(c, child, out);
    }
    ++position;
  };
  if (mc != nullptr)
    for (const El& c : *mc) descend(c);
  for (const El& c : e.children) descend(c);
}

// Renames later duplicates among `keys`; keys in `before` (the memo's, which cannot be
// renamed) count as seen and taken, so an own key repeating one of them is renamed too.
std::vector<Rename> rename_keys(std::vector<std::string>& keys, const std::vector<std::string>& before) {
  std::vector<Rename> out;
  std::unordered_set<std::string> seen_once(before.begin(), before.end());
  bool repeats = false;
  for (const std::string& k : keys)
    if (!seen_once.insert(k).second) repeats = true;
  if (!repeats) return out;
  std::unordered_set<std::string> taken(keys.begin(), keys.end());
  taken.insert(before.begin(), before.end());
  std::unordered_set<std::string> seen(before.begin(), before.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!seen.contains(keys[i])) {
      seen.insert(keys[i]);
      continue;
    }
    std::string fresh;
    for (std::size_t n = 1;; ++n) {
      fresh = keys[i] + "#dup" + std::to_string(n);
      if (!taken.contains(fresh)) break;
    }
    out.emplace_back(i, keys[i]);
    taken.insert(fresh);
    seen.insert(fresh);
    keys[i] = std::move(fresh);
  }
  return out;
}

void rename_in(El& e) {
  bool differs;
  {
    ScratchBorrow b;
    const auto* mc = memo_children(e);
    differs = memo_flagged(e) || !unique_in(mc != nullptr ? *mc : none(), e.children, kd_scratch().hashes);
  }
  if (differs) {
    std::vector<std::string> memo_keys;
    if (const auto* mc = memo_children(e))
      for (const El& c : *mc)
        if (c.key_text) memo_keys.push_back(*c.key_text);
    std::vector<std::string> keys;
    std::vector<El*> owners;
    for (El& c : e.children)
      if (c.key_text) {
        keys.push_back(*c.key_text);
        owners.push_back(&c);
      }
    const auto renames = rename_keys(keys, memo_keys);
    for (const auto& [position, old] : renames) owners[position]->key_text = keys[position];
  }
  for (El& c : e.children)
    if (!clean(c)) rename_in(c);
}

}  // namespace

bool unique(const std::vector<El>& first, const std::vector<El>& second) {
  ScratchBorrow b;
  return unique_in(first, second, kd_scratch().hashes);
}

bool clean_with(const El& element) { return clean(element); }

std::vector<Duplicate> repair(El& root) {
  if (clean(root)) return {};
  return repair_at(root, root.key_text.value_or("#0"));
}

std::vector<Duplicate> repair_at(El& element, const std::string& path) {
  std::vector<Duplicate> out;
  if (clean(element)) return out;
  find(element, path, out);
  if (!out.empty()) rename_in(element);
  return out;
}

std::vector<Rename> rename_duplicates(std::vector<std::string>& keys) { return rename_keys(keys, {}); }

void warn_once(const std::vector<Duplicate>& findings) {
  auto& warned = kd_warned();
  for (const Duplicate& d : findings) {
    if (!warned.keys.insert(d.key).second) continue;
    warned.order.push_back(d.key);
    if (warned.order.size() > WARNED_LIMIT) {
      warned.keys.erase(warned.order.front());
      warned.order.pop_front();
    }
    const std::string line = "veda: " + d.message + "; the later one is renamed " + quote_text(d.key + "#dupN") + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace veda::input::key_diagnostics
