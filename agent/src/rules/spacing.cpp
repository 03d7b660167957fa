// Gaps between tiles and the lone-window caps: read with the engine's limits, written so
// that a value back at its default leaves no key and no empty table behind.
#include <velloran_agent/rules/doc.hpp>

#include <array>

namespace velloran_agent::rules {
namespace {

using velloran::spacing::SpacingKey;

constexpr std::array<std::string_view, 7> SPACING_KEY_NAMES = {
    "inner", "top", "bottom", "left", "right", "single_window_max_width", "single_window_max_height"};

const tomledit::TableLike* table_in(const tomledit::TableLike* parent, std::string_view key) {
  const tomledit::Item* item = parent ? parent->get(key) : nullptr;
  return item ? item->as_table_like() : nullptr;
}

std::optional<std::int64_t> integer_in(const tomledit::TableLike* table, std::string_view key) {
  const tomledit::Item* item = table ? table->get(key) : nullptr;
  return item ? item->as_integer() : std::nullopt;
}

std::int32_t& field(velloran::spacing::Spacing& s, std::size_t i) {
  std::array<std::int32_t*, 7> fields = {&s.inner, &s.top, &s.bottom, &s.left, &s.right,
                                         &s.single_window_max_width, &s.single_window_max_height};
  return *fields[i];
}

bool is_side(std::size_t i) { return i >= 1 && i <= 4; }
bool in_gaps(std::size_t i) { return i <= 4; }

}  // namespace

std::optional<std::int32_t> Doc::outer() const {
  const tomledit::TableLike* gaps = table_in(table_in(&doc.root(), "settings"), "gaps");
  auto value = integer_in(gaps, "outer");
  if (!value) return std::nullopt;
  auto checked = velloran::spacing::check_outer(*value);
  return checked ? std::optional(*checked) : std::nullopt;
}

velloran::spacing::Spacing Doc::spacing() const {
  const std::optional<std::int32_t> out = outer();
  const tomledit::TableLike* settings = table_in(&doc.root(), "settings");
  const tomledit::TableLike* gaps = table_in(settings, "gaps");
  velloran::spacing::Spacing s;
  for (std::size_t i = 0; i < SPACING_KEY_NAMES.size(); ++i) {
    auto value = integer_in(in_gaps(i) ? gaps : settings, SPACING_KEY_NAMES[i]);
    std::optional<std::int32_t> usable;
    if (value) {
      if (auto checked = velloran::spacing::check(static_cast<SpacingKey>(i), *value)) usable = *checked;
    }
    field(s, i) = usable ? *usable : (is_side(i) ? out.value_or(0) : 0);
  }
  return s;
}

void Doc::set_spacing(const velloran::spacing::Spacing& next) {
  const velloran::spacing::Spacing current = spacing();
  const std::optional<std::int32_t> out = outer();
  velloran::spacing::Spacing wanted = next;
  velloran::spacing::Spacing now = current;
  for (std::size_t i = 0; i < SPACING_KEY_NAMES.size(); ++i) {
    const std::int32_t value = field(wanted, i);
    if (value == field(now, i)) continue;
    // A missing side key would fall back to the outer gap, so a 0 there must be written.
    const bool write = value != 0 || (is_side(i) && out);
    const std::string_view key = SPACING_KEY_NAMES[i];
    if (!in_gaps(i)) {
      set_table_key("settings", key, write ? std::optional(tomledit::Item(tomledit::Value(std::int64_t{value})))
                                           : std::nullopt);
      continue;
    }
    if (write) {
      set_gap(key, value);
      continue;
    }
    remove_key_in_table({"settings", "gaps"}, key);
    const tomledit::TableLike* settings = table_in(&doc.root(), "settings");
    const tomledit::TableLike* gaps = table_in(settings, "gaps");
    if (gaps && gaps->empty()) remove_subtable("settings", "gaps");
    settings = table_in(&doc.root(), "settings");
    if (settings && settings->empty()) remove_table("settings");
  }
}

void Doc::set_gap(std::string_view key, std::int64_t value) {
  tomledit::Item& entry = doc.root().entry("settings");
  if (entry.is_none()) {
    tomledit::Table t;
    t.set_implicit(true);  // no [settings] header while it only holds [settings.gaps]
    entry = tomledit::Item(std::move(t));
  }
  std::optional<std::int64_t> settings_position;
  tomledit::TableLike* settings = nullptr;
  if (tomledit::Table* t = entry.as_table()) {
    settings = t;
    settings_position = t->position();
  } else if (entry.as_value() && entry.as_value()->is_inline_table()) {
    settings = entry.as_value()->as_inline_table();
  } else {
    entry = tomledit::Item(tomledit::Table());
    settings = entry.as_table();
  }
  tomledit::Item* gaps_item = settings->get("gaps");
  if (!gaps_item || !gaps_item->as_table_like()) {
    if (settings->is_inline()) {
      settings->insert("gaps", tomledit::Item(tomledit::Value(tomledit::InlineTable())));
    } else {
      settings->insert("gaps", tomledit::Item(tomledit::Table()));
    }
    gaps_item = settings->get("gaps");
  }
  if (tomledit::Table* gaps = gaps_item->as_table()) {
    // Written right after [settings] rather than at the end of the file.
    if (!gaps->position() && settings_position) gaps->set_position(settings_position);
  }
  set_table_item(*gaps_item->as_table_like(), key, tomledit::Item(tomledit::Value(value)));
}

}  // namespace velloran_agent::rules
