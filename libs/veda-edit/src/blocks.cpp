#include "text_util.hpp"

#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru {

namespace {

bool is_list(const rivi_rodu::block::Block& b) { return b.kind == 1 || b.kind == 2; }

}  // namespace

std::pair<std::size_t, std::size_t> TextEdit::selected_line_range() const {
  const auto [lo, hi] = range();
  const std::string_view t = text.view();
  const std::size_t first = paragraph_at(lo);
  std::size_t upto = hi;
  if (lo < hi && t[hi - 1] == '\n') upto = hi - 1;
  const std::size_t last = first + replace::count_newlines(t.substr(lo, std::max(upto, lo) - lo));
  return {first, last};
}

std::pair<std::size_t, std::size_t> TextEdit::line_range(std::size_t index) const {
  const std::string_view t = text.view();
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t at = t.find('\n', start);
    if (at == std::string_view::npos) return {t.size(), t.size()};
    start = at + 1;
  }
  return {start, util::line_end(t, start)};
}

std::vector<model::ParagraphInfo> TextEdit::paragraphs() const {
  std::vector<model::ParagraphInfo> out;
  const std::string_view t = text.view();
  std::size_t start = 0;
  for (std::size_t line = 0;; ++line) {
    const std::size_t end = util::line_end(t, start);
    const rivi_rodu::block::Block b = line < blocks.size() ? blocks[line] : rivi_rodu::block::Block{};
    const bool soft = std::binary_search(soft_breaks.begin(), soft_breaks.end(), static_cast<std::uint32_t>(line));
    out.push_back({line, start, end, b.kind, b.level, soft});
    if (end >= t.size()) break;
    start = end + 1;
  }
  return out;
}

std::pair<std::uint8_t, std::uint8_t> TextEdit::active_block() const {
  const std::size_t first = selected_line_range().first;
  if (first >= blocks.size()) return {0, 0};
  return {blocks[first].kind, blocks[first].level};
}

bool TextEdit::selection_in_list() const {
  const auto [first, last] = selected_line_range();
  for (std::size_t i = first; i <= last && i < blocks.size(); ++i)
    if (is_list(blocks[i])) return true;
  return false;
}

void TextEdit::set_block(std::uint8_t kind, std::uint8_t level) {
  if (secure || line_mode == LineMode::Single) return;
  if (allowed_blocks && (kind >= 8 || ((*allowed_blocks >> kind) & 1) == 0)) return;
  if ((kind == 1 || kind == 2) && level > 3) level = 3;
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> snap;
  if (group.idle()) snap = snapshot_now();
  const auto [first, last] = selected_line_range();
  for (std::size_t i = first; i <= last && i < blocks.size(); ++i) blocks.set(i, {kind, level});
  if (kind == 4) typing.reset();
  normalize_marks();
  record_change(std::move(snap), history::EditKind::Insert);
}

namespace {

bool change_levels(TextEdit& e, int delta) {
  if (e.secure || e.line_mode == LineMode::Single) return false;
  e.sync_invariants();
  const auto [first, last] = e.selected_line_range();
  bool any = false;
  for (std::size_t i = first; i <= last && i < e.blocks.size(); ++i) any = any || is_list(e.blocks[i]);
  if (!any) return false;
  e.break_history_group();
  std::optional<history::Snapshot> snap;
  if (e.group.idle()) snap = e.snapshot_now();
  for (std::size_t i = first; i <= last && i < e.blocks.size(); ++i) {
    rivi_rodu::block::Block b = e.blocks[i];
    if (!is_list(b)) continue;
    b.level = delta > 0 ? static_cast<std::uint8_t>(std::min(b.level + 1, 3))
                        : static_cast<std::uint8_t>(b.level == 0 ? 0 : b.level - 1);
    e.blocks.set(i, b);
  }
  e.record_change(std::move(snap), history::EditKind::Insert);
  return true;
}

}  // namespace

bool TextEdit::indent_list() { return change_levels(*this, 1); }
bool TextEdit::outdent_list() { return change_levels(*this, -1); }

void TextEdit::insert_newline(std::uint8_t kind, std::uint8_t level, bool soft) {
  if (secure || line_mode == LineMode::Single) return;
  sync_invariants();
  std::optional<history::Snapshot> snap;
  if (group.idle()) snap = snapshot_now();
  const auto [lo, hi] = range();
  std::vector<model::Mark> m;
  if (typing && typing->anchor == anchor && typing->caret == caret) m = typing->marks;
  else m = inherited_marks_at(lo);
  typing.reset();
  apply_text_and_attr_replace(lo, hi, "\n", m, kind, level, soft);
  record_change(std::move(snap), history::EditKind::TypeBreak);
}

bool TextEdit::at_end_of_trailing_block() const {
  if (composition || line_mode == LineMode::Single || secure) return false;
  if (anchor != caret || caret != text.size() || blocks.empty()) return false;
  const std::uint8_t k = blocks.back().kind;
  return k == 3 || k == 4;
}

void TextEdit::leave_trailing_block() {
  sync_invariants();
  break_history_group();
  std::optional<history::Snapshot> snap;
  if (group.idle()) snap = snapshot_now();
  typing.reset();
  apply_text_and_attr_replace(text.size(), text.size(), "\n", {}, std::uint8_t{0}, 0, false);
  record_change(std::move(snap), history::EditKind::Insert);
}

}  // namespace dudo_veru
