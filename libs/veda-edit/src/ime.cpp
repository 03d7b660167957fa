#include "text_util.hpp"

#include <dudo_veru/ime.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru {

namespace ime {

namespace {

bool clauses_fit(const std::vector<Clause>& cs, std::string_view t) {
  return std::all_of(cs.begin(), cs.end(), [&](const Clause& c) {
    const auto [s, e] = c.range;
    return s < e && e <= t.size() && util::on_boundary(t, s) && util::on_boundary(t, e);
  });
}

void drop(std::optional<Composition>& c) {
  if (c) c->text.clear();
  c.reset();
}

}  // namespace

Effects step(std::optional<Composition>& model, Action action, const Ime* event) {
  std::optional<Composition> old = std::move(model);
  model.reset();
  Effects out;
  if (action == Action::Cancel) {
    drop(old);
    return out;
  }
  if (action == Action::Finish) {
    if (old) out.push_back(Effect{Effect::Commit{std::move(old->text)}});
    drop(old);
    return out;
  }
  if (event == nullptr) {
    model = std::move(old);
    return out;
  }
  if (const auto* p = std::get_if<Ime::Preedit>(&event->v)) {
    drop(old);
    if (p->text.empty()) return out;
    Composition c;
    c.text = p->text;
    c.cursor = p->cursor;
    if (clauses_fit(p->clauses, p->text.view())) c.clauses = p->clauses;
    model = std::move(c);
    return out;
  }
  if (const auto* c = std::get_if<Ime::Commit>(&event->v)) {
    drop(old);
    out.push_back(Effect{Effect::Commit{c->text}});
    return out;
  }
  if (const auto* s = std::get_if<Ime::Select>(&event->v)) {
    if (!old) {
      out.push_back(Effect{Effect::Select{s->range.first, s->range.second}});
      return out;
    }
  }
  model = std::move(old);
  return out;
}

}  // namespace ime

EditOutcome TextEdit::ime(ime::Ime event) {
  if (secure) {
    cancel_composition();
    return {};
  }
  sync_invariants();
  ime::Effects effects = ime::step(composition, ime::Action::Apply, &event);
  for (auto& e : effects) {
    if (auto* s = std::get_if<ime::Effect::Select>(&e.v)) {
      break_history_group();
      set_selection(s->start, s->end);
    } else if (auto* c = std::get_if<ime::Effect::Commit>(&e.v)) {
      commit_composed(c->text.view());
      c->text.clear();
    }
  }
  return {};
}

void TextEdit::commit_composed(std::string_view t) {
  Wiped clean = sanitize(secure, line_mode, t);
  if (clean.empty()) return;
  const auto [s, e] = range();
  const std::string_view v = clean.view();
  const bool brk = v.find_first_of("\r\n") != std::string_view::npos;
  replace(s, e, v, brk ? history::EditKind::TypeBreak : history::EditKind::Type);
}

bool TextEdit::finish_composition() {
  if (secure) {
    cancel_composition();
    return false;
  }
  ime::Effects effects = ime::step(composition, ime::Action::Finish, nullptr);
  bool committed = false;
  for (auto& e : effects) {
    if (auto* c = std::get_if<ime::Effect::Commit>(&e.v)) {
      commit_composed(c->text.view());
      c->text.clear();
      committed = true;
    }
  }
  return committed;
}

std::vector<ime::Clause> TextEdit::preedit_clauses() const {
  if (!composition) return {};
  if (!composition->clauses.empty()) return composition->clauses;
  const std::size_t len = composition->text.size();
  std::vector<ime::Clause> out;
  if (const auto& c = composition->cursor; c && c->first < c->second && c->second <= len) {
    if (c->first > 0) out.push_back({{0, c->first}, false});
    out.push_back({{c->first, c->second}, true});
    if (c->second < len) out.push_back({{c->second, len}, false});
    return out;
  }
  out.push_back({{0, len}, false});
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> TextEdit::preedit_target() const {
  if (!composition) return std::nullopt;
  const std::size_t len = composition->text.size();
  for (const auto& c : composition->clauses)
    if (c.target && c.range.second <= len) return c.range;
  if (const auto& c = composition->cursor; c && c->first < c->second && c->second <= len) return *c;
  return std::nullopt;
}

std::optional<TextEdit::ImeText> TextEdit::ime_text() const {
  if (secure || composition) return std::nullopt;
  const auto [lo, hi] = range();
  std::size_t start = std::max(text.line_start(lo), lo >= 1024 ? lo - 1024 : std::size_t{0});
  while (start < text.size() && util::is_cont(text.at(start))) ++start;
  std::size_t end = std::min({text.line_end(hi), hi + 1024, text.size()});
  end = text.floor_char(end);
  ImeText out;
  out.text = text.slice(start, end - start);
  out.start = start;
  out.selection_start = lo - start;
  out.selection_end = hi - start;
  return out;
}

}  // namespace dudo_veru
