#include "text_util.hpp"

#include <dudo_veru/html/parse.hpp>
#include <dudo_veru/keys.hpp>
#include <dudo_veru/replace.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <algorithm>

namespace dudo_veru {

namespace keys {

std::optional<char32_t> KeyEvent::edit_command(Bindings bindings) const {
  if (bindings == Bindings::Linux) {
    if (mods.alt || mods.cmd || mods.logo) return std::nullopt;
    if (std::holds_alternative<Key::Insert>(key.v)) {
      if (mods.ctrl && !mods.shift) return U'c';
      if (mods.shift && !mods.ctrl) return U'v';
      return std::nullopt;
    }
    if (std::holds_alternative<Key::Delete>(key.v)) return mods.shift && !mods.ctrl ? std::optional(U'x') : std::nullopt;
    const auto* t = std::get_if<Key::Text>(&key.v);
    if (t == nullptr || !mods.ctrl || t->text.view().size() != 1) return std::nullopt;
    char c = t->text.view()[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z' || (mods.shift && c != 'z')) return std::nullopt;
    return static_cast<char32_t>(c);
  }
  const auto* c = std::get_if<Key::Command>(&key.v);
  if (c == nullptr || mods.alt || mods.ctrl) return std::nullopt;
  if (mods.shift && c->character != U'z') return std::nullopt;
  return c->character;
}

std::optional<KeyEvent> KeyEvent::linux_as_macos() const {
  const Mods& m = mods;
  const auto as = [&](Key k, bool cmd, bool alt) {
    KeyEvent e;
    e.key = std::move(k);
    e.mods = Mods{.shift = m.shift, .cmd = cmd, .alt = alt};
    return std::optional<KeyEvent>(std::move(e));
  };
  if (std::holds_alternative<Key::ModifierKey>(key.v)) return *this;
  // Super chords belong to the desktop, and Command keys come only from Super.
  if (m.cmd || m.logo || std::holds_alternative<Key::Command>(key.v)) return std::nullopt;
  if (const auto c = edit_command(Bindings::Linux)) {
    // Shift+Insert and Shift+Delete are commands of their own; only redo keeps Shift.
    auto e = as(Key{Key::Command{*c}}, true, false);
    e->mods.shift = m.shift && *c == U'z';
    return e;
  }
  switch (key.tag()) {
    case 0:  // Text: typed, or a Ctrl chord that is no command
      if (m.ctrl) return std::nullopt;
      return *this;
    case 2:  // Backspace
    case 3:  // Delete
      if (m.alt) return std::nullopt;
      return as(key, false, m.ctrl);
    case 4:  // Left
    case 5:  // Right
      if (m.alt) return std::nullopt;
      return as(key, false, m.ctrl);
    case 6:  // Up
    case 7:  // Down
      if (m.alt) return std::nullopt;
      return as(key, false, false);
    case 8:  // Home
    case 9:  // End
      if (m.alt) return std::nullopt;
      if (m.ctrl) return as(key, false, false);
      return key.tag() == 8 ? as(Key{Key::Left{}}, true, false) : as(Key{Key::Right{}}, true, false);
    case 12:  // Insert: its chords are commands, Shift+Insert a paste of the caller's
      return std::nullopt;
    default:
      return *this;
  }
}

std::optional<char> KeyEvent::control_binding() const {
  const auto* t = std::get_if<Key::Text>(&key.v);
  if (t == nullptr || !mods.ctrl || mods.cmd || mods.alt) return std::nullopt;
  const std::string_view s = t->text.view();
  if (s.size() != 1) return std::nullopt;
  char c = s[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::string_view("abdefhknp").find(c) == std::string_view::npos) return std::nullopt;
  return c;
}

}  // namespace keys

namespace {

using keys::Key;
using keys::KeyEvent;
using Kind = history::EditKind;

bool admitted(const TextEdit& e, std::string_view s) {
  const bool no_breaks = (e.line_mode == LineMode::Single && !e.secure) || (e.secure && e.line_mode != LineMode::Multi);
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    i += util::decode(s, i, cp);
    if (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F)) return true;
    if ((cp == '\t' || cp == '\n' || cp == '\r') && !no_breaks) return true;
  }
  return false;
}

KeyEvent rewritten(Key key, const keys::Mods& from, bool cmd) {
  KeyEvent e;
  e.key = std::move(key);
  e.mods.shift = from.shift;
  e.mods.cmd = cmd;
  return e;
}

rivi_rodu::block::Block block_at(const TextEdit& e, std::size_t para) {
  return para < e.blocks.size() ? e.blocks[para] : rivi_rodu::block::Block{};
}

bool concealed_multi(const TextEdit& e) { return e.secure && !e.revealed && e.line_mode == LineMode::Multi; }

// One character back from p, or forward over one, read from p's own paragraph.
std::size_t backspace_from(const TextStore& s, std::size_t p) {
  if (p == 0) return 0;
  const std::size_t ls = s.line_start(p);
  if (ls == p) return (p >= 2 && s.at(p - 2) == '\r') ? p - 2 : p - 1;
  const Wiped para = s.slice(ls, s.line_end(p) - ls);
  return ls + replace::prev_backspace(para.view(), p - ls);
}

std::size_t delete_to(const TextStore& s, std::size_t p) {
  if (p >= s.size()) return s.size();
  const char c = s.at(p);
  if (c == '\n') return p + 1;
  if (c == '\r' && p + 1 < s.size() && s.at(p + 1) == '\n') return p + 2;
  const std::size_t ls = s.line_start(p);
  const Wiped para = s.slice(ls, s.line_end(p) - ls);
  return ls + replace::next_char(para.view(), p - ls);
}

void delete_range(TextEdit& e, std::size_t s, std::size_t end, Kind kind) {
  if (s < end) e.replace(s, end, "", kind);
}

}  // namespace

std::optional<model::Mark> TextEdit::format_chord(const keys::KeyEvent& ev) const {
  const auto c = ev.edit_command();
  if (!c || ev.mods.shift || !rich || secure) return std::nullopt;
  model::Mark m;
  if (*c == U'b') m.v = model::Mark::Bold{};
  else if (*c == U'i') m.v = model::Mark::Italic{};
  else if (*c == U'u') m.v = model::Mark::Underline{};
  else return std::nullopt;
  if (allowed_marks && ((*allowed_marks >> m.tag()) & 1) == 0) return std::nullopt;
  return m;
}

EditOutcome TextEdit::key_in(const keys::KeyEvent& ev, const rivi_rodu::paragraphs::TextFlow* flow,
                             keys::Bindings bindings) {
  if (bindings == keys::Bindings::Linux) {
    const auto mac = ev.linux_as_macos();
    if (!mac) {
      goal_x.reset();
      return {};
    }
    // Copy and cut of nothing leave the clipboard as it was, as GTK and Qt fields do.
    if (const auto c = mac->edit_command(); c && (*c == U'c' || *c == U'x')) {
      sync_invariants();
      if (range().first == range().second) {
        goal_x.reset();
        return {};
      }
    }
    return key_in(*mac, flow);
  }
  // 1.
  if (std::holds_alternative<Key::ModifierKey>(ev.key.v)) return {};
  // 2.
  const std::optional<float> goal = goal_x;
  goal_x.reset();
  sync_invariants();
  // 3. A concealed multi-line secret pins the caret.
  if (concealed_multi(*this)) {
    if (anchor == caret) anchor = caret = text.size();
    else {
      anchor = 0;
      caret = text.size();
    }
    const auto t = ev.key.tag();
    if (t >= 4 && t <= 9) {
      if (ev.mods.shift) {
        anchor = 0;
        caret = text.size();
      } else {
        anchor = caret = text.size();
      }
      return {};
    }
  }
  // 4. Control bindings.
  if (const auto b = ev.control_binding()) {
    goal_x = goal;
    switch (*b) {
      case 'a': return key_in(rewritten(Key{Key::Left{}}, ev.mods, true), flow);
      case 'b': return key_in(rewritten(Key{Key::Left{}}, ev.mods, false), flow);
      case 'd': return key_in(rewritten(Key{Key::Delete{}}, ev.mods, false), flow);
      case 'e': return key_in(rewritten(Key{Key::Right{}}, ev.mods, true), flow);
      case 'f': return key_in(rewritten(Key{Key::Right{}}, ev.mods, false), flow);
      case 'h': return key_in(rewritten(Key{Key::Backspace{}}, ev.mods, false), flow);
      case 'n': return key_in(rewritten(Key{Key::Down{}}, ev.mods, false), flow);
      case 'p': return key_in(rewritten(Key{Key::Up{}}, ev.mods, false), flow);
      default: {
        // 7. Kill to the end of the line.
        goal_x.reset();
        if (history && history->run != history::RunState::Closed) own_history().run = history::RunState::Closed;
        if (mask_replaces_all()) {
          insert("");
          return {};
        }
        const auto [s, e] = range();
        if (s < e) {
          replace(s, e, "", Kind::DeleteRun);
          return {};
        }
        if (caret >= text.size()) return {};
        std::size_t end = line_edge(flow, true);
        if (end <= caret) end = replace::next_char(text.view(), caret);
        delete_range(*this, caret, end, Kind::DeleteRun);
        return {};
      }
    }
  }
  // 5.
  if (std::holds_alternative<Key::Text>(ev.key.v) && (ev.mods.ctrl || ev.mods.cmd)) return {};
  // 6. Keys that do not edit end the typing run.
  if (ev.key.tag() >= 4 && history && history->run != history::RunState::Closed)
    own_history().run = history::RunState::Closed;
  return key_step(ev, flow, goal);
}

EditOutcome TextEdit::key_step(const keys::KeyEvent& ev, const rivi_rodu::paragraphs::TextFlow* flow,
                               std::optional<float> goal) {
  const keys::Mods& m = ev.mods;
  EditOutcome out;
  // Typing reads only around the selection, never the whole text.
  if (ev.key.tag() == 0) {
    const std::string_view typed = std::get<Key::Text>(ev.key.v).text.view();
    if (!admitted(*this, typed)) return out;
    Wiped clean = sanitize(secure, line_mode, typed);
    if (clean.empty()) return out;
    const bool brk = clean.view().find_first_of("\r\n") != std::string_view::npos;
    const auto [s, e] = range();
    replace(s, e, clean.view(), brk ? Kind::TypeBreak : Kind::Type);
    return out;
  }
  // Deleting reads only the caret's paragraph; other keys read the whole text.
  const std::string_view t = ev.key.tag() == 2 || ev.key.tag() == 3 ? std::string_view() : text.view();
  switch (ev.key.tag()) {
    case 1: {  // Enter
      if (composition) return out;
      if (line_mode == LineMode::Single || (line_mode == LineMode::Auto && secure)) {
        out.submit = true;
        return out;
      }
      if (secure) {
        if (m.cmd || m.ctrl) {
          out.submit = true;
          return out;
        }
        const auto [s, e] = range();
        replace(s, e, "\n", Kind::TypeBreak);
        return out;
      }
      const auto [s, e] = range();
      const std::size_t para = paragraph_at(s);
      const rivi_rodu::block::Block b = block_at(*this, para);
      if (m.shift) {
        insert_newline(b.kind, b.level, rich);
        return out;
      }
      if (m.alt) {
        insert_newline(b.kind, b.level, false);
        return out;
      }
      const auto [ls, le] = line_range(para);
      const bool empty_line = ls == le;
      switch (b.kind) {
        case 0:
          out.submit = true;
          return out;
        case 1:
        case 2:
        case 3:
          if (s < e || !empty_line) insert_newline(b.kind, b.level, false);
          else set_block(0, 0);
          return out;
        default:
          if (s < e || !empty_line || block_at(*this, para + 1).kind == 4) insert_newline(b.kind, b.level, false);
          else set_block(0, 0);
          return out;
      }
    }
    case 2: {  // Backspace
      const auto [s, e] = range();
      if (s < e) {
        replace(s, e, "", Kind::Delete);
        return out;
      }
      if (mask_replaces_all()) {
        replace(0, text.size(), "", Kind::Delete);
        return out;
      }
      if (!m.alt && !m.cmd) {
        const std::size_t para = paragraph_at(caret);
        const bool at_start = caret == text.line_start(caret);
        const bool soft = std::binary_search(soft_breaks.begin(), soft_breaks.end(), static_cast<std::uint32_t>(para));
        const rivi_rodu::block::Block b = block_at(*this, para);
        if (at_start && !soft && b.kind != 0) {
          if (b.kind == 1 || b.kind == 2) {
            if (b.level == 0) set_block(0, 0);
            else set_block(b.kind, static_cast<std::uint8_t>(std::min(b.level - 1, 3)));
            return out;
          }
          const bool empty_line = text.line_end(caret) == caret;
          if (caret == 0 || empty_line) set_block(0, 0);
          else delete_range(*this, backspace_from(text, caret), caret, Kind::Delete);
          return out;
        }
      }
      if (caret == 0) return out;
      if (m.cmd) {
        const std::size_t from = is_concealed() ? 0 : text.line_start(caret);
        delete_range(*this, from, caret, Kind::DeleteRun);
      } else if (m.alt) {
        delete_range(*this, prev_word(caret), caret, Kind::DeleteRun);
      } else {
        delete_range(*this, backspace_from(text, caret), caret, Kind::Delete);
      }
      return out;
    }
    case 3: {  // Delete
      const auto [s, e] = range();
      if (s < e) {
        replace(s, e, "", Kind::Delete);
        return out;
      }
      if (mask_replaces_all()) {
        replace(0, text.size(), "", Kind::Delete);
        return out;
      }
      if (caret >= text.size()) return out;
      if (m.alt) delete_range(*this, caret, next_word(caret), Kind::DeleteRun);
      else delete_range(*this, caret, delete_to(text, caret), Kind::Delete);
      return out;
    }
    case 4:
    case 5: {  // Left, Right
      const bool right = ev.key.tag() == 5;
      const bool bare = !m.shift && !m.cmd && !m.alt && !m.ctrl && !m.logo;
      if (right && bare && at_end_of_trailing_block()) {
        leave_trailing_block();
        return out;
      }
      std::size_t target = caret;
      bool aff = false;
      if (m.cmd) {
        target = line_edge(flow, right);
      } else {
        const auto [p, status] = visual_step(flow, right, m.alt);
        if (status != 2) {
          target = p;
          aff = status == 1;
        } else if (m.alt) {
          target = right ? next_word(caret) : prev_word(caret);
        } else {
          target = right ? replace::next_char(t, caret) : replace::prev_char(t, caret);
        }
      }
      move_h(target, aff, m.shift, right, flow);
      return out;
    }
    case 6:
    case 7: {  // Up, Down
      const bool down = ev.key.tag() == 7;
      const bool bare = !m.shift && !m.cmd && !m.alt && !m.ctrl && !m.logo;
      if (down && bare && at_end_of_trailing_block()) {
        leave_trailing_block();
        return out;
      }
      const auto go = [&](std::size_t p) {
        if (m.shift) {
          caret = p;
          snap_to_pills();
          typing.reset();
        } else {
          set_caret(p);
        }
      };
      if (m.cmd || is_concealed() || flow == nullptr) {
        go(down ? t.size() : 0);
        goal_x.reset();
        return out;
      }
      const auto moved = flow->move_line(display_index(caret), down, goal.has_value(), goal.value_or(0));
      std::optional<float> keep;
      if (!moved) {
        go(t.size());
      } else {
        const std::size_t p = std::min(model_index(moved->first), t.size());
        if (p == caret) go(down ? t.size() : 0);
        else go(p);
        keep = moved->second;
      }
      goal_x = keep;
      return out;
    }
    case 8:  // Home
      set(0, m.shift);
      return out;
    case 9:  // End
      set(t.size(), m.shift);
      return out;
    case 16:  // Escape
      out.escape = !composition.has_value();
      return out;
    case 17: {  // Tab
      if (m.cmd || m.alt || m.ctrl || secure || line_mode == LineMode::Single) return out;
      const std::size_t first = selected_line_range().first;
      if (block_at(*this, first).kind == 4) {
        if (m.shift) outdent_list();
        else {
          const auto [s, e] = range();
          replace(s, e, "\t", Kind::Type);
        }
        return out;
      }
      if (m.shift) outdent_list();
      else indent_list();
      return out;
    }
    case 18: {  // Command
      const auto c = ev.edit_command();
      if (!c) return out;
      switch (*c) {
        case U'a':
          anchor = 0;
          caret = t.size();
          typing.reset();
          return out;
        case U'b':
        case U'i':
        case U'u':
          if (auto k = format_chord(ev)) toggle_mark(std::move(*k));
          return out;
        case U'c':
          if (!secure) out.copy = Wiped(selected());
          return out;
        case U'x':
          if (!secure) {
            out.copy = Wiped(selected());
            insert("");
          }
          return out;
        case U'z':
          if (m.shift) redo();
          else undo();
          return out;
        default:
          return out;
      }
    }
    default:
      return out;
  }
}

// ---- paste ------------------------------------------------------------------------------

void TextEdit::plain_paste(std::string_view t) {
  if (concealed_multi(*this)) {
    if (anchor == caret) anchor = caret = text.size();
    else {
      anchor = 0;
      caret = text.size();
    }
  }
  Wiped clean = sanitize(secure, line_mode, t);
  const auto [s, e] = range();
  replace(s, e, clean.view(), Kind::Insert);
}

EditOutcome TextEdit::paste(std::string_view t) {
  plain_paste(t);
  return {};
}

EditOutcome TextEdit::paste_html(std::string_view html, std::string_view plain) { return paste_rich(html, plain, false); }

EditOutcome TextEdit::paste_html_with_pills(std::string_view html, std::string_view plain) {
  return paste_rich(html, plain, true);
}

namespace {

bool only_white(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    i += util::decode(s, i, cp);
    if (!util::is_white(cp)) return false;
  }
  return true;
}

}  // namespace

EditOutcome TextEdit::paste_rich(std::string_view html, std::string_view plain, bool keep_pills) {
  // 1.-2.
  if (secure || only_white(html)) {
    plain_paste(plain);
    return {};
  }
  // 3.-4. The fragment, cut to what this model allows.
  TextEdit frag = html::parse::parse_html(html);
  frag.rich = true;
  if (!keep_pills) std::erase_if(frag.marks, util::is_pill);
  frag.allowed_marks = allowed_marks;
  frag.allowed_blocks = allowed_blocks;
  frag.sync_invariants();
  // 5. Worth pasting richly?
  const bool worth = !frag.marks.empty() ||
                     std::any_of(frag.blocks.begin(), frag.blocks.end(), [](const rivi_rodu::block::Block& b) { return b.kind != 0; });
  std::string_view fallback = plain;
  if (!plain.empty()) {
    if (!worth || frag.text.empty()) {
      plain_paste(plain);
      return {};
    }
  } else {
    fallback = frag.text.view();
  }
  // 6.
  if (!rich) {
    plain_paste(fallback);
    return {};
  }
  // 7. Code keeps no formatting.
  sync_invariants();
  const auto [s0, e0] = range();
  if (line_mode != LineMode::Single) {
    const std::size_t line = util::paragraph_of(text.view(), s0);
    if (block_at(*this, line).kind == 4) {
      plain_paste(fallback);
      return {};
    }
  }
  // 8. One step of its own.
  break_history_group();
  std::optional<history::Snapshot> snap;
  if (group.idle()) snap = snapshot_now();
  const std::size_t s = s0;
  if (line_mode == LineMode::Single) {
    // 4. Flattened into one line, with an offset map for the marks.
    const std::string_view ft = frag.text.view();
    Wiped flat;
    std::vector<std::size_t> map(ft.size() + 1, 0);
    for (std::size_t i = 0; i < ft.size();) {
      char32_t cp = 0;
      const std::size_t n = util::decode(ft, i, cp);
      for (std::size_t k = 0; k < n; ++k) map[i + k] = flat.size();
      if (cp == '\n') {
        if (!flat.empty() && flat.view().back() != ' ') flat.push_back(' ');
      } else if (!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)) {
        flat.append(ft.substr(i, n));
      }
      i += n;
    }
    map[ft.size()] = flat.size();
    apply_text_and_attr_replace(s, e0, flat.view(), {}, std::nullopt, 0, false);
    for (const auto& r : frag.marks) {
      const std::size_t a = s + map[std::min(r.start, ft.size())], b = s + map[std::min(r.end, ft.size())];
      if (a < b) marks.push_back({r.mark, a, b});
    }
    typing.reset();
    normalize_marks();
    record_change(std::move(snap), Kind::Insert);
    return {};
  }
  // 3. Into a multi-line model.
  if (s < e0) apply_text_and_attr_replace(s, e0, "", {}, std::nullopt, 0, false);
  const std::size_t line = util::paragraph_of(text.view(), s);
  const auto [ls, le] = line_range(line);
  const bool line_empty = ls == le;
  const bool at_line_start = s == ls;
  const rivi_rodu::block::Block old = block_at(*this, line);
  apply_text_and_attr_replace(s, s, frag.text.view(), {}, std::nullopt, 0, false);
  const std::size_t n = frag.blocks.size();
  if (n == 1) {
    if (line_empty && old.kind == 0 && frag.blocks[0].kind != 0 && line < blocks.size()) blocks.set(line, frag.blocks[0]);
  } else if (n > 1) {
    if ((line_empty || at_line_start) && old.kind == 0 && line < blocks.size()) blocks.set(line, frag.blocks[0]);
    for (std::size_t k = 1; k < n && line + k < blocks.size(); ++k) blocks.set(line + k, frag.blocks[k]);
  }
  for (std::uint32_t k : frag.soft_breaks)
    if (line + k != 0) soft_breaks.push_back(static_cast<std::uint32_t>(line + k));
  for (const auto& r : frag.marks) marks.push_back({r.mark, r.start + s, r.end + s});
  typing.reset();
  sync_invariants();
  record_change(std::move(snap), Kind::Insert);
  return {};
}

}  // namespace dudo_veru
