// The focused text field: which one has the keyboard, what a paste may bring it, and the one
// road every edit of it takes. The app's own input-method composition lives here too.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <veda/el/clipboard/content.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>
#include <dudo_veru/display.hpp>
#include <dudo_veru/ime.hpp>
#include <dudo_veru/text_edit.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "paste_route.hpp"

namespace veda::runtime {

const el::input::InputSpec* RuntimeCore::focused_input() const {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return nullptr;
  const auto i = live_index(*f.path);
  if (!i || !tree.nodes[*i].input) return nullptr;
  return tree.nodes[*i].input.get();
}

std::optional<rivi_rodu::paragraphs::TextLayout> RuntimeCore::focused_layout() const {
  const auto& f = keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  const auto i = node_index(*f.path);
  if (!i) return std::nullopt;
  const Node& n = tree.nodes[*i];
  if (!n.input) return n.text_layout ? std::optional(*n.text_layout) : std::nullopt;
  if (!n.text || !n.input->edit || !text) return std::nullopt;
  // The field's description with the editor's text as shown now; both copies are wiped after.
  el::text_spec::TextSpec spec = *n.text;
  std::fill(spec.text.begin(), spec.text.end(), '\0');
  const dudo_veru::TextEdit& edit = *n.input->edit;
  {
    const dudo_veru::Wiped shown = edit.secure ? edit.masked_display() : std::move(edit.display().text);
    spec.text.assign(shown.view());
  }
  auto in = commit::text_layout::layout_input(spec, true, scale);
  in.shape_key.reset();  // the description's key names the committed text, not this one
  in.uncached = true;
  const float width = std::max(0.0f, n.rect[2] - n.rect[0] - n.padding[0] - n.padding[2]) * scale;
  auto laid = text->layout_for_spec(in, spec.wrap ? 1 : 0, commit::text_layout::layout_align(spec), scale, width);
  std::fill(spec.text.begin(), spec.text.end(), '\0');
  if (!laid) return std::nullopt;
  return rivi_rodu::paragraphs::TextLayout{rivi_rodu::paragraphs::TextLayout::Whole{std::move(laid)}};
}

std::optional<std::string> RuntimeCore::paste_target() const { return input::paste_route::current_target(*this).path; }

bool RuntimeCore::accepts_paste() const { return paste_target().has_value() || app_paste_handler() != nullptr; }

std::uint8_t RuntimeCore::paste_forms(const std::optional<std::string>& path) const {
  if (!path) {
    const el::PasteFn* h = app_paste_handler();
    return h && (h->options & 2) != 0 ? 2 : 0;
  }
  const auto i = live_index(*path);
  if (!i || !tree.nodes[*i].input) return 0;
  const auto& spec = *tree.nodes[*i].input;
  // A password field takes plain text only, whatever else it is set to take.
  if (spec.secure) return 0;
  if (spec.rich) return 2;
  return spec.takes_media ? 1 : 0;
}

const el::PasteFn* RuntimeCore::app_paste_handler() const {
  const auto root = input::paste_route::app_root(*this);
  if (!root) return nullptr;
  const auto& h = tree.nodes[*root].handlers;
  if (!h || !h->paste || !h->paste->handler) return nullptr;
  return &*h->paste;
}

void RuntimeCore::paste_content(clipboard::ClipboardContent content) {
  input::action::Paste p;
  p.content = std::move(content).untrusted();
  frame.actions.push(input::action::Action{std::move(p)});
}

bool RuntimeCore::with_focused_state_dyn(driver::AppDriver& driver, FocusedEdit edit, el::Tx& tx) {
  // 1.
  const auto& f = keyboard.focus.focus;
  const el::input::InputSpec* spec = focused_input();
  if (!spec || !spec->on_edit || !edit) return false;
  const std::string path = *f.path;
  // The spec lives in the node store, which the edit's handlers may not reach; hold its parts.
  const auto accessor = spec->on_edit;
  const auto on_changed = spec->on_changed;
  const auto on_submit = spec->on_submit;
  const bool secure = spec->secure, refresh = spec->refresh;
  const auto marks = spec->allowed_marks;
  const auto blocks = spec->allowed_blocks;
  // 2. The edit settles whatever the input method had marked.
  ime_active = false;
  // 3.
  dudo_veru::TextEdit* model = (*accessor)(driver.states());
  if (!model) return false;
  model->allowed_marks = marks;
  model->allowed_blocks = blocks;
  if (secure && !model->secure) model->set_secure(true);
  // 4.
  std::optional<dudo_veru::Wiped> before;
  if (on_changed) before = dudo_veru::Wiped(model->text.view());
  // 5.
  FocusedEdit once = std::exchange(edit, nullptr);
  EditResult result = once(driver.states(), *model, tx);
  // 6.
  if (tx.submit_veto) result.submit = false;
  // 7.
  tx.refresh_level = tx.refresh_level < 3 ? (refresh ? 0 : 2) : static_cast<std::uint8_t>(3 + (refresh ? 1 : 0));
  text_edited = true;
  // 8.
  if (on_changed) {
    dudo_veru::TextEdit* now = (*accessor)(driver.states());
    if (now && (!before || now->text.view() != before->view())) {
      (*on_changed)(driver.states(), tx);
      if (dudo_veru::TextEdit* after = (*accessor)(driver.states())) after->edited = true;
    }
  }
  // 9.
  if (result.copy) {
    clipboard::ClipboardContent copy;
    copy.text = std::move(*result.copy);
    copy.html = std::move(result.copy_html);
    tx.copy = std::move(copy);
  }
  // 10.
  if (result.refocus) set_focus_entry(driver, path, keyboard.focus.keyboard_visible, false, false);
  // 11.
  if (result.submit) {
    if (on_submit) {
      if (frame.trace_channels) event_log::push(event_log, "submit " + path);
      tx.refresh_level = tx.refresh_level < 3 ? 0 : 4;
      (*on_submit)(driver.states(), tx);
    } else {
      press_default_button(driver, tx.key_repeat, tx);
    }
  }
  // 12. `before` is wiped as it goes.
  return true;
}

RuntimeCore::FocusedEdit RuntimeCore::run_once(FocusedEdit edit) {
  auto slot = std::make_shared<FocusedEdit>(std::move(edit));
  return [slot](States states, dudo_veru::TextEdit& model, el::Tx& tx) {
    if (!*slot) {
      std::fprintf(stderr, "veda: focused edit runs once\n");
      std::abort();
    }
    FocusedEdit run = std::exchange(*slot, nullptr);
    return run(states, model, tx);
  };
}

std::pair<bool, std::optional<std::size_t>> RuntimeCore::textbox_input(std::size_t index) const {
  const auto& nodes = tree.nodes;
  if (index >= nodes.size()) return {false, std::nullopt};
  if (nodes[index].input) return {can_focus(index), index};
  if (nodes[index].role != "textbox") return {false, std::nullopt};
  const auto inside = [&](std::size_t j) {
    for (std::optional<std::size_t> at = nodes[j].parent; at; at = nodes[*at].parent)
      if (*at == index) return true;
    return false;
  };
  std::optional<std::size_t> first;
  for (std::size_t j = index + 1; j < nodes.size(); ++j) {
    if (!nodes[j].input || !can_focus(j) || !inside(j)) continue;
    // Two inputs inside leave the press without a field to focus.
    if (first) return {false, first};
    first = j;
  }
  return {first.has_value(), first};
}

bool RuntimeCore::composing(driver::AppDriver& driver) const {
  if (const el::input::InputSpec* spec = focused_input()) {
    if (spec->on_edit)
      if (const dudo_veru::TextEdit* model = (*spec->on_edit)(driver.states())) return model->is_composing();
    return spec->edit && spec->edit->is_composing();
  }
  return driver.has_on_ime() && app_composition.open();
}

bool RuntimeCore::app_ime_event(driver::AppDriver& driver, const dudo_veru::ime::Ime& event, el::Tx& tx) {
  if (!driver.has_on_ime()) return false;
  // 1.
  const bool cancelled = app_composition.step(event);
  if (!cancelled) return driver.on_ime(event, tx);
  // 2. The app hears its composition emptied before the input method goes.
  key_releases.state = 0;
  dudo_veru::ime::Ime empty{dudo_veru::ime::Ime::Preedit{}};
  bool result = driver.on_ime(empty, tx);
  result |= driver.on_ime(event, tx);
  return result;
}

}  // namespace veda::runtime
