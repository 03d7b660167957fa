#include "text_util.hpp"

#include <dudo_veru/history.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs/keying.hpp>

#include <base/panic.hpp>

#include <algorithm>

namespace dudo_veru {

namespace history {

namespace {
// Shorter texts are copied out of the model: a chunk is a page, most changes a few letters.
constexpr std::size_t SHARED_FROM = 4 * TextStore::LEAF;
}  // namespace

ChangeText::ChangeText(TextStore text) {
  if (text.size() >= SHARED_FROM) v_.emplace<TextStore>(std::move(text));
  else v_.emplace<Wiped>(text.slice(0, text.size()));
}

std::size_t ChangeText::size() const {
  if (const TextStore* s = store()) return s->size();
  return std::get<Wiped>(v_).size();
}

std::string_view ChangeText::view() const {
  if (const TextStore* s = store()) return s->view();
  return std::get<Wiped>(v_).view();
}

Wiped ChangeText::slice(std::size_t pos, std::size_t len) const {
  if (const TextStore* s = store()) return s->slice(pos, len);
  const std::string_view t = std::get<Wiped>(v_).view();
  pos = std::min(pos, t.size());
  return Wiped(t.substr(pos, len));
}

bool ChangeText::found_at(const TextStore& x, std::size_t pos) const {
  if (const TextStore* s = store()) return x.equal_at(pos, *s);
  return x.equal_at(pos, std::get<Wiped>(v_).view());
}

bool ChangeText::found_at(std::string_view x, std::size_t pos) const {
  if (pos > x.size() || size() > x.size() - pos) return false;
  if (const TextStore* s = store()) return s->equal_at(0, x.substr(pos, s->size()));
  return x.substr(pos, size()) == std::get<Wiped>(v_).view();
}

bool same_blocks(const BlockList& a, const BlockList& b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    if ((a[i].kind == 1 || a[i].kind == 2) && a[i].level != b[i].level) return false;
  }
  return true;
}

bool same_content(const Meta& a, const Meta& b) {
  return a.marks == b.marks && a.soft_breaks == b.soft_breaks && same_blocks(a.blocks, b.blocks);
}

bool operator==(const Meta& a, const Meta& b) { return a.anchor == b.anchor && a.caret == b.caret && same_content(a, b); }

std::size_t Change::size() const {
  return 48 * (before.marks.size() + after.marks.size()) + (removed ? removed->size() : 0) +
         (inserted ? inserted->size() : 0) + 2 * (before.blocks.size() + after.blocks.size()) +
         4 * (before.soft_breaks.size() + after.soft_breaks.size());
}

void Change::join(std::string_view w, std::size_t lo, Change n) {
  const std::size_t hi = lo + w.size();
  // Slices, not views: a view would keep a whole copy in texts other histories share.
  const Wiped er_text = removed->slice(0, removed->size()), ni_text = n.inserted->slice(0, n.inserted->size());
  const std::string_view er = er_text.view(), ni = ni_text.view();
  const std::size_t ei = inserted->size();
  Wiped r;
  r.reserve(w.size() + er.size());
  r.append(w.substr(0, at - lo));
  r.append(er);
  r.append(w.substr(std::min(at - lo + ei, w.size())));
  Wiped i;
  i.reserve(w.size() + ni.size());
  i.append(w.substr(0, n.at - lo));
  i.append(ni);
  i.append(w.substr(std::min(std::min(n.at + n.removed->size(), hi) - lo, w.size())));
  removed = shared(r.view());
  inserted = shared(i.view());
  at = lo;
  after = std::move(n.after);
  len_after = n.len_after;
}

Wiped Intermediate::window(std::size_t lo, std::size_t hi) const {
  Wiped out;
  out.reserve(hi - lo);
  // Piece one: text[0, start); two: removed; three: text[start + inserted, end).
  const std::size_t one = start, two = start + removed.size();
  const auto current = [&](std::size_t a, std::size_t n) {
    if (stored) out.append(stored->slice(a, n).view());
    else out.append(text.substr(a, n));
  };
  if (lo < one) current(lo, std::min(hi, one) - lo);
  if (hi > one && lo < two) {
    const std::size_t a = std::max(lo, one) - one, b = std::min(hi, two) - one;
    out.append(removed.substr(a, b - a));
  }
  if (hi > two) {
    const std::size_t a = std::max(lo, two) - two + start + inserted, b = hi - two + start + inserted;
    current(a, b - a);
  }
  return out;
}

namespace {

bool matches_side(std::string_view x, std::size_t len, std::size_t at, const SharedText& side) {
  const std::size_t n = side ? side->size() : 0;
  if (x.size() != len || at + n > x.size()) return false;
  if (!util::on_boundary(x, at) || !util::on_boundary(x, at + n)) return false;
  return n == 0 || side->found_at(x, at);
}

bool matches_side(const TextStore& x, std::size_t len, std::size_t at, const SharedText& side) {
  const std::size_t n = side ? side->size() : 0;
  if (x.size() != len || at + n > x.size()) return false;
  if (!x.on_boundary(at) || !x.on_boundary(at + n)) return false;
  return n == 0 || side->found_at(x, at);
}

}  // namespace

bool matches_after(const Change& k, std::string_view x) { return matches_side(x, k.len_after, k.at, k.inserted); }
bool matches_before(const Change& k, std::string_view x) { return matches_side(x, k.len_before, k.at, k.removed); }
bool matches_after(const Change& k, const TextStore& x) { return matches_side(x, k.len_after, k.at, k.inserted); }
bool matches_before(const Change& k, const TextStore& x) { return matches_side(x, k.len_before, k.at, k.removed); }

Change to_text(const Snapshot& s, const TextStore& t, Meta after) {
  const TextStore& old = s.text;
  std::size_t prefix = TextStore::common_start(old, t);
  while (prefix > 0 && (!old.on_boundary(prefix) || !t.on_boundary(prefix))) --prefix;
  std::size_t suffix = TextStore::common_end(old, t);
  suffix = std::min(suffix, std::min(old.size(), t.size()) - prefix);
  while (suffix > 0 && (!old.on_boundary(old.size() - suffix) || !t.on_boundary(t.size() - suffix))) --suffix;
  Change c;
  c.before = Meta{s.marks, s.blocks, s.soft_breaks, s.anchor, s.caret};
  c.after = std::move(after);
  c.removed = shared(old.sub(prefix, old.size() - suffix - prefix));
  c.inserted = shared(t.sub(prefix, t.size() - suffix - prefix));
  c.at = prefix;
  c.len_before = old.size();
  c.len_after = t.size();
  return c;
}

void push_change(History& h, bool rich, Change n, Prior p, EditKind kind, const Intermediate& mid) {
  // 2. In sync: the redo list goes; otherwise the history starts over.
  if (p.in_sync) {
    for (const Change& c : h.redo) h.total -= std::min(h.total, c.size());
    h.redo.clear();
  } else {
    h = History{};
  }
  // 3. The run rule.
  const RunState old = h.run;
  bool may_merge = false;
  switch (kind) {
    case EditKind::Type:
      h.run = (p.was_empty && rich) ? RunState::Closed : RunState::TypingRun;
      may_merge = old != RunState::Closed;
      break;
    case EditKind::TypeBreak:
      h.run = RunState::TypingRun;
      may_merge = old != RunState::Closed;
      break;
    case EditKind::Delete:
      h.run = RunState::DeletingRun;
      may_merge = old == RunState::DeletingRun;
      break;
    case EditKind::DeleteRun:
      h.run = RunState::DeletingRun;
      break;
    case EditKind::Insert:
      h.run = RunState::Closed;
      break;
  }
  // 4. Merge into the newest change, or 5. append.
  if (may_merge && p.continues && p.collapsed && !h.undo.empty() && h.undo.back().after == n.before) {
    Change& e = h.undo.back();
    h.total -= std::min(h.total, e.size());
    const std::size_t lo = std::min(e.at, n.at);
    const std::size_t hi = std::max(e.at + e.inserted->size(), n.at + n.removed->size());
    const Wiped w = mid.window(lo, std::min(hi, mid.size()));
    e.join(w.view(), lo, std::move(n));
    h.total += e.size();
  } else {
    h.total += n.size();
    h.undo.push_back(std::move(n));
  }
  // 6. Trim to the limits, keeping the newest.
  while (h.undo.size() >= 2 && (h.undo.size() > MAX_CHANGES || h.total > MAX_TOTAL)) {
    h.total -= std::min(h.total, h.undo.front().size());
    h.undo.pop_front();
  }
}

}  // namespace history

history::History& TextEdit::own_history() {
  if (!history) {
    history = std::make_shared<history::History>();
  } else if (history.use_count() > 1) {
    history = std::make_shared<history::History>(*history);
  } else if (history_lent) {
    // Weak handles cannot be counted: move so that they no longer designate this history.
    history = std::make_shared<history::History>(std::move(*history));
  }
  history_lent = false;
  return *history;
}

history::Meta TextEdit::meta() const { return history::Meta{marks, blocks, soft_breaks, anchor, caret}; }

history::Snapshot TextEdit::snapshot_now() const {
  return history::Snapshot{marks, blocks, soft_breaks, text, anchor, caret};
}

history::Group TextEdit::group_from_here() const {
  if (secure) return history::Group{history::Group::Masked{}};
  return history::Group{history::Group::Open{snapshot_now()}};
}

namespace {

template <class Text>
history::Prior prior_of(const history::History& h, const Text& x, bool collapsed) {
  history::Prior p;
  if (!h.redo.empty()) p.in_sync = history::matches_before(h.redo.back(), x);
  else if (!h.undo.empty()) p.in_sync = history::matches_after(h.undo.back(), x);
  else p.in_sync = true;
  p.continues = !h.undo.empty() && history::matches_after(h.undo.back(), x);
  p.was_empty = x.empty();
  p.collapsed = collapsed;
  return p;
}

}  // namespace

history::Prior TextEdit::prior(const history::History& h, std::string_view x, bool collapsed) {
  return prior_of(h, x, collapsed);
}

history::Prior TextEdit::prior(const history::History& h, const TextStore& x, bool collapsed) {
  return prior_of(h, x, collapsed);
}

void TextEdit::record_change(std::optional<history::Snapshot> s, history::EditKind kind) {
  if (!s) return;
  if (secure || !group.idle()) return;
  history::Meta after = meta();
  const bool same_text = s->text.size() == text.size() && TextStore::common_start(s->text, text) == text.size();
  if (same_text && s->marks == marks && history::same_blocks(s->blocks, blocks) && s->soft_breaks == soft_breaks)
    return;
  history::Change c = history::to_text(*s, text, std::move(after));
  const bool collapsed = s->anchor == s->caret;
  const history::Prior p =
      history ? prior(*history, s->text, collapsed) : prior(history::History{}, s->text, collapsed);
  history::History& h = own_history();
  history::push_change(h, rich, std::move(c), p, kind, history::Intermediate{{}, s->text.size(), {}, 0, &s->text});
}

void TextEdit::record_ranged(history::Ranged r, history::EditKind kind) {
  if (secure || !group.idle()) return;
  // The inserted text: what now sits where the removed text was. It stays in the model's
  // chunks; only as much of each end as the removed text is long is read to trim the two.
  const std::size_t inserted_len = text.size() + r.removed.size() - r.len_before;
  const std::string_view rem = r.removed.view();
  const std::size_t reach = std::min(rem.size(), inserted_len);
  const Wiped head = text.slice(r.start, reach), tail = text.slice(r.start + inserted_len - reach, reach);
  history::Meta after = meta();
  if (rem.size() == inserted_len && text.equal_at(r.start, rem) && r.before.marks == after.marks &&
      history::same_blocks(r.before.blocks, after.blocks) && r.before.soft_breaks == after.soft_breaks)
    return;
  const auto inserted_boundary = [&](std::size_t i) { return i == inserted_len || text.on_boundary(r.start + i); };
  std::size_t prefix = rivi_rodu::paragraphs::keying::common_start(rem, head.view());
  while (prefix > 0 && (!util::on_boundary(rem, prefix) || !inserted_boundary(prefix))) --prefix;
  std::size_t suffix = rivi_rodu::paragraphs::keying::common_end(rem, tail.view());
  suffix = std::min(suffix, reach - prefix);
  while (suffix > 0 && (!util::on_boundary(rem, rem.size() - suffix) || !inserted_boundary(inserted_len - suffix)))
    --suffix;
  history::Change c;
  c.before = std::move(r.before);
  c.after = std::move(after);
  c.removed = history::shared(rem.substr(prefix, rem.size() - prefix - suffix));
  c.inserted = history::shared(text.sub(r.start + prefix, inserted_len - prefix - suffix));
  c.at = r.start + prefix;
  c.len_before = r.len_before;
  c.len_after = text.size();
  history::History& h = own_history();
  history::push_change(h, rich, std::move(c), r.prior, kind, history::Intermediate{{}, r.start, rem, inserted_len, &text});
}

void TextEdit::restore(std::size_t start, std::size_t length, const history::ChangeText& t, const history::Meta& m) {
  if (const TextStore* chunks = t.store()) splice_text(start, length, *chunks);
  else splice_text(start, length, t.view());
  anchor = m.anchor;
  caret = m.caret;
  marks = m.marks;
  blocks = m.blocks;
  soft_breaks = m.soft_breaks;
  typing.reset();
  cancel_composition();
  sync_invariants();
}

void TextEdit::undo() {
  if (secure || !group.idle()) return;
  history::History& h = own_history();
  h.run = history::RunState::Closed;
  if (composition) {
    cancel_composition();
    return;
  }
  if (h.undo.empty()) return;
  history::Change k = std::move(h.undo.back());
  h.undo.pop_back();
  if (history::matches_after(k, text)) {
    restore(k.at, k.inserted->size(), *k.removed, k.before);
    h.redo.push_back(std::move(k));
  } else {
    h = history::History{};
  }
}

void TextEdit::redo() {
  if (secure || !group.idle()) return;
  history::History& h = own_history();
  h.run = history::RunState::Closed;
  if (composition) {
    cancel_composition();
    return;
  }
  if (h.redo.empty()) return;
  history::Change k = std::move(h.redo.back());
  h.redo.pop_back();
  if (history::matches_before(k, text)) {
    restore(k.at, k.removed->size(), *k.inserted, k.after);
    h.undo.push_back(std::move(k));
  } else {
    h = history::History{};
  }
}

void TextEdit::break_history_group() {
  if (history && history->run == history::RunState::Closed) return;
  own_history().run = history::RunState::Closed;
}

std::weak_ptr<history::History> TextEdit::weak_history() {
  if (!history) history = std::make_shared<history::History>();
  history_lent = true;
  return history;
}

bool TextEdit::matches_history(const std::weak_ptr<history::History>& handle) const {
  const auto p = handle.lock();
  return p && p == history;
}

}  // namespace dudo_veru
