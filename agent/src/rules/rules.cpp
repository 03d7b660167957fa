// The `rules` array as the editor reads and changes it, in whichever form the file uses.
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/rules/filters.hpp>

#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace velloran_agent::rules {
namespace {

const std::string* string_in(const tomledit::TableLike& t, std::string_view key) {
  const tomledit::Item* item = t.get(key);
  return item ? item->as_string() : nullptr;
}

std::optional<std::string> optional_string(const tomledit::TableLike& t, std::string_view key) {
  const std::string* s = string_in(t, key);
  return s ? std::optional(*s) : std::nullopt;
}

std::optional<Rule> read_rule(const tomledit::TableLike& entry, std::uint64_t index) {
  const std::string* action = string_in(entry, "action");
  if (!action) return std::nullopt;
  static constexpr std::array<std::string_view, 5> ACTIONS = {"route", "float", "pin", "tile", "ignore"};
  auto found = std::find(ACTIONS.begin(), ACTIONS.end(), *action);
  if (found == ACTIONS.end()) return std::nullopt;
  Rule rule;
  rule.place.kind = static_cast<Place::Kind>(found - ACTIONS.begin());
  if (rule.place.kind == Place::Route) {
    const tomledit::Item* ws = entry.get("workspace");
    auto id = ws ? workspace(*ws) : std::nullopt;
    if (!id) return std::nullopt;
    rule.place.workspace = *id;
  }
  rule.bundle_id = optional_string(entry, "bundle_id");
  rule.title = optional_string(entry, "title");
  rule.title_contains = optional_string(entry, "title_contains");
  rule.index = index;
  return rule;
}

// The entry at a position of `rules`, a table or an inline table.
tomledit::TableLike* rule_entry(tomledit::Document& doc, std::uint64_t index) {
  tomledit::Item* item = doc.root().get("rules");
  if (!item) return nullptr;
  if (tomledit::ArrayOfTables* tables = item->as_array_of_tables()) {
    return index < tables->size() ? &(*tables)[index] : nullptr;
  }
  if (tomledit::Array* array = item->as_array()) {
    return index < array->size() ? (*array)[index].as_inline_table() : nullptr;
  }
  return nullptr;
}

tomledit::Array* inline_rules(tomledit::Document& doc) {
  tomledit::Item* item = doc.root().get("rules");
  return item ? item->as_array() : nullptr;
}

// Printing follows the order lines had in the file, so the entries are inserted afresh.
void sort_rule_keys(tomledit::TableLike& entry) {
  std::vector<tomledit::Entry> sorted = entry.entries();
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return filters::key_order(a.key.name(), b.key.name()) < 0;
  });
  entry.entries().clear();
  for (tomledit::Entry& e : sorted) entry.insert(std::move(e.key), std::move(e.item));
}

}  // namespace

namespace filters {

bool same_filter(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  const auto lower = [](const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower().toUTF8String(out);
    return out;
  };
  return lower(*a) == lower(*b);
}

tomledit::Table unpositioned(const tomledit::Table& table) {
  tomledit::Table copy;
  copy.decor() = table.decor();
  for (const tomledit::Entry& e : table.entries()) copy.insert(e.key, e.item);
  return copy;
}

std::strong_ordering key_order(std::string_view a, std::string_view b) {
  static constexpr std::array<std::string_view, 5> FIRST = {"bundle_id", "title", "title_contains", "action",
                                                            "workspace"};
  const auto rank = [](std::string_view k) {
    return static_cast<std::size_t>(std::find(FIRST.begin(), FIRST.end(), k) - FIRST.begin());
  };
  return rank(a) <=> rank(b);
}

}  // namespace filters

std::optional<WorkspaceId> workspace(const tomledit::Item& item) {
  if (const std::string* s = item.as_string()) {
    auto id = WorkspaceId::parse(*s);
    return id ? std::optional(*id) : std::nullopt;
  }
  if (auto i = item.as_integer(); i && *i >= 0 && *i <= 255) {
    auto id = WorkspaceId::make(static_cast<std::uint8_t>(*i));
    return id ? std::optional(*id) : std::nullopt;
  }
  return std::nullopt;
}

void set_place(tomledit::TableLike& entry, const Place& place) {
  set_table_item(entry, "action", tomledit::Item(tomledit::Value(place.action())));
  if (place.kind == Place::Route) {
    const WorkspaceId ws = place.workspace;
    tomledit::Value v = ws.is_numbered() ? tomledit::Value(std::int64_t{ws.value()}) : tomledit::Value(ws.text());
    set_table_item(entry, "workspace", tomledit::Item(std::move(v)));
    return;
  }
  entry.remove("workspace");
  entry.remove("windows");
}

std::vector<Rule> Doc::rules() const {
  std::vector<Rule> out;
  const tomledit::Item* item = doc.root().get("rules");
  if (!item) return out;
  if (const tomledit::ArrayOfTables* tables = item->as_array_of_tables()) {
    for (std::size_t i = 0; i < tables->size(); ++i) {
      if (auto r = read_rule((*tables)[i], i)) out.push_back(std::move(*r));
    }
  } else if (const tomledit::Array* array = item->as_array()) {
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (const tomledit::InlineTable* t = (*array)[i].as_inline_table()) {
        if (auto r = read_rule(*t, i)) out.push_back(std::move(*r));
      }
    }
  }
  return out;
}

tomledit::ArrayOfTables& Doc::rule_tables() {
  tomledit::Item* item = doc.root().get("rules");
  if (item && item->as_array_of_tables()) return *item->as_array_of_tables();
  doc.root().remove("rules");
  doc.root().insert("rules", tomledit::Item(tomledit::ArrayOfTables()));
  return *doc.root().get("rules")->as_array_of_tables();
}

void Doc::place(std::uint64_t index, const Place& p) {
  if (tomledit::TableLike* entry = rule_entry(doc, index)) set_place(*entry, p);
}

std::optional<Rule> Doc::rule_matching(std::string_view bundle_id, const std::optional<std::string>& filter,
                                       std::optional<std::uint64_t> skip) const {
  for (Rule& r : rules()) {
    if (!r.bundle_id || (skip && r.index == *skip)) continue;
    if (*r.bundle_id == bundle_id && !r.title && filters::same_filter(r.title_contains, filter)) return r;
  }
  return std::nullopt;
}

void Doc::add_rule(std::string_view bundle_id, const std::optional<std::string>& filter, const Place& p) {
  if (auto existing = rule_matching(bundle_id, filter, std::nullopt)) {
    place(existing->index, p);
    return;
  }
  const auto fill = [&](tomledit::TableLike& entry) {
    entry.insert("bundle_id", tomledit::Item(tomledit::Value(std::string(bundle_id))));
    if (filter) entry.insert("title_contains", tomledit::Item(tomledit::Value(*filter)));
    set_place(entry, p);
  };
  if (tomledit::Array* array = inline_rules(doc)) {
    tomledit::InlineTable entry;
    fill(entry);
    push_inline_table(*array, std::move(entry));
  } else {
    fill(rule_tables().push());
  }
  settle_order(bundle_id);
}

void Doc::settle_order(std::string_view bundle_id) {
  const std::size_t bound = rules().size();
  for (std::size_t pass = 0; pass < bound; ++pass) {
    std::vector<Rule> own;
    for (Rule& r : rules()) {
      if (r.bundle_id && *r.bundle_id == bundle_id) own.push_back(std::move(r));
    }
    if (own.empty()) return;
    auto last_filtered = std::find_if(own.rbegin(), own.rend(), [](const Rule& r) { return r.filtered(); });
    if (last_filtered == own.rend()) return;
    const std::uint64_t a = last_filtered->index;
    auto first_catch_all =
        std::find_if(own.begin(), own.end(), [&](const Rule& r) { return !r.filtered() && r.index < a; });
    if (first_catch_all == own.end()) return;
    move_rule_after(first_catch_all->index, a);
  }
}

void Doc::move_rule_after(std::uint64_t from, std::uint64_t after) {
  tomledit::Item* item = doc.root().get("rules");
  if (!item || from >= after) return;
  if (tomledit::ArrayOfTables* tables = item->as_array_of_tables()) {
    if (after >= tables->size()) return;
    std::vector<tomledit::Table> tail;
    while (tables->size() > from) tail.insert(tail.begin(), tables->remove(tables->size() - 1));
    tomledit::Table moved = filters::unpositioned(tail.front());
    tail.erase(tail.begin());
    // The table that stood at `after` is now at after - from - 1 of the tail.
    tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(after - from), std::move(moved));
    for (tomledit::Table& t : tail) tables->push(std::move(t));
    return;
  }
  if (tomledit::Array* array = item->as_array()) {
    if (after >= array->size()) return;
    tomledit::Value moved = array->remove(from);
    array->values().insert(array->values().begin() + static_cast<std::ptrdiff_t>(after), std::move(moved));
  }
}

std::optional<std::uint64_t> Doc::resolve_rule_index(const Rule& rule) const {
  const std::vector<Rule> all = rules();
  for (const Rule& r : all) {
    if (r.index == rule.index && r == rule) return r.index;
  }
  std::optional<std::uint64_t> found;
  for (const Rule& r : all) {
    if (!(r == rule)) continue;
    if (found) return std::nullopt;
    found = r.index;
  }
  return found;
}

std::expected<void, std::string> Doc::set_title_contains_matching(const Rule& rule,
                                                                  const std::optional<std::string>& filter) {
  auto index = resolve_rule_index(rule);
  if (!index) return std::unexpected(std::string(RULE_CHANGED));
  if (tomledit::TableLike* entry = rule_entry(doc, *index)) {
    if (filter) {
      set_table_item(*entry, "title_contains", tomledit::Item(tomledit::Value(*filter)));
      sort_rule_keys(*entry);
      if (entry->is_inline()) static_cast<tomledit::InlineTable*>(entry)->clear_decor();
    } else {
      entry->remove("title_contains");
    }
  }
  if (rule.bundle_id) settle_order(*rule.bundle_id);
  return {};
}

bool Doc::has_workspace_route(WorkspaceId ws) const {
  for (const Rule& r : rules()) {
    if (r.place == Place::route(ws)) return true;
  }
  return false;
}

}  // namespace velloran_agent::rules
