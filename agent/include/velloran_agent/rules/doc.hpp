#pragma once
// config.toml as the settings window holds it: a format-preserving document with its path
// and why it must not be saved, typed getters, and the editors that keep the user's text.
#include <velloran/config/settings.hpp>
#include <velloran/shortcuts.hpp>
#include <velloran/spacing.hpp>
#include <velloran/workspace/id.hpp>

#include <tomledit/document.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velloran_agent::rules {

using velloran::workspace::WorkspaceId;

// Where the rules put an app's windows.
struct Place {
  enum Kind : std::uint8_t { Route, Float, Pin, Tile, Ignore };
  Kind kind = Float;
  WorkspaceId workspace;  // read for Route only

  static Place route(WorkspaceId ws) { return {Route, ws}; }
  static Place of(Kind kind) { return {kind, WorkspaceId()}; }
  // "route", "float", "pin", "tile", "ignore".
  std::string_view action() const;
  bool operator==(const Place& o) const { return kind == o.kind && (kind != Route || workspace == o.workspace); }
};

// One readable entry of `rules`.
struct Rule {
  std::optional<std::string> bundle_id;
  std::optional<std::string> title;
  std::optional<std::string> title_contains;
  std::uint64_t index = 0;  // position in the array; entries that do not read still count
  Place place;

  bool filtered() const { return title || title_contains; }
  // Re-identification compares everything but the position.
  bool operator==(const Rule& o) const {
    return bundle_id == o.bundle_id && title == o.title && title_contains == o.title_contains && place == o.place;
  }
};

// A detached comment block and the position of the table it came from.
using Collected = std::vector<std::pair<std::optional<std::int64_t>, std::string>>;

inline constexpr std::string_view DEFAULT_TEXT = "# Velloran configuration.\nversion = 1\n";
inline constexpr std::string_view RULE_CHANGED =
    "config.toml changed externally while editing this rule; reloaded current settings";

class Doc;
// One change of the document; an error text refuses it.
using Edit = std::function<std::expected<void, std::string>(Doc&)>;

class Doc {
 public:
  tomledit::Document doc;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> error;  // why this document must not be saved
  bool reload_pending = false;

  // The engine's configuration path; "HOME is unavailable" when none can be formed.
  static Doc load();
  // A missing file reads as the default text; nothing is written.
  static Doc load_from(std::filesystem::path path);
  static Doc parse(std::string_view text);
  // Validates, then writes under the configuration lock; a document without a path is
  // validated only.
  std::expected<void, std::string> save() const;
  Doc reloaded() const;
  Doc clone() const { return *this; }
  std::string display_path() const;
  std::string text() const { return doc.to_string(); }

  // Locks, reads the file again, applies the edit to that copy, validates and writes.
  std::expected<void, std::string> edit_and_save(const Edit& edit);

  velloran::config::LayoutMode layout() const;
  velloran::config::HudStyle hud_style() const;
  velloran::config::HudPosition hud_position() const;
  velloran::config::choices::MenuBarIcon menu_bar_icon() const;
  velloran::config::UpdateChannel update_channel() const;
  velloran::config::choices::MouseFollowsFocus mouse_follows_focus() const;

  // Sets a key of a top-level table, creating the table; no item removes the key and an
  // emptied table.
  void set_table_key(std::string_view table, std::string_view key, std::optional<tomledit::Item> item);

  // Comment-keeping removal: comment lines directly above an item go with it, those set
  // apart by a blank line move to what now follows.
  void remove_table(std::string_view name);
  void remove_subtable(std::string_view table, std::string_view sub);
  void remove_key_in_table(std::initializer_list<std::string_view> path, std::string_view key);
  void remove_entry(std::string_view name, std::uint64_t index);
  void splice_detached_after_table(std::optional<std::int64_t> position, std::string block);
  void splice_removed_table_comments(Collected list, std::optional<std::string> key_comment,
                                     std::optional<std::string> next_key);

  // Gaps and single-window caps, as the engine reads them.
  std::optional<std::int32_t> outer() const;
  velloran::spacing::Spacing spacing() const;
  void set_spacing(const velloran::spacing::Spacing& next);
  void set_gap(std::string_view key, std::int64_t value);

  // The shortcuts in force: the engine's reading of the text, else the built-in set.
  velloran::shortcuts::Shortcuts shortcuts() const;
  tomledit::Table& bindings_mut();
  void set_shortcut(std::string_view command, std::optional<velloran::shortcuts::Chord> default_chord,
                    std::optional<velloran::shortcuts::Chord> chord);
  void set_shortcut_modifier(const velloran::shortcuts::Modifiers& modifiers);
  void reset_shortcuts();
  void tidy_shortcuts();

  std::vector<Rule> rules() const;
  tomledit::ArrayOfTables& rule_tables();
  void place(std::uint64_t index, const Place& place);
  std::optional<Rule> rule_matching(std::string_view bundle_id, const std::optional<std::string>& filter,
                                    std::optional<std::uint64_t> skip) const;
  void add_rule(std::string_view bundle_id, const std::optional<std::string>& filter, const Place& place);
  void settle_order(std::string_view bundle_id);
  void move_rule_after(std::uint64_t from, std::uint64_t after);
  std::optional<std::uint64_t> resolve_rule_index(const Rule& rule) const;
  std::expected<void, std::string> set_title_contains_matching(const Rule& rule,
                                                               const std::optional<std::string>& filter);
  bool has_workspace_route(WorkspaceId ws) const;

  std::optional<Place> app_place(std::string_view bundle_id) const;
  void set_app_place(std::string_view bundle_id, const std::optional<Place>& place);
  std::expected<void, std::string> place_matching(const Rule& rule, const Place& place);
  std::expected<void, std::string> remove_matching(const Rule& rule);
  std::optional<std::string> monitor(WorkspaceId ws) const;
  void set_monitor(WorkspaceId ws, const std::optional<std::string>& monitor);
  std::vector<WorkspaceId> workspaces_with_referenced(const std::vector<WorkspaceId>& base) const;
  std::vector<WorkspaceId> named_workspaces() const;
};

// Sets one key of a table or inline table: the key keeps its place, a replaced value keeps
// the old value's decoration.
void set_table_item(tomledit::TableLike& table, std::string_view key, tomledit::Item item);
// Appends on its own line when the array is written one element per line.
void push_inline_table(tomledit::Array& array, tomledit::InlineTable table);
// The workspace an entry's value names: a workspace text, or an integer 1 to 10.
std::optional<WorkspaceId> workspace(const tomledit::Item& item);
void set_place(tomledit::TableLike& entry, const Place& place);

}  // namespace velloran_agent::rules
