#include <velloran/status_item/status_item.hpp>

#include <base/debug_format.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velloran::status_item {

namespace {

std::string describe(const Controller& c) {
  std::string text = "status item:";
  if (!c.status_item->visible()) text += " hidden;";
  text += c.status_line->hidden ? " no status line" : fmt::format(" {}", base::debug_quote(c.status_line->title));
  if (c.visual) {
    switch (c.visual->kind) {
      case ButtonVisual::Paused: text += "; button paused"; break;
      case ButtonVisual::Numbers:
        text += fmt::format("; button {}", base::debug_quote(drawing::numbers_title(c.visual->numbers)));
        break;
      case ButtonVisual::Layouts:
        text += "; button layouts";
        for (const auto& layout : c.visual->layouts)
          text += layout.tiles ? fmt::format(" {}:{}", layout.label, layout.tiles->size())
                               : fmt::format(" {}:full", layout.label);
        break;
    }
  }
  text += fmt::format("; menu {}", c.tiling->title);
  for (const auto& display : c.workspace_menu) {
    text += fmt::format("; {}:", display.name);
    for (const auto& w : display.workspaces)
      text += fmt::format(" {}{}[{}]", w.id.text(), w.active ? "*" : "", fmt::join(w.apps, ","));
  }
  return text;
}

}  // namespace

std::optional<std::string> TextMirror::changed() {
  const Controller* c = controller();
  if (c == nullptr || seen_ == revision()) return std::nullopt;
  seen_ = revision();
  ++formatted_;
  std::string text = describe(*c);
  if (text == text_) return std::nullopt;
  text_ = text;
  return text;
}

}  // namespace velloran::status_item
