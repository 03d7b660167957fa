#include "text_util.hpp"

#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru {

namespace {

bool in_code(const TextEdit& e, std::size_t p) {
  const std::size_t para = e.paragraph_at(p);
  return para < e.blocks.size() && e.blocks[para].kind == 4;
}

bool kind_allowed(const TextEdit& e, const model::Mark& m) {
  return !e.allowed_marks || ((*e.allowed_marks >> m.tag()) & 1) != 0;
}

// Same kind; a link with an empty address matches any link.
bool matches_for_toggle(const model::Mark& have, const model::Mark& want) {
  if (have.tag() != want.tag()) return false;
  if (const auto* l = std::get_if<model::Mark::Link>(&want.v)) return l->address.empty() || have == want;
  return have == want;
}

}  // namespace

void TextEdit::set_mark(model::Mark m) {
  if (secure || !kind_allowed(*this, m)) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo < hi) {
    break_history_group();
    std::optional<history::Snapshot> snap;
    if (group.idle()) snap = snapshot_now();
    if (m.tag() == 6) std::erase_if(marks, [&](const model::MarkRange& r) { return util::is_pill(r) && r.start < hi && r.end > lo; });
    marks.push_back({std::move(m), lo, hi});
    typing.reset();
    normalize_marks();
    record_change(std::move(snap), history::EditKind::Insert);
    return;
  }
  if (m.tag() == 6 || in_code(*this, lo)) return;
  std::vector<model::Mark> style = active_marks();
  const auto it = std::find_if(style.begin(), style.end(), [&](const model::Mark& x) { return x.tag() == m.tag(); });
  if (it != style.end()) *it = std::move(m);
  else style.push_back(std::move(m));
  typing = typing::Typing{std::move(style), anchor, caret};
}

void TextEdit::remove_mark(model::Mark m) {
  if (secure) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo < hi) {
    break_history_group();
    std::optional<history::Snapshot> snap;
    if (group.idle()) snap = snapshot_now();
    std::vector<model::MarkRange> next;
    for (auto& r : marks) {
      if (r.mark.tag() != m.tag() || !(r.start < hi && r.end > lo)) {
        next.push_back(std::move(r));
        continue;
      }
      if (util::is_pill(r)) continue;
      if (r.start < lo) next.push_back({r.mark, r.start, lo});
      if (r.end > hi) next.push_back({r.mark, hi, r.end});
    }
    marks = std::move(next);
    typing.reset();
    normalize_marks();
    record_change(std::move(snap), history::EditKind::Insert);
    return;
  }
  std::vector<model::Mark> style = active_marks();
  std::erase_if(style, [&](const model::Mark& x) { return x.tag() == m.tag(); });
  typing = typing::Typing{std::move(style), anchor, caret};
}

void TextEdit::toggle_mark(model::Mark m) {
  if (secure || !kind_allowed(*this, m)) return;
  sync_invariants();
  const auto [lo, hi] = range();
  if (lo == hi) {
    if (m.tag() == 6 || in_code(*this, lo)) return;
    std::vector<model::Mark> style = active_marks();
    const auto it = std::find_if(style.begin(), style.end(), [&](const model::Mark& x) { return x.tag() == m.tag(); });
    if (it == style.end()) style.push_back(std::move(m));
    else if (*it == m || m.tag() != 5) style.erase(it);
    else *it = std::move(m);
    typing = typing::Typing{std::move(style), anchor, caret};
    return;
  }
  const bool covered = std::any_of(marks.begin(), marks.end(), [&](const model::MarkRange& r) {
    return r.start <= lo && r.end >= hi && matches_for_toggle(r.mark, m);
  });
  if (covered) remove_mark(std::move(m));
  else set_mark(std::move(m));
}

std::vector<model::Mark> TextEdit::active_marks() const {
  const auto [lo, hi] = range();
  if (lo == hi) {
    if (in_code(*this, lo)) return {};
    if (typing && typing->anchor == anchor && typing->caret == caret) return typing->marks;
    return inherited_marks_at(lo);
  }
  std::vector<model::Mark> out;
  for (const auto& r : marks) {
    if (r.start > lo || r.end < hi) continue;
    const bool seen = std::any_of(out.begin(), out.end(), [&](const model::Mark& x) {
      return x.tag() < 5 ? x.tag() == r.mark.tag() : x == r.mark;
    });
    if (!seen) out.push_back(r.mark);
  }
  return out;
}

std::vector<model::Mark> TextEdit::inherited_marks_at(std::size_t p) const {
  if (marks.empty()) return {};
  if (in_code(*this, p) || p == text.line_start(p)) return {};
  std::vector<model::Mark> out;
  for (const auto& r : marks) {
    if (util::is_pill(r) || !(r.start < p && p <= r.end)) continue;
    if (std::none_of(out.begin(), out.end(), [&](const model::Mark& x) { return x.tag() == r.mark.tag(); }))
      out.push_back(r.mark);
  }
  return out;
}

}  // namespace dudo_veru
