#include <dudo_veru/history.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>

namespace dudo_veru {

namespace model {

RichStyle::RichStyle()
    : code_background(zevo_zovi::color::oklcha(0.55f, 0.02f, 260, 0.16f)),
      block_color(zevo_zovi::color::oklcha(0.5f, 0.02f, 260, 0.12f)),
      link_color(zevo_zovi::color::oklch(0.68f, 0.16f, 250)),
      rule_color(zevo_zovi::color::oklcha(0.6f, 0.04f, 255, 0.45f)) {}

}  // namespace model

history::SharedText history::shared(std::string_view text) { return std::make_shared<const Wiped>(text); }

std::size_t replace::count_newlines(std::string_view bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

TextEdit::TextEdit() : history(std::make_shared<history::History>()) {}

TextEdit::TextEdit(std::string_view t) : TextEdit() {
  text.assign(t);
  blocks.assign(replace::count_newlines(t) + 1, rivi_rodu::block::Block{});
  anchor = caret = text.size();
}

TextEdit TextEdit::from_parts(Wiped t, std::vector<model::MarkRange> m, std::vector<rivi_rodu::block::Block> b) {
  TextEdit e;
  e.text = std::move(t);
  e.marks = std::move(m);
  e.blocks = std::move(b);
  for (auto& block : e.blocks)
    if ((block.kind == 1 || block.kind == 2) && block.level > 3) block.level = 3;
  e.rich = true;
  e.anchor = e.caret = e.text.size();
  return e;
}

TextEdit::TextEdit(const TextEdit& o)
    : text(o.text),
      anchor(o.anchor),
      caret(o.caret),
      composition(o.composition),
      focused(o.focused),
      marks(o.marks),
      blocks(o.blocks),
      soft_breaks(o.soft_breaks),
      typing(o.typing),
      history(o.history),
      goal_x(o.goal_x),
      allowed_marks(o.allowed_marks),
      allowed_blocks(o.allowed_blocks),
      secure(o.secure),
      revealed(o.revealed),
      rich(o.rich),
      edited(o.edited),
      upstream(o.upstream),
      line_mode(o.line_mode),
      direction(o.direction) {}

TextEdit& TextEdit::operator=(const TextEdit& o) {
  if (this != &o) *this = TextEdit(o);
  return *this;
}

TextEdit::TextEdit(TextEdit&&) noexcept = default;
TextEdit& TextEdit::operator=(TextEdit&&) noexcept = default;
TextEdit::~TextEdit() = default;

}  // namespace dudo_veru
