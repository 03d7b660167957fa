#include <velloran_agent/panes/shortcuts/pane.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/controls/keycaps.hpp>
#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/transition.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda_kit/controls/segmented.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <veda_theme_sablecot/icons.hpp>
#include <platform/key_names.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velloran_agent::panes::shortcuts {

namespace {

namespace sc = velloran::shortcuts;
namespace ly = controls::layout;
using controls::Description;

// A chord's caps as one text, as the process names keys: "⌥⇧H" or "Alt+Shift+H".
std::string concat(const std::vector<std::string>& parts) { return platform::key_names::chord(parts); }

std::string_view shift_cap() { return platform::key_names::modifier(platform::key_names::Modifier::Shift); }

std::optional<Description> muted(const Kit& kit, std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return Description{std::move(*text), kit.palette.text_muted};
}

El empty_trailing() { return El().key("none"); }

sc::Modifiers with_shift(sc::Modifiers m, bool shift) {
  if (shift) m.shift = true;
  return m;
}

bool shortcuts_table_has_entries(const rules::Doc& doc) {
  const tomledit::Item* item = doc.doc.root().get("shortcuts");
  const tomledit::TableLike* table = item ? item->as_table_like() : nullptr;
  return table != nullptr && !table->empty();
}

std::optional<bool> table_bool(const rules::Doc& doc, std::string_view table, std::string_view key) {
  const tomledit::Item* item = doc.doc.root().get(table);
  const tomledit::TableLike* t = item ? item->as_table_like() : nullptr;
  const tomledit::Item* v = t ? t->get(key) : nullptr;
  return v ? v->as_bool() : std::nullopt;
}

// After a change of the whole set: hand it to the engine when it was saved.
void tell_engine(Ui& ui) {
  if (!ui.config_error && !ui.in_playground) host::shortcuts_saved(ui.doc.shortcuts());
}

dovu_diradi::transition::Transition rolling_part() {
  using dovu_diradi::spring::Spring;
  dovu_diradi::transition::Transition t{Spring::make(0.3f, 0), Spring::make(0.24f, 0), {}, {}, 0};
  t.enter.opacity = 0;
  t.enter.shift = {0, 0, 0, 1};
  t.exit.opacity = 0;
  t.exit.shift = {0, 0, 0, -1};
  return t;
}

zevo_zovi::tok::TextStyle listening_style(const Kit& kit) {
  zevo_zovi::tok::TextStyle s = kit.body_medium;
  s.line_height = 16;
  return s;
}

El listening_face(Ui& ui, const Kit& kit) {
  const auto& r = ui.recorder;
  El face;
  ly::height(face, 28);
  ly::gap(face, 8);
  ly::center_items(face);
  face.style.set_pad_left(12);
  face.style.set_pad_right(3);
  face = std::move(face).key("listening").radius(7.5f).clip_rounded(7.5f);

  dovu_diradi::looping::LoopSpec pulse{{dovu_diradi::looping::Pulse{1.0f, 0.45f}}, 2.0, 0.0};
  face.push_child(controls::status_dot(kit.palette.danger.fg).looping(pulse));

  El live;
  const auto* message = r.message();
  if (message && *message) {
    live = veda::el::text(**message).key("refused").font(listening_style(kit)).color(kit.palette.danger.fg);
  } else if (r.held.cmd || r.held.ctrl || r.held.alt || r.held.shift) {
    live = El().key("held");
    ly::gap(live, 4);
    ly::center_items(live);
    const auto caps = r.held.keycaps();
    for (std::size_t i = 0; i < caps.size(); ++i)
      live.push_child(controls::keycaps::cap(kit, fmt::format("keycap{}", i), caps[i], true, false));
    live.push_child(veda::el::text("…").key("ellipsis").font(listening_style(kit)).color(kit.palette.text_muted));
  } else {
    live = veda::el::text("Press shortcut").key("prompt").font(listening_style(kit)).color(kit.palette.text_base);
  }
  face.push_child(std::move(live).transition(rolling_part()));

  El ends = El().key("ends");
  ly::gap(ends, 3);
  ly::center_items(ends);
  const std::string_view clear = platform::key_names::key("⌫");
  ends.push_child(controls::keycaps::cap(kit, "clear", clear, false, false)
                      .label(clear == "⌫" ? std::string("Delete to clear") : fmt::format("{} to clear", clear)));
  ends.push_child(controls::keycaps::cap(kit, "escape", platform::key_names::key("esc"), false, false).label("Esc to cancel"));
  face.push_child(std::move(ends));
  return face;
}

El leading(const Kit& kit, std::string_view key, std::string_view label, std::optional<std::string> note,
           El trailing) {
  return controls::leading_row(kit, key, std::nullopt, label, muted(kit, std::move(note)), std::move(trailing));
}

}  // namespace

const std::array<ModifierChoice, 3> MODIFIER_CHOICES = {{
    {"⌥ Option", Modifiers{.alt = true}},
    {"⌃⌥ Control-Option", Modifiers{.ctrl = true, .alt = true}},
    {"⌃⌥⌘ Hyper", Modifiers{.cmd = true, .ctrl = true, .alt = true}},
}};

const Shortcuts* running_shortcuts(const Ui& ui) {
  return ui.snapshot && ui.snapshot->shortcuts ? &*ui.snapshot->shortcuts : nullptr;
}

std::string ModifierChoice::shown() const {
  namespace names = platform::key_names;
  if (names::style() == names::Style::Symbols) return std::string(label);
  std::string out = names::modifiers(modifiers.ctrl, modifiers.alt, modifiers.shift, modifiers.cmd);
  // Beyond the symbols the label names the keys ("Option", "Control-Option"), which the words
  // already do; a name of the chord's own stays.
  const std::string_view word = label.substr(label.rfind(' ') + 1);
  if (word == "Hyper") out += fmt::format(" {}", word);
  return out;
}

std::optional<std::size_t> modifier_index(const Modifiers& modifiers) {
  for (std::size_t i = 0; i < MODIFIER_CHOICES.size(); ++i)
    if (MODIFIER_CHOICES[i].modifiers == modifiers) return i;
  return std::nullopt;
}

std::optional<std::string> base_running_note(const Shortcuts& r, const Shortcuts& c) {
  if (r.defaults == c.defaults) {
    if (!r.defaults || r.modifier == c.modifier) return std::nullopt;
    return fmt::format("Still runs {}", concat(r.modifier.keycaps()));
  }
  if (c.defaults) return std::string("Built-in shortcuts not running");
  return fmt::format("Still runs {}", concat(r.modifier.keycaps()));
}

std::optional<std::string> running_note(const Shortcuts& r, const Shortcuts& c, std::span<const WorkspaceId> named,
                                        const catalog::Action& action) {
  const auto running = action.chords(r, named);
  if (running == action.chords(c, named)) return std::nullopt;
  if (running.empty()) return std::string("Not running yet");
  return fmt::format("Still runs {}", concat(running.front().keycaps()));
}

std::optional<std::string> range_running_note(const Shortcuts& r, const Shortcuts& c, bool move,
                                              std::span<const WorkspaceId> list,
                                              const std::vector<WorkspaceRow>& running_rows, const WorkspaceRow& row) {
  if (!c.defaults) return std::nullopt;
  bool all_agree = true;
  bool any_running = false;
  for (const WorkspaceId& ws : list) {
    const Chord d = workspaces::default_chord(c, move, ws);
    const auto configured = workspaces::active_chords(c, move, ws);
    if (configured.size() != 1 || configured[0] != d) continue;
    const auto running = workspaces::active_chords(r, move, ws);
    if (!running.empty()) any_running = true;
    if (running.size() != 1 || running[0] != d) all_agree = false;
  }
  if (all_agree) return std::nullopt;
  if (!any_running) return std::string("Not running yet");
  for (const WorkspaceRow& rr : running_rows)
    if (rr.key == row.key && rr.title == row.title && rr.content == WorkspaceRow::Caps)
      return fmt::format("Still runs {}", concat(rr.caps));
  return std::string("Still runs previous shortcuts");
}

std::optional<std::string> workspace_running_note(const Shortcuts& r, const Shortcuts& c,
                                                  std::span<const WorkspaceId> named,
                                                  const std::vector<WorkspaceRow>& running_rows,
                                                  const WorkspaceRow& row) {
  const std::string_view key = row.key;
  const bool move = key.starts_with("move");
  const std::string_view verb = move ? "move" : "switch";
  if (key == verb) {
    std::vector<WorkspaceId> numbered;
    for (std::uint8_t n = 1; n <= 10; ++n) numbered.push_back(*WorkspaceId::make(n));
    return range_running_note(r, c, move, numbered, running_rows, row);
  }
  if (key == fmt::format("{}-named", verb)) {
    if (!named.empty()) return range_running_note(r, c, move, named, running_rows, row);
    if (!r.defaults && c.defaults) return std::string("Not running yet");
    if ((r.defaults && !c.defaults) || (r.defaults && c.defaults && r.modifier != c.modifier))
    {
      auto caps = with_shift(r.modifier, move).keycaps();
      caps.emplace_back("A…Z");
      return fmt::format("Still runs {}", concat(caps));
    }
    return std::nullopt;
  }
  if (key.starts_with(verb) && key.size() > verb.size() + 1 && key[verb.size()] == '-') {
    const auto ws = WorkspaceId::parse(key.substr(verb.size() + 1));
    if (!ws) return std::nullopt;
    const auto running = workspaces::active_chords(r, move, *ws);
    if (running == workspaces::active_chords(c, move, *ws)) return std::nullopt;
    if (running.empty()) return std::string("Not running yet");
    return fmt::format("Still runs {}", concat(running.front().keycaps()));
  }
  return std::nullopt;
}

std::vector<WorkspaceRow> running_only(const Shortcuts& r, const Shortcuts& c, std::span<const WorkspaceId> named) {
  if (c.defaults) return {};
  std::vector<WorkspaceRow> out;
  for (bool move : {false, true}) {
    const workspaces::Filter only_running = [&](WorkspaceId ws) {
      return workspaces::active_chords(c, move, ws).empty() && !workspaces::active_chords(r, move, ws).empty();
    };
    for (auto& row : workspaces::numbered_rows(r, move, &only_running)) out.push_back(std::move(row));
  }
  for (bool move : {false, true}) {
    const workspaces::Filter only_running = [&](WorkspaceId ws) {
      return workspaces::active_chords(c, move, ws).empty() && !workspaces::active_chords(r, move, ws).empty();
    };
    for (auto& row : workspaces::named_rows(r, named, move, &only_running)) out.push_back(std::move(row));
  }
  return out;
}

El keys_face(const Kit& kit, const std::vector<Chord>& chords, bool saved, float hairline) {
  El face = El().key("face");
  ly::gap(face, 4);
  ly::center_items(face);
  if (saved)
    face.push_child(veda::el::icon(veda_theme_sablecot::icons::CHECK_SMALL, 16).key("saved").color(kit.palette.success.fg));
  face.push_child(controls::keycaps::chords(kit, chords, hairline));
  return face;
}

El shortcut_button(Ui& ui, const Kit& kit, const Shortcuts& c, std::span<const WorkspaceId> named,
                   const catalog::Action& action, float hairline) {
  const bool listening = ui.recorder.listening_for(action.id);
  El content = El().key("content");
  std::string label;
  if (listening) {
    content.push_child(listening_face(ui, kit));
    const auto* message = ui.recorder.message();
    label = message && *message ? **message : std::string("Press shortcut");
  } else {
    const auto chords = action.chords(c, named);
    content.push_child(keys_face(kit, chords, ui.recorder.saved(action.id), hairline));
    label = fmt::format("Change shortcut, {}", chords.empty() ? std::string("Not set") : concat(chords.front().keycaps()));
  }
  El button = El().key(fmt::format("{}-shortcut", action.id));
  button.style.set_padding_all(flexgrid::Dim::length(2));
  button.push_child(std::move(content));
  const std::string id(action.id);
  button = std::move(button)
               .mr(-2)
               .radius(9.5f)
               .a11y_role("button")
               .label(label)
               .focusable(true)
               .focus_ring(kit.palette.border_focus, 2, 0)
               .on_press<Ui>([id](Ui& u) { recorder::begin(u, id); })
               .on_physical_input<Ui>([](Ui& u, const veda::input::PhysicalInput& in, veda::el::Tx&) {
                 return recorder::on_input(u, in);
               });
  if (listening) {
    zevo_zovi::Color glow = kit.palette.border_focus;
    glow.a *= 0.45f;
    return std::move(button).box_shadow(veda::el::visuals::Shadow{0, 0, 6, 1, glow, false});
  }
  return Kit::interactive_with(std::move(button), kit.palette.overlay_hover, kit.palette.overlay_pressed);
}

namespace {

// The document's shortcuts are read once per build and handed down.
std::vector<El> modifier_rows_of(Ui& ui, const Kit& kit, const Shortcuts& c) {
  const Shortcuts* r = running_shortcuts(ui);
  const auto note = r ? base_running_note(*r, c) : std::nullopt;
  std::vector<El> rows;
  if (r) {
    rows.push_back(leading(kit, "not-applied", "Previous shortcuts still run",
                           std::string("These rows show config.toml, which wasn't applied"), empty_trailing()));
  }
  if (c.defaults) {
    std::vector<std::string> shown;
    for (const auto& choice : MODIFIER_CHOICES) shown.push_back(choice.shown());
    std::vector<std::string_view> labels(shown.begin(), shown.end());
    El picker = veda_kit::controls::segmented::SegmentedControl::make(labels)
                    .label("Base modifier")
                    .width(veda_kit::controls::segmented::SegmentWidth::equal_columns())
                    .selected(modifier_index(c.modifier))
                    .on_pick<Ui>([](Ui& u, std::size_t i, veda::el::Tx&) {
                      if (i < MODIFIER_CHOICES.size()) set_modifier(u, MODIFIER_CHOICES[i].modifiers);
                    })
                    .build(kit)
                    .key("picker");
    rows.push_back(leading(kit, "base-modifier", "Base modifier",
                           note ? fmt::format("Moves add {} · {}", shift_cap(), *note)
                                : fmt::format("Moves add {}", shift_cap()),
                           std::move(picker)));
  } else {
    rows.push_back(leading(kit, "defaults-off", "Built-in shortcuts are off",
                           note ? fmt::format("defaults = false in config.toml · {}", *note)
                                : std::string("defaults = false in config.toml: only your bindings run"),
                           empty_trailing()));
  }
  if (shortcuts_table_has_entries(ui.doc)) {
    rows.push_back(leading(kit, "reset", "Custom shortcuts", std::nullopt,
                           controls::button_enabled(kit, "reset-button", "Reset to defaults", true, true,
                                                    [](Ui& u, veda::el::Tx&) { reset(u); })));
  }
  return rows;
}

std::vector<El> family_rows_of(Ui& ui, const Kit& kit, const Shortcuts& c, std::span<const WorkspaceId> named,
                               float hairline) {
  const Shortcuts* r = running_shortcuts(ui);
  const auto configured_rows = workspaces::rows(c, named);
  const auto running_rows = r ? workspaces::rows(*r, named) : std::vector<WorkspaceRow>{};
  std::vector<El> out;
  for (const WorkspaceRow& row : configured_rows) {
    auto note = r ? workspace_running_note(*r, c, named, running_rows, row) : std::nullopt;
    El trailing = row.content == WorkspaceRow::Chords ? keys_face(kit, row.chords, false, hairline)
                                                      : controls::keycaps::tray(kit, "tray", row.caps, hairline);
    out.push_back(leading(kit, fmt::format("{}-row", row.key), row.title, std::move(note), std::move(trailing)));
  }
  if (r && !c.defaults) {
    for (const WorkspaceRow& row : running_only(*r, c, named)) {
      out.push_back(leading(kit, fmt::format("{}-row", row.key), row.title,
                            fmt::format("Still runs {}", workspaces::workspace_row_caps(row)),
                            keys_face(kit, {}, false, hairline)));
    }
  }
  return out;
}

}  // namespace

std::vector<El> modifier_rows(Ui& ui, const Kit& kit) { return modifier_rows_of(ui, kit, ui.doc.shortcuts()); }

std::vector<El> family_rows(Ui& ui, const Kit& kit, std::span<const WorkspaceId> named, float hairline) {
  return family_rows_of(ui, kit, ui.doc.shortcuts(), named, hairline);
}

std::vector<El> action_rows(std::span<const catalog::Action> group, Ui& ui, const Kit& kit, const Shortcuts& c,
                            std::span<const WorkspaceId> named, float hairline) {
  const Shortcuts* r = running_shortcuts(ui);
  std::vector<El> out;
  for (const catalog::Action& action : group) {
    auto note = r ? running_note(*r, c, named, action) : std::nullopt;
    out.push_back(leading(kit, fmt::format("{}-row", action.id), action.label, std::move(note),
                          shortcut_button(ui, kit, c, named, action, hairline)));
  }
  return out;
}

El swipe_row(Ui& ui, const Kit& kit, float hairline) {
  const int fingers = table_bool(ui.doc, "labs", "four_finger_swipe") == true ? 4 : 3;
  if (table_bool(ui.doc, "labs", "swipe_switch") == true) {
    const bool on = table_bool(ui.doc, "settings", "trackpad_swipe") != false;
    std::string description = on ? fmt::format("{}-finger swipe left or right", fingers)
                                 : fmt::format("Off: {}-finger swipes are left to {}", fingers,
                                               controls::desktop_label("macOS", "the desktop"));
    return controls::toggle_row(kit, "swipe-row", "Swipe to switch workspace",
                                Description{std::move(description), kit.palette.text_muted}, on,
                                [on](Ui& u, veda::el::Tx&) {
                                  u.edit([on](rules::Doc& d) {
                                    d.set_table_key("settings", "trackpad_swipe",
                                                    on ? std::optional(tomledit::Item(tomledit::Value(false)))
                                                       : std::nullopt);
                                  });
                                });
  }
  return leading(kit, "swipe-row", "Switch adjacent workspace", std::nullopt,
                 controls::keycaps::tray(kit, "tray", {fmt::format("{}-finger swipe", fingers)}, hairline));
}

El pane(Ui& ui, const Kit& kit, float hairline) {
  const Shortcuts c = ui.doc.shortcuts();
  const auto named = recorder::running_named_workspaces(ui);

  std::vector<El> workspace_rows = family_rows_of(ui, kit, c, named, hairline);
  for (El& e : action_rows(catalog::WORKSPACE_ACTIONS, ui, kit, c, named, hairline))
    workspace_rows.push_back(std::move(e));
  if (c.workspace_steps) {
    for (El& e : action_rows(catalog::STEP_ACTIONS, ui, kit, c, named, hairline))
      workspace_rows.push_back(std::move(e));
  }
  workspace_rows.push_back(swipe_row(ui, kit, hairline));

  std::vector<El> sections;
  sections.push_back(controls::section(kit, "modifier", "Modifier", modifier_rows_of(ui, kit, c), hairline));
  sections.push_back(controls::section(kit, "workspaces", "Workspaces", std::move(workspace_rows), hairline));
  sections.push_back(controls::section(kit, "windows-layout", "Windows & layout",
                                       action_rows(catalog::WINDOW_ACTIONS, ui, kit, c, named, hairline), hairline));
  return view::scroll_body("shortcuts-body", controls::page("sections", std::move(sections)));
}

void set_modifier(Ui& ui, const Modifiers& modifiers) {
  recorder::stop(ui);
  ui.edit([&](rules::Doc& d) { d.set_shortcut_modifier(modifiers); });
  tell_engine(ui);
}

void reset(Ui& ui) {
  recorder::stop(ui);
  ui.edit([](rules::Doc& d) { d.reset_shortcuts(); });
  tell_engine(ui);
}

void fixture_custom(Ui& ui) {
  ui.edit([](rules::Doc& d) { d.set_shortcut_modifier(Modifiers{.ctrl = true, .alt = true}); });
  const auto named = recorder::enabled_named_workspaces(ui);
  const Modifiers base = ui.doc.shortcuts().modifier;
  const auto back = catalog::find("back-and-forth");
  const auto move = catalog::find("move-workspace");
  ui.edit([&](rules::Doc& d) {
    d.set_shortcut(back->command, back->default_chord(base, named), *sc::parse_chord("cmd+alt+p"));
    d.set_shortcut(move->command, move->default_chord(base, named), std::nullopt);
  });
  ui.recorder.capture = recorder::Saved{"back-and-forth"};
}

void fixture_recording(Ui& ui, std::optional<std::string> message) {
  ui.recorder.capture = recorder::Listening{std::move(message)};
  ui.recorder.recording = "back-and-forth";
  ui.recorder.held = Modifiers{.ctrl = true, .alt = true};
}

}  // namespace velloran_agent::panes::shortcuts
