// The [shortcuts] table: binding a chord to a command, switching built-in chords off with
// "none", moving the built-in set to another base modifier, and tidying empty tables away.
#include <velloran_agent/rules/comments.hpp>
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/rules/shortcuts.hpp>

#include <velloran/config/config.hpp>

#include <optional>
#include <string>

namespace velloran_agent::rules {
namespace sc = velloran::shortcuts;

namespace shortcuts {

tomledit::Table& table_at(tomledit::Item& item) {
  if (tomledit::Table* t = item.as_table()) return *t;
  tomledit::Table table;
  if (tomledit::Value* v = item.as_value(); v && v->is_inline_table()) {
    for (const tomledit::Entry& e : v->as_inline_table()->entries()) {
      tomledit::Item copy = e.item;
      // The spacing of the braces form means nothing on a line of its own.
      if (tomledit::Value* value = copy.as_value()) value->decor().clear();
      table.insert(tomledit::Key(e.key.name()), std::move(copy));
    }
  }
  item = tomledit::Item(std::move(table));
  return *item.as_table();
}

std::optional<std::string> find_chord(const tomledit::TableLike& table, const sc::Chord& chord) {
  for (const tomledit::Entry& e : table.entries()) {
    if (e.item.is_none()) continue;
    auto parsed = sc::parse_chord(e.key.name());
    if (parsed && *parsed == chord) return e.key.name();
  }
  return std::nullopt;
}

std::optional<std::string> remove_chord(tomledit::Table& table, const sc::Chord& chord) {
  auto key = find_chord(table, chord);
  if (!key) return std::nullopt;
  return comments::remove_table_key(table, *key);
}

std::vector<std::string> bound_keys(const tomledit::TableLike& table,
                                    const std::function<bool(const std::optional<sc::Command>&)>& test) {
  std::vector<std::string> keys;
  for (const tomledit::Entry& e : table.entries()) {
    const std::string* text = e.item.as_string();
    if (!text) continue;
    auto command = sc::parse_command(*text);
    if (command && test(*command)) keys.push_back(e.key.name());
  }
  return keys;
}

}  // namespace shortcuts

namespace {

// Comment blocks that lost their key, waiting for the next key this edit adds.
struct HeldComments {
  std::optional<std::string> block;

  void hold(std::optional<std::string> more) {
    block = comments::merge_detached_comments(std::move(block), std::move(more));
  }
  void put_before(tomledit::Table& table, std::string_view key) {
    if (!block) return;
    if (tomledit::Entry* e = table.find_entry(key)) comments::prepend_decor_comment(e->line_leading(), *block);
    block.reset();
  }
};

bool built_in(const sc::Shortcuts& in_force, const std::vector<WorkspaceId>& named, const sc::Chord& c) {
  if (in_force.defaults && sc::is_built_in_chord(c, in_force.modifier, named)) return true;
  const auto* ch = std::get_if<sc::ChordKey::Character>(&c.key.value);
  return in_force.scratchpad && c.modifiers.alt && !c.modifiers.ctrl && !c.modifiers.cmd && ch && ch->value == U'\\';
}

bool option_alone(const sc::Modifiers& m) { return m.alt && !m.cmd && !m.ctrl && !m.shift; }

}  // namespace

sc::Shortcuts Doc::shortcuts() const {
  // Every build of a view that shows chords asks, and the text seldom changes between two
  // builds: the reading of the last text is kept, as the whole-file parse is the dear part.
  struct Last {
    std::optional<std::string> text;
    sc::Shortcuts shortcuts;
  };
  thread_local Last last;
  std::string now = text();
  if (last.text != now) {
    auto parsed = velloran::config::Config::parse(now);
    last.shortcuts = parsed ? std::move(parsed->shortcuts) : sc::Shortcuts{};
    last.text = std::move(now);
  }
  return last.shortcuts;
}

tomledit::Table& Doc::bindings_mut() {
  tomledit::Item& top = doc.root().entry("shortcuts");
  if (top.is_none()) {
    tomledit::Table t;
    t.set_implicit(true);
    top = tomledit::Item(std::move(t));
  }
  tomledit::Table& table = shortcuts::table_at(top);
  tomledit::Item& inner = table.entry("bindings");
  if (inner.is_none()) inner = tomledit::Item(tomledit::Table());
  return shortcuts::table_at(inner);
}

void Doc::set_shortcut(std::string_view command_text, std::optional<sc::Chord> default_chord,
                       std::optional<sc::Chord> chord) {
  auto command = sc::parse_command(command_text);
  if (!command || !*command) return;
  const sc::Shortcuts in_force = shortcuts();
  const std::vector<WorkspaceId> named = named_workspaces();
  const std::optional<sc::Chord> d = in_force.defaults ? default_chord : std::nullopt;
  tomledit::Table& b = bindings_mut();
  HeldComments held;
  const std::string text(command_text);
  const auto same = [&](const std::optional<sc::Command>& c) { return c && *c == **command; };
  for (const std::string& k : shortcuts::bound_keys(b, same)) {
    auto c = sc::parse_chord(k);
    if (!c) {
      held.hold(comments::remove_table_key(b, k));
    } else if (chord && *c == *chord) {
      if (d && *c == *d) held.hold(comments::remove_table_key(b, k));
    } else if ((d && *c == *d) || built_in(in_force, named, *c)) {
      set_table_item(b, k, tomledit::Item(tomledit::Value("none")));
    } else {
      held.hold(comments::remove_table_key(b, k));
    }
  }
  if (chord) {
    if (d && *chord == *d) {
      held.hold(shortcuts::remove_chord(b, *chord));
    } else if (auto key = shortcuts::find_chord(b, *chord)) {
      set_table_item(b, *key, tomledit::Item(tomledit::Value(text)));
    } else {
      const std::string key_text = chord->source();
      b.insert(key_text, tomledit::Item(tomledit::Value(text)));
      held.put_before(b, key_text);
    }
  }
  if (d && (!chord || *d != *chord) && !shortcuts::find_chord(b, *d)) {
    const std::string key_text = d->source();
    b.insert(key_text, tomledit::Item(tomledit::Value("none")));
    held.put_before(b, key_text);
  }
  if (held.block) splice_detached_after_table(b.position(), *held.block);
  tidy_shortcuts();
}

void Doc::set_shortcut_modifier(const sc::Modifiers& m) {
  const sc::Shortcuts in_force = shortcuts();
  if (m == in_force.modifier) return;
  if (in_force.defaults) {
    tomledit::Table& b = bindings_mut();
    const std::vector<WorkspaceId> named = named_workspaces();
    HeldComments held;
    std::vector<sc::Chord> remembered;
    const auto old_built_in = [&](const sc::Chord& c) { return sc::is_built_in_chord(c, in_force.modifier, named); };
    for (const std::string& k : shortcuts::bound_keys(b, [](const auto& c) { return !c.has_value(); })) {
      auto c = sc::parse_chord(k);
      if (c && old_built_in(*c)) {
        held.hold(comments::remove_table_key(b, k));
        remembered.push_back(*c);
      }
    }
    for (const std::string& k : shortcuts::bound_keys(b, [](const auto& c) { return c.has_value(); })) {
      auto c = sc::parse_chord(k);
      if (c && old_built_in(*c)) remembered.push_back(*c);
    }
    for (const sc::Chord& c : remembered) {
      sc::Chord moved = c;
      moved.modifiers.cmd = m.cmd;
      moved.modifiers.ctrl = m.ctrl;
      moved.modifiers.alt = m.alt;
      moved.modifiers.shift = c.modifiers.shift || m.shift;
      if (shortcuts::find_chord(b, moved)) continue;
      const std::string key_text = moved.source();
      b.insert(key_text, tomledit::Item(tomledit::Value("none")));
      held.put_before(b, key_text);
    }
    if (held.block) splice_detached_after_table(b.position(), *held.block);
  }
  tomledit::Item& top = doc.root().entry("shortcuts");
  if (top.is_none()) {
    tomledit::Table t;
    t.set_implicit(true);
    top = tomledit::Item(std::move(t));
  }
  tomledit::Table& table = shortcuts::table_at(top);
  if (option_alone(m)) {
    remove_key_in_table({"shortcuts"}, "modifier");
  } else {
    if (table.implicit()) {
      // Its header now shows above the sub-tables, which were written first in the file.
      table.set_implicit(false);
      for (tomledit::Entry& e : table.entries()) {
        tomledit::Table* sub = e.item.as_table();
        if (sub && sub->decor().prefix == "") sub->decor().prefix = doc.newline();
      }
    }
    set_table_item(table, "modifier", tomledit::Item(tomledit::Value(m.source())));
  }
  tidy_shortcuts();
}

void Doc::reset_shortcuts() { remove_table("shortcuts"); }

void Doc::tidy_shortcuts() {
  const tomledit::Item* top = doc.root().get("shortcuts");
  const tomledit::TableLike* table = top ? top->as_table_like() : nullptr;
  const tomledit::Item* inner = table ? table->get("bindings") : nullptr;
  const tomledit::TableLike* bindings = inner ? inner->as_table_like() : nullptr;
  if (bindings && bindings->empty()) remove_subtable("shortcuts", "bindings");
  top = doc.root().get("shortcuts");
  table = top ? top->as_table_like() : nullptr;
  if (table && table->empty()) remove_table("shortcuts");
}

}  // namespace velloran_agent::rules
