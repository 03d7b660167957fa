#include <veda/playground/live.hpp>

#include <veda/el/scene_clock.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <veda/tooling/args.hpp>

#include <base/debug_format.hpp>
#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>

namespace veda::playground::live {
namespace {

using dudo_veru::keys::Key;

struct NameParts {
  std::string group;
  std::string leaf;
};

NameParts split_name(std::string_view name, std::string_view fallback_group) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {std::string(fallback_group), std::string(name)};
  return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

bool within(std::string_view group, std::string_view prefix) {
  return group == prefix || (group.size() > prefix.size() && group.starts_with(prefix) && group[prefix.size()] == '/');
}

bool contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A key's one character, when it types exactly one and Command is not held; capitals lowered.
std::optional<char32_t> char_of(const KeyEvent& event) {
  if (event.mods.cmd) return std::nullopt;
  const auto* t = std::get_if<Key::Text>(&event.key.v);
  if (!t) return std::nullopt;
  const std::string_view s = t->text.view();
  if (s.empty()) return std::nullopt;
  char32_t c = 0;
  std::size_t len = 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) c = b, len = 1;
  else if ((b >> 5) == 6) c = b & 0x1F, len = 2;
  else if ((b >> 4) == 14) c = b & 0x0F, len = 3;
  else if ((b >> 3) == 30) c = b & 0x07, len = 4;
  if (len == 0 || len != s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  return c;
}

template <class K>
bool is(const KeyEvent& e) {
  return std::holds_alternative<K>(e.key.v);
}

// An optional "+", then digits, within range.
std::optional<std::size_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

}  // namespace

std::vector<std::string> groups_of(std::string_view group) {
  std::vector<std::string> out;
  if (group.empty()) return out;
  for (std::size_t i = 0; i < group.size(); ++i)
    if (group[i] == '/') out.emplace_back(group.substr(0, i));
  out.emplace_back(group);
  return out;
}

LiveCore::LiveCore(Init init)
    : sizes(std::move(init.sizes)),
      folds(std::move(init.folds)),
      start_folded(init.start_folded),
      widths(std::move(init.widths)),
      shortcut_key(init.shortcut_key),
      shortcut_mods(init.shortcut_mods),
      hosted(init.hosted),
      bar(init.bar) {
  for (std::size_t i = 0; i < init.scenes.size(); ++i) {
    StoryMeta m;
    m.name = init.scenes[i];
    auto [group, leaf] = split_name(m.name, "Scenes");
    m.group = std::move(group);
    m.leaf = std::move(leaf);
    KeyHints keys;
    for (const auto& [at, key, name] : init.triggers)
      if (at == i) keys.emplace_back(key, name);
    m.has_triggers = !keys.empty();
    m.keys = order_triggers(std::move(keys));
    for (const auto& [at, name] : init.variants)
      if (at == i) m.variants.push_back(name);
    m.keyed_side = std::find(init.keyed_sides.begin(), init.keyed_sides.end(), i) != init.keyed_sides.end();
    for (const auto& [at, kind] : init.stages)
      if (at == i) {
        m.stage = kind;
        break;
      }
    stories.push_back(std::move(m));
  }
  first_page = stories.size();
  for (auto& [name, own] : init.pages) {
    StoryMeta m;
    m.name = name;
    auto [group, leaf] = split_name(m.name, "Pages");
    m.group = std::move(group);
    m.leaf = std::move(leaf);
    if (own) {
      KeyHints keys = own->keys();
      m.has_triggers = !keys.empty();
      m.keys = order_triggers(std::move(keys));
      m.variants = own->variants();
      m.keyed_side = own->keyed_side();
      m.stage = own->stage();
      m.extra = own->extra();
      owned.emplace_back(OwnedStory{own, nullptr});
    } else {
      m.still = true;
      owned.emplace_back(std::nullopt);
    }
    stories.push_back(std::move(m));
  }
  chosen.assign(stories.size(), 0);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < stories.size(); ++i)
    if (i >= first_page || !init.list_if || init.list_if(stories[i].name)) candidates.push_back(i);
  gather(stories, candidates, 0, init.group_order, shown);
  current = shown.empty() ? 0 : shown.front();
  if (start_folded) folded = all_groups();
  controls.save_widths = std::move(widths.save);
  load_widths();
}

void LiveCore::load_widths() {
  if (!widths.load) return;
  const auto load = std::exchange(widths.load, nullptr);
  const auto [sidebar, side] = load();
  if (auto v = widths::loaded(sidebar, widths::SIDEBAR_MIN, widths::SIDEBAR_MAX)) controls.sidebar_w = *v;
  if (auto v = widths::loaded(side, widths::SIDE_MIN, widths::SIDE_MAX)) controls.side_w = *v;
}

void LiveCore::gather(const std::vector<StoryMeta>& all, std::span<const std::size_t> picked, std::size_t level,
                      std::span<const std::string> order, std::vector<std::size_t>& out) {
  struct Bucket {
    std::optional<std::string> group;
    std::vector<std::size_t> items;
  };
  std::vector<Bucket> buckets;
  for (const std::size_t s : picked) {
    const auto prefixes = groups_of(all[s].group);
    if (prefixes.size() > level) {
      const std::string& g = prefixes[level];
      auto it = std::find_if(buckets.begin(), buckets.end(), [&](const Bucket& b) { return b.group == g; });
      if (it == buckets.end()) {
        buckets.push_back(Bucket{g, {}});
        it = buckets.end() - 1;
      }
      it->items.push_back(s);
    } else {
      buckets.push_back(Bucket{std::nullopt, {s}});
    }
  }
  if (level == 0) {
    const auto rank = [&](const Bucket& b) {
      if (!b.group) return order.size();
      const auto at = std::find(order.begin(), order.end(), *b.group);
      return static_cast<std::size_t>(at - order.begin());
    };
    std::stable_sort(buckets.begin(), buckets.end(), [&](const Bucket& a, const Bucket& b) { return rank(a) < rank(b); });
  }
  for (const Bucket& b : buckets) {
    if (b.group)
      gather(all, b.items, level + 1, order, out);
    else
      out.push_back(b.items.front());
  }
}

std::vector<std::string> LiveCore::all_groups() const {
  std::vector<std::string> out;
  for (const std::size_t s : shown)
    for (auto& g : groups_of(stories[s].group))
      if (!contains(out, g)) out.push_back(std::move(g));
  return out;
}

bool LiveCore::filtering() const { return !open::trim_blank(controls.filter.text.view()).empty(); }

bool LiveCore::matches(std::size_t story) const {
  const std::string_view filter = open::trim_blank(controls.filter.text.view());
  if (filter.empty()) return true;
  if (story >= stories.size()) return false;
  const std::string name = open::lower(stories[story].name);
  const std::string words = open::lower(filter);
  std::size_t i = 0;
  while (i < words.size()) {
    const std::size_t end = words.find_first_of(" \t\n\r\f\v", i);
    const std::string_view word = std::string_view(words).substr(i, end == std::string::npos ? end : end - i);
    if (!word.empty() && name.find(word) == std::string::npos) return false;
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return true;
}

bool LiveCore::is_folded(std::string_view group) const { return !filtering() && contains(folded, group); }

std::optional<std::string> LiveCore::parent(std::string_view group) {
  const std::size_t slash = group.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(group.substr(0, slash));
}

std::vector<Row> LiveCore::rows() const {
  std::vector<Row> out;
  std::vector<std::string> previous;
  for (const std::size_t s : shown) {
    if (!matches(s)) continue;
    const auto prefixes = groups_of(stories[s].group);
    std::size_t d = 0;
    while (d < prefixes.size() && d < previous.size() && prefixes[d] == previous[d]) ++d;
    for (std::size_t k = d; k < prefixes.size(); ++k) {
      bool hidden = false;
      for (std::size_t e = 0; e < k && !hidden; ++e) hidden = is_folded(prefixes[e]);
      if (hidden) continue;
      std::size_t first = s;
      for (const std::size_t t : shown)
        if (within(stories[t].group, prefixes[k])) {
          first = t;
          break;
        }
      out.push_back(Row{prefixes[k], first, k});
    }
    bool hidden = false;
    for (const auto& p : prefixes) hidden = hidden || is_folded(p);
    if (!hidden) out.push_back(Row{std::nullopt, s, prefixes.size()});
    previous = prefixes;
  }
  return out;
}

std::optional<std::size_t> LiveCore::find(std::string_view text) const {
  std::vector<std::string> names;
  names.reserve(shown.size());
  for (const std::size_t s : shown) names.push_back(stories[s].name);
  const auto at = open::find_name(names, text);
  if (!at) return std::nullopt;
  return shown[*at];
}

std::optional<std::string> LiveCore::open_at(std::optional<std::string_view> story_text,
                                             std::optional<std::string_view> variant_text) {
  std::optional<std::size_t> found;
  if (story_text) {
    found = find(*story_text);
    if (!found) {
      std::vector<std::string> names;
      for (const std::size_t s : shown) names.push_back(stories[s].name);
      return fmt::format("no story {} in the playground; it has: {}", base::debug_quote(*story_text), join(names));
    }
  }
  if (!variant_text) return std::nullopt;
  const std::size_t story = found.value_or(current);
  if (story >= stories.size()) return fmt::format("no story {} in the playground; it has: ", base::debug_quote(""));
  const auto& variants = stories[story].variants;
  std::optional<std::size_t> pick;
  if (const auto n = decimal(*variant_text); n && *n >= 1 && *n <= variants.size()) pick = *n - 1;
  if (!pick) {
    if (variants.empty()) return fmt::format("{} has no variants", base::debug_quote(stories[story].name));
    for (std::size_t i = 0; i < variants.size() && !pick; ++i)
      if (variants[i] == *variant_text) pick = i;
    for (std::size_t i = 0; i < variants.size() && !pick; ++i)
      if (open::iequal_ascii(variants[i], *variant_text)) pick = i;
    if (!pick)
      return fmt::format("no variant {} of {}; it has: {}", base::debug_quote(*variant_text),
                         base::debug_quote(stories[story].name), join(variants));
  }
  chosen[story] = *pick;
  if (OwnedStory* own = own_at(story)) own->state.reset();
  return std::nullopt;
}

void LiveCore::request(std::vector<Request> more) {
  for (auto& r : more) requests.push_back(std::move(r));
}

void LiveCore::queue_launch(const std::optional<std::optional<std::string>>& launch,
                            const std::optional<std::string>& variant) {
  if (!launch) return;
  const std::optional<std::string_view> story = *launch ? std::optional<std::string_view>(**launch) : std::nullopt;
  const std::optional<std::string_view> v = variant ? std::optional<std::string_view>(*variant) : std::nullopt;
  if (auto error = open_at(story, v)) tooling::args::die(*error);
  requests.push_back(Request{request::Open{*launch}});
}

bool LiveCore::pending_swaps_stage() const {
  return std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.swaps_stage(); });
}

bool LiveCore::pending_replays_only() const {
  return std::none_of(requests.begin(), requests.end(), [](const Request& r) { return r.tag() <= 4; });
}

OwnedStory* LiveCore::own_at(std::size_t story) {
  if (story < first_page || story - first_page >= owned.size() || !owned[story - first_page]) return nullptr;
  return &*owned[story - first_page];
}
const OwnedStory* LiveCore::own_at(std::size_t story) const {
  return const_cast<LiveCore*>(this)->own_at(story);
}

bool LiveCore::running_own() const {
  const OwnedStory* own = own_at(current);
  return own && own->state;
}

void LiveCore::save_folds() const {
  if (!folds.save) return;
  if (!start_folded) return folds.save(folded);
  std::vector<std::string> open_groups;
  for (auto& g : all_groups())
    if (!contains(folded, g)) open_groups.push_back(std::move(g));
  folds.save(open_groups);
}

void LiveCore::reveal(std::size_t story) {
  focus_group.reset();
  if (story >= stories.size()) return;
  bool changed = false;
  for (const auto& g : groups_of(stories[story].group)) {
    const auto at = std::find(folded.begin(), folded.end(), g);
    if (at != folded.end()) {
      folded.erase(at);
      changed = true;
    }
  }
  if (changed) save_folds();
}

void LiveCore::select(std::size_t story, SceneOps& ops) {
  ops.keep();
  if (OwnedStory* own = own_at(current); own && own->state) own->story->leave(own->state.get());
  current = stories.empty() ? 0 : std::min(story, stories.size() - 1);
  if (!open || stories.empty()) return;
  ops.clear_scene();
  ++generation;
  if (current < first_page) {
    ops.build_scene(current, chosen[current], now, STEP);
    ops.trigger_scene(current, U'r', now);
  } else if (OwnedStory* own = own_at(current); own && !own->state) {
    const with_scene_clock clock(
        SceneClock{std::bit_cast<std::uint64_t>(now), std::bit_cast<std::uint32_t>(static_cast<float>(STEP))});
    own->state = own->story->fresh(ops.real(), chosen[current]);
    if (own->state) own->story->trigger(own->state.get(), U'r');
  }
}

void LiveCore::close(SceneOps& ops) {
  ops.keep();
  ops.clear_scene();
  open = false;
  focus_group.reset();
  keyboard.step(region::Event{region::Event::Kind::Close});
  controls.filter = dudo_veru::TextEdit();
  std::fill(chosen.begin(), chosen.end(), 0);
  for (auto& own : owned)
    if (own) own->state.reset();
}

void LiveCore::open_story(const std::optional<std::string>& name, SceneOps& ops) {
  const std::optional<std::size_t> found = name ? find(*name) : std::nullopt;
  if (open) {
    if (found) {
      reveal(*found);
      select(*found, ops);
    }
    return;
  }
  open = true;
  const std::size_t story = found.value_or(current);
  if (found || start_folded) reveal(story);
  select(story, ops);
}

void LiveCore::replay(SceneOps& ops) {
  if (current < stories.size() && stories[current].still) return;
  if (OwnedStory* own = own_at(current)) own->state.reset();
  select(current, ops);
}

void LiveCore::apply_one(Request r, SceneOps& ops) {
  namespace rq = request;
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, rq::Open>) {
          open_story(v.story, ops);
        } else if constexpr (std::is_same_v<T, rq::OpenAt>) {
          const std::optional<std::string_view> variant =
              v.variant ? std::optional<std::string_view>(*v.variant) : std::nullopt;
          if (auto error = open_at(v.story, variant)) fmt::print(stderr, "veda: Tx::open_playground_at: {}\n", *error);
          open_story(v.story, ops);
        } else if constexpr (std::is_same_v<T, rq::Close>) {
          close(ops);
        } else if constexpr (std::is_same_v<T, rq::Toggle>) {
          if (open) return close(ops);
          open = true;
          if (start_folded) reveal(current);
          select(current, ops);
        } else if constexpr (std::is_same_v<T, rq::Select>) {
          reveal(v.story);
          select(v.story, ops);
        } else if constexpr (std::is_same_v<T, rq::Replay>) {
          replay(ops);
        } else if constexpr (std::is_same_v<T, rq::Keep>) {
          ops.keep();
        } else if constexpr (std::is_same_v<T, rq::Variant>) {
          if (current < stories.size() && v.variant < stories[current].variants.size()) chosen[current] = v.variant;
          replay(ops);
        } else if constexpr (std::is_same_v<T, rq::Trigger>) {
          if (!open) return;
          if (current < first_page)
            ops.trigger_scene(current, v.key, now);
          else if (OwnedStory* own = own_at(current); own && own->state)
            own->story->trigger(own->state.get(), v.key);
        } else if constexpr (std::is_same_v<T, rq::Dark>) {
          dark = v.mode;
        } else if constexpr (std::is_same_v<T, rq::Size>) {
          size = v.size;
        } else if constexpr (std::is_same_v<T, rq::ReduceMotion>) {
          reduce_motion = v.on;
        } else if constexpr (std::is_same_v<T, rq::FocusGroup>) {
          focus_group = v.group;
        } else if constexpr (std::is_same_v<T, rq::Fold>) {
          if (filtering()) return;
          const auto at = std::find(folded.begin(), folded.end(), v.group);
          const bool was = at != folded.end();
          const bool want = v.mode == 0 ? false : v.mode == 1 ? true : !was;
          if (want == was) return;
          if (want)
            folded.push_back(v.group);
          else
            folded.erase(at);
          save_folds();
        }
      },
      r.v);
}

void LiveCore::apply_requests(SceneOps& ops, double now_) {
  now = now_;
  if (folds.load) {
    const auto load = std::exchange(folds.load, nullptr);
    const std::vector<std::string> saved = load();
    folded.clear();
    for (auto& g : all_groups())
      if (contains(saved, g) != start_folded) folded.push_back(std::move(g));
  }
  load_widths();
  for (Request& r : std::exchange(requests, {})) apply_one(std::move(r), ops);
  settle();
}

void LiveCore::settle() {
  if (!open) return;
  const auto outermost_folded = [&](std::string_view group) -> std::optional<std::string> {
    for (auto& g : groups_of(group))
      if (is_folded(g)) return g;
    return std::nullopt;
  };
  if (focus_group) {
    if (auto g = outermost_folded(*focus_group)) focus_group = std::move(g);
  } else if (current < stories.size()) {
    if (auto g = outermost_folded(stories[current].group)) focus_group = std::move(g);
  }
}

bool LiveCore::is_shortcut(const KeyEvent& event) const {
  if (hosted || shortcut_key == 255) return false;
  const std::uint8_t mods = (event.mods.shift ? shortcuts::parse::SHIFT : 0) |
                            (event.mods.cmd ? shortcuts::parse::COMMAND : 0) |
                            (event.mods.alt ? shortcuts::parse::OPTION : 0) |
                            (event.mods.ctrl ? shortcuts::parse::CONTROL : 0);
  if (mods != shortcut_mods) return false;
  const std::string_view name = shortcuts::parse::key_name(shortcut_key);
  if (name.empty()) base::panic("validated physical shortcut key");
  if (name.size() != 1) return false;
  std::string_view typed;
  std::string one;
  if (const auto* t = std::get_if<Key::Text>(&event.key.v)) {
    typed = t->text.view();
  } else if (const auto* c = std::get_if<Key::Command>(&event.key.v); c && c->character < 0x80) {
    one.push_back(static_cast<char>(c->character));
    typed = one;
  }
  return typed.size() == 1 && open::iequal_ascii(typed, name);
}

Nav LiveCore::nav(const KeyEvent& event, std::uint8_t region) const {
  const auto& m = event.mods;
  if (!open || m.alt || m.ctrl || region == region::STAGE) return Nav::just(Nav::Kind::Pass);
  const std::optional<char32_t> c = char_of(event);
  const StoryMeta* story = current < stories.size() ? &stories[current] : nullptr;
  const auto hint = [&]() -> std::optional<Nav> {
    if (!c || !story) return std::nullopt;
    for (const auto& [key, name] : story->keys)
      if (key == *c) return Nav::of(*c == U'r' ? Request{request::Replay{}} : Request{request::Trigger{*c}});
    return std::nullopt;
  };
  if (region == region::SIDE) {
    if (is<Key::Left>(event) || is<Key::Escape>(event) || is<Key::Tab>(event)) return Nav::just(Nav::Kind::BackToList);
    if (!m.cmd && is<Key::Up>(event)) return Nav::side_step(-1);
    if (!m.cmd && is<Key::Down>(event)) return Nav::side_step(1);
    if (!c || *c == U' ') return Nav::just(Nav::Kind::Pass);
    if (*c >= U'1' && *c <= U'9' && story && static_cast<std::size_t>(*c - U'0') <= story->variants.size())
      return Nav::of(Request{request::Variant{static_cast<std::size_t>(*c - U'1')}});
    if (auto h = hint()) return *h;
    return Nav::just(Nav::Kind::Pass);
  }
  if (region != region::LIST) return Nav::just(Nav::Kind::Pass);
  if (auto h = hint()) return *h;
  if (c == U'/') return Nav::just(Nav::Kind::FocusFilter);
  if (is<Key::Tab>(event)) return Nav::just(m.shift ? Nav::Kind::EnterStage : Nav::Kind::EnterSide);

  const std::vector<Row> rs = rows();
  std::optional<std::size_t> cursor;
  for (std::size_t i = 0; i < rs.size() && !cursor; ++i) {
    if (focus_group ? rs[i].group == focus_group : (!rs[i].group && rs[i].index == current)) cursor = i;
  }
  std::vector<std::size_t> story_rows;
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (!rs[i].group) story_rows.push_back(i);
  const auto to = [&](std::size_t i) {
    const Row& r = rs[i];
    return r.group ? Nav::of(Request{request::FocusGroup{*r.group}}) : Nav::of(Request{request::Select{r.index}});
  };
  const bool arrow = is<Key::Up>(event) || is<Key::Down>(event) || is<Key::Left>(event) || is<Key::Right>(event);
  const auto answer = [&]() -> Nav {
    const Nav pass = Nav::just(Nav::Kind::Pass);
    if (m.cmd) {
      if (story_rows.empty()) return pass;
      if (is<Key::Up>(event)) return to(story_rows.front());
      if (is<Key::Down>(event)) return to(story_rows.back());
      return pass;
    }
    if (rs.empty()) return pass;
    if (is<Key::Up>(event)) {
      const bool below_first = cursor && !story_rows.empty() && *cursor > story_rows.front();
      if (!filtering() || below_first) return to(cursor ? (*cursor + rs.size() - 1) % rs.size() : 0);
      return Nav::just(Nav::Kind::FocusFilter);
    }
    if (is<Key::Down>(event)) return to(cursor ? (*cursor + 1) % rs.size() : 0);
    if (c == U'j' || c == U'k') {
      if (story_rows.empty()) return pass;
      if (!cursor) return to(story_rows.front());
      if (c == U'j') {
        for (std::size_t i : story_rows)
          if (i > *cursor) return to(i);
        return to(story_rows.front());
      }
      for (auto it = story_rows.rbegin(); it != story_rows.rend(); ++it)
        if (*it < *cursor) return to(*it);
      return to(story_rows.back());
    }
    if (!cursor) return pass;
    const Row& row = rs[*cursor];
    if (is<Key::Enter>(event)) return row.group ? Nav::of(Request{request::Fold{*row.group, 2}}) : pass;
    if (is<Key::Right>(event)) {
      if (m.shift) return pass;
      if (!row.group) return Nav::just(Nav::Kind::EnterSide);
      if (is_folded(*row.group)) return Nav::of(Request{request::Fold{*row.group, 0}});
      if (row.depth > 0) return to((*cursor + 1) % rs.size());
      return pass;
    }
    if (is<Key::Left>(event)) {
      if (!row.group) return Nav::of(Request{request::FocusGroup{stories[row.index].group}});
      if (is_folded(*row.group) || filtering()) {
        if (auto p = parent(*row.group)) return Nav::of(Request{request::FocusGroup{*p}});
        return pass;
      }
      return Nav::of(Request{request::Fold{*row.group, 1}});
    }
    return pass;
  };
  Nav out = answer();
  if (out.kind == Nav::Kind::Pass && !m.cmd && (arrow || is<Key::Enter>(event))) return Nav::just(Nav::Kind::Consumed);
  return out;
}

bool LiveCore::clear_filter() {
  if (controls.filter.text.view().empty()) return false;
  controls.filter = dudo_veru::TextEdit();
  return true;
}

std::optional<std::size_t> LiveCore::first_shown() const {
  for (const Row& r : rows())
    if (!r.group) return r.index;
  return std::nullopt;
}

std::optional<std::size_t> LiveCore::first_match() const {
  if (!focus_group && matches(current)) return std::nullopt;
  for (const std::size_t s : shown)
    if (matches(s)) return s;
  return std::nullopt;
}

bool LiveCore::saw_focus(std::optional<std::string_view> key) const {
  if (!key || !keyboard.focused) return !key && !keyboard.focused;
  return *key == *keyboard.focused;
}

bool LiveCore::poll_own(el::Tx& tx, double now_) {
  OwnedStory* own = own_at(current);
  if (!own || !own->state) return false;
  return own->story->poll(own->state.get(), tx, pressed, now_);
}

std::vector<KeyEvent> LiveCore::take_pressed() {
  std::vector<KeyEvent> out = std::exchange(pressed, {});
  played += out.size();
  return out;
}

bool LiveCore::own_polls() const {
  const OwnedStory* own = own_at(current);
  return own && own->state && own->story->polls(own->state.get());
}

std::optional<el::El> LiveCore::own_side_view(runtime::cx::CxCore& cx) {
  OwnedStory* own = own_at(current);
  if (!own || !own->state) return std::nullopt;
  return own->story->side_view(own->state.get(), cx);
}

std::optional<el::El> LiveCore::own_stage_view(bool dark_, runtime::cx::CxCore& cx) {
  OwnedStory* own = own_at(current);
  if (!own || !own->state) return std::nullopt;
  runtime::cx::CxCore copy = cx.clone();
  copy.dark = dark_;
  if (reduce_motion) copy.reduce_motion = true;
  el::El out = own->story->stage_view(own->state.get(), copy);
  cx.absorb(std::move(copy));
  return out;
}

bool LiveCore::side_key_own(const KeyEvent& event) {
  OwnedStory* own = own_at(current);
  if (own && own->state && own->story->side_key(own->state.get(), event)) return true;
  return is<Key::Left>(event);
}

}  // namespace veda::playground::live
