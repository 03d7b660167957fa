#include <veda_kit/containers/rolling_text.hpp>

#include <dovu_diradi/transition.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <typeset/segment.hpp>
#include <veda/runtime/memo/snapshot.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fmt/format.h>

#include <veda_kit/layout.hpp>

namespace veda_kit::containers::rolling_text {

namespace {

using veda::el::El;

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using Pair = std::pair<std::size_t, std::size_t>;

// The weighted longest match over the changed middle, as (old, new) index pairs.
std::vector<Pair> weighted_match(const std::vector<std::string>& a, const std::vector<std::string>& b, std::size_t f,
                                 std::size_t x, std::size_t y, bool numeric) {
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  auto weight = [&](std::size_t i, std::size_t j) -> unsigned {
    const long shift = static_cast<long>(j) - static_cast<long>(i);
    const long right = std::labs((n - m) + shift);
    const long d = numeric ? right : std::min(std::labs(shift), right);
    return static_cast<unsigned>(8 - std::min(d, 7L));
  };
  auto eq = [&](std::size_t i, std::size_t j) { return a[f + i] == b[f + j]; };
  std::vector<unsigned> cell((x + 1) * (y + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> unsigned& { return cell[i * (y + 1) + j]; };
  for (std::size_t i = x; i-- > 0;)
    for (std::size_t j = y; j-- > 0;) {
      unsigned best = std::max(at(i + 1, j), at(i, j + 1));
      if (eq(i, j)) best = std::max(best, at(i + 1, j + 1) + weight(i, j));
      at(i, j) = best;
    }
  std::vector<Pair> pairs;
  std::size_t i = 0, j = 0;
  while (i < x && j < y) {
    if (eq(i, j) && at(i, j) == at(i + 1, j + 1) + weight(i, j)) {
      pairs.emplace_back(i, j);
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  // Isolated matches that moved roll rather than slide.
  std::vector<Pair> kept;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [pi, pj] = pairs[k];
    bool run = false;
    if (k > 0) {
      run = pairs[k - 1].first + 1 == pi && pairs[k - 1].second + 1 == pj;
    } else if (k + 1 < pairs.size()) {
      run = pairs[k + 1].first == pi + 1 && pairs[k + 1].second == pj + 1;
    }
    if (run || weight(pi, pj) == 8) kept.emplace_back(f + pi, f + pj);
  }
  return kept;
}

constexpr std::array<std::array<float, 2>, 4> E0{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
constexpr std::array<std::array<float, 2>, 4> E1{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

dovu_diradi::transition::Look roll_look(float opacity, std::array<float, 2> unit) {
  dovu_diradi::transition::Look l;
  l.opacity = opacity;
  l.shift = {0, 0, unit[0], unit[1]};
  return l;
}

}  // namespace

std::size_t Store::accounted(const std::string& key, const Memory& m) {
  std::size_t n = key.size();
  for (const auto& [text, id] : m.glyphs) n += text.size() + 16;
  return n;
}

void Store::evict(std::string_view in_use) {
  if (map.size() <= MAX_KEYS && bytes <= MAX_BYTES) return;
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  order.reserve(map.size());
  for (const auto& [key, m] : map)
    if (key != in_use) order.emplace_back(m.last_use, &key);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [use, key] : order) {
    if (map.size() <= KEEP_KEYS && bytes <= KEEP_BYTES) break;
    const auto it = map.find(*key);
    bytes -= accounted(it->first, it->second);
    map.erase(it);
  }
}

Store& memory() {
  thread_local Store store;
  return store;
}

std::vector<std::optional<std::size_t>> diff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                             bool numeric) {
  const std::size_t n = a.size(), m = b.size(), k = std::min(n, m);
  std::vector<std::optional<std::size_t>> out(m);
  std::size_t s = 0, f = 0;
  auto take_suffix = [&](std::size_t limit) {
    while (s < limit && a[n - 1 - s] == b[m - 1 - s]) {
      out[m - 1 - s] = n - 1 - s;
      ++s;
    }
  };
  // 1. Numbers align on their last place, so their suffix goes first.
  if (numeric) take_suffix(k);
  // 2. The prefix; in numeric mode leading digits stay for the weighted match.
  while (f < k - s && a[f] == b[f]) {
    if (numeric && all_digits(a[f])) break;
    out[f] = f;
    ++f;
  }
  // 3. Text takes its suffix after the prefix.
  if (!numeric) take_suffix(k - f);
  // 4. The changed middle, matched when small enough.
  const std::size_t x = n - s - f, y = m - s - f;
  if (x == 0 || y == 0 || x * y > MAX_MATCH_CELLS) return out;
  for (const auto& [i, j] : weighted_match(a, b, f, x, y, numeric)) out[j] = i;
  return out;
}

std::pair<std::vector<Glyph>, bool> keys(std::string_view key, const std::vector<std::string>& texts, bool numeric) {
  Store& store = memory();
  ++store.tick;
  auto [it, inserted] = store.map.try_emplace(std::string(key));
  Memory& mem = it->second;
  mem.last_use = store.tick;
  const bool seen = !mem.glyphs.empty() || mem.counter != 0;
  std::vector<std::string> old_texts;
  old_texts.reserve(mem.glyphs.size());
  for (const auto& [text, id] : mem.glyphs) old_texts.push_back(text);
  const auto links = diff(old_texts, texts, numeric);
  std::vector<Glyph> out;
  out.reserve(texts.size());
  for (std::size_t j = 0; j < texts.size(); ++j) {
    if (links[j]) {
      out.push_back({texts[j], mem.glyphs[*links[j]].second, false});
    } else {
      out.push_back({texts[j], ++mem.counter, seen});
    }
  }
  const std::size_t before = inserted ? 0 : Store::accounted(it->first, mem);
  mem.glyphs.clear();
  for (const Glyph& g : out) mem.glyphs.emplace_back(g.text, g.id);
  store.bytes = store.bytes - before + Store::accounted(it->first, mem);
  // The commit in progress can find what this key shows now.
  if (veda::memo::snapshot::depth() > 0)
    veda::memo::snapshot::put(typeid(Memory), it->first, std::make_shared<Memory>(mem));
  store.evict(key);
  return {std::move(out), seen};
}

El RollingText::build(const Kit& kit) && {
  // 1. Style, colour and the fade bands.
  const tokens::kit::TextStyle st = style.value_or(kit.body);
  const tokens::kit::Color colour = color.value_or(kit.palette.text_base);
  const float h = st.line_height > 0 ? st.line_height : 1.25f * st.size;
  const float v = std::max(0.12f * h, 1.0f), u = std::max(0.3f * st.size, 2.0f);
  // 2. Clusters and the shared run that measures them.
  const std::vector<std::uint32_t> starts = typeset::grapheme_starts(text);
  std::vector<std::string> clusters;
  clusters.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    clusters.push_back(text.substr(starts[i], end - starts[i]));
  }
  const auto run = std::make_shared<const rivi_rodu::layout::run::Run>(rivi_rodu::layout::run::Run::make(text));
  // 3. Ids.
  const auto [glyphs, seen] = keys(key, clusters, numeric);
  const std::uint8_t d = direction & 3;
  const auto enter = E1[d], exit = seen ? E0[d] : E1[d];
  // 4. The container keeps the text's footprint while its glyphs move in a padded band.
  El box = El().a11y_role("text").label(text);
  layout::height(box, h + 2 * v);
  layout::pad_x(box, u);
  layout::pad_y(box, v);
  box = std::move(box).mx(-u).my(-v).motion(spring.first, spring.second).clip_fade(u, v, u, v);
  const auto glyph_spring = dovu_diradi::spring::Spring::make(spring.first, spring.second);
  box = std::move(box).child_exit({glyph_spring, glyph_spring, roll_look(0, enter), roll_look(0, exit), 0});
  // 5-7. One element per glyph.
  std::size_t fresh = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    El e = veda::el::text(g.text)
               .key(fmt::format("{}.{}", key, g.id))
               .font(st)
               .advance_in(run, starts[i])
               .color(colour)
               .a11y_hidden();
    if (g.fresh) {
      const float dur = spring.first + 0.03f * static_cast<float>(std::min<std::size_t>(fresh, 6));
      ++fresh;
      const auto sp = dovu_diradi::spring::Spring::make(dur, spring.second);
      e = std::move(e).motion(dur, spring.second).transition({sp, sp, roll_look(0, enter), roll_look(0, exit), 0});
    } else {
      const auto fade = dovu_diradi::spring::Spring::make(0.3f, 0);
      e = std::move(e)
              .motion(spring.first, spring.second)
              .transition({glyph_spring, fade, roll_look(1, {0, 0}), roll_look(0, exit), 0});
    }
    box.push_child(std::move(e));
  }
  return box;
}

}  // namespace veda_kit::containers::rolling_text
