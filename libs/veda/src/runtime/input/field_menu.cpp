// The text field's context menu: spelling guesses for the misspelled word under the click,
// the edit commands, the spellcheck switch and the spelling languages, and what each pick does.
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/field_menu.hpp>
#include <veda/runtime/selection/click_units.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/labels.hpp>
#include <dudo_veru/keys.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <zovu_rozur/spell.hpp>

#include <algorithm>
#include <cctype>

namespace veda::runtime::input::field_menu {

std::optional<std::size_t> suggestion_number(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace veda::runtime::input::field_menu

namespace veda::runtime {
namespace {

using input::field_menu::FieldMenu;
using labels::Label;
using popup_menu::Entry;
using popup_menu::PopupItem;

std::string fm_label(Label::Kind kind) { return labels::label(Label::of(kind)); }

PopupItem fm_item(std::string id, std::string title, bool enabled) {
  PopupItem item;
  item.id = std::move(id);
  item.title = std::move(title);
  item.enabled = enabled;
  return item;
}

// The nearest element at or above the node whose handler set has what `get` reads.
template <class Get>
auto fm_nearest(const RuntimeCore& core, std::size_t i, Get get) -> decltype(get(*core.tree.nodes[i].handlers)) {
  for (std::optional<std::size_t> at = i; at; at = core.tree.nodes[*at].parent)
    if (const auto& h = core.tree.nodes[*at].handlers; h)
      if (auto found = get(*h)) return found;
  return {};
}

}  // namespace

bool RuntimeCore::field_menu(driver::AppDriver& driver, std::string_view path, std::optional<std::array<float, 2>> click,
                             el::Tx& tx, float x, float y) {
  // 1.
  const auto i = live(path);
  if (!i || !tree.nodes[*i].input || !tree.nodes[*i].input->on_edit) return false;
  const Node& n = tree.nodes[*i];
  const auto on_edit = n.input->on_edit;
  const bool single_line = n.input->single_line;
  const std::string field_path = n.path;
  if (!(*on_edit)(driver.states())) return false;
  // 3.
  const bool secure = n.input->secure;
  FieldMenu menu;
  menu.path = field_path;
  if (const auto sc = fm_nearest(*this, *i, [](const el::handler_set::Handlers& h) { return h.spellcheck; })) {
    menu.spellcheck = sc->on ? FieldMenu::Spellcheck::On : FieldMenu::Spellcheck::Off;
    menu.on_spellcheck = sc->toggle;
  }
  const bool spelling = !secure && menu.spellcheck != FieldMenu::Spellcheck::Off;
  const auto languages_fn =
      fm_nearest(*this, *i, [](const el::handler_set::Handlers& h) { return h.spellcheck_languages; });
  // 4. A click outside a selection moves the caret, or selects the misspelled word there.
  if (click) {
    if (!keyboard.focus.focus.focused || keyboard.focus.focus.path != field_path)
      set_focus_entry(driver, field_path, keyboard.focus.keyboard_visible, false, false);
    const auto at = live(field_path);
    dudo_veru::TextEdit* edit = at && tree.nodes[*at].input ? (*on_edit)(driver.states()) : nullptr;
    if (edit && at && tree.nodes[*at].text_layout)
      if (const auto point = selection::click::input_text_point(*this, *at, (*click)[0], (*click)[1])) {
        const auto h = selection::click::hit(*edit, tree.nodes[*at].text_layout->flow(), single_line,
                                             (*point)[0], (*point)[1], scale);
        const auto [s, e] = edit->range();
        if (!(s != e && s <= h.index && h.index <= e)) {
          const auto word = spelling ? zovu_rozur::misspelled_at(edit->text.view(), h.index) : std::nullopt;
          if (word) edit->set_selection(word->start, word->end);
          else edit->set_caret(h.index);
        }
      }
  }
  dudo_veru::TextEdit* edit = (*on_edit)(driver.states());
  if (!edit) return false;
  const auto [sel_start, sel_end] = edit->range();
  const bool has_selection = sel_start != sel_end;

  popup_menu::Request request;
  auto& entries = request.menu.entries;
  // 5.
  if (spelling && has_selection) {
    const auto ranges = zovu_rozur::misspelled(edit->text.view());
    const bool exact = ranges && std::any_of(ranges->begin(), ranges->end(), [&](const zovu_rozur::Range& r) {
                         return r.start == sel_start && r.end == sel_end;
                       });
    if (exact) {
      menu.word_range = {sel_start, sel_end};
      menu.word = std::string(edit->text.view().substr(sel_start, sel_end - sel_start));
      menu.suggestions = zovu_rozur::suggest(*menu.word);
      if (menu.suggestions.empty())
        entries.push_back(Entry{fm_item("no-guesses", fm_label(Label::Kind::NoGuessesFound), false)});
      for (std::size_t k = 0; k < menu.suggestions.size(); ++k)
        entries.push_back(Entry{fm_item("suggestion-" + std::to_string(k), menu.suggestions[k], true)});
      entries.push_back(Entry{Entry::Separator{}});
      entries.push_back(Entry{fm_item("learn-spelling", fm_label(Label::Kind::LearnSpelling), true)});
      entries.push_back(Entry{Entry::Separator{}});
    }
  }
  // 6.
  entries.push_back(Entry{fm_item("cut", fm_label(Label::Kind::Cut), has_selection && !secure)});
  entries.push_back(Entry{fm_item("copy", fm_label(Label::Kind::Copy), has_selection && !secure)});
  entries.push_back(Entry{fm_item("paste", fm_label(Label::Kind::Paste), true)});
  // 7.
  if (menu.spellcheck != FieldMenu::Spellcheck::NotOffered) {
    entries.push_back(Entry{Entry::Separator{}});
    PopupItem item = fm_item("spellcheck", fm_label(Label::Kind::Spellcheck), true);
    item.checked = menu.spellcheck == FieldMenu::Spellcheck::On;
    entries.push_back(Entry{std::move(item)});
  }
  if (!secure) {
    const auto available = zovu_rozur::available_languages();
    if (!available.empty()) {
      const auto enabled = zovu_rozur::languages();
      std::vector<std::pair<std::string, std::string>> named;  // title, code
      for (const auto& code : available) {
        auto title = labels::named(Label::language(code));
        named.emplace_back(title ? *title : zovu_rozur::language_name(code), code);
      }
      if (named.size() >= 2) zovu_rozur::sort_names_in(named);
      Entry::Submenu sub;
      sub.title = fm_label(Label::Kind::SpellcheckLanguages);
      for (auto& [title, code] : named) {
        const bool on = std::find(enabled.begin(), enabled.end(), code) != enabled.end();
        // The only enabled language cannot be switched off.
        PopupItem item = fm_item("language-" + code, title, !(on && enabled.size() == 1));
        item.checked = on;
        sub.entries.push_back(Entry{std::move(item)});
      }
      entries.push_back(Entry{std::move(sub)});
      menu.languages = std::pair{enabled, languages_fn};
    }
  }
  // 8.
  if (tx.refresh_level < 2) tx.refresh_level = 2;
  if (frame.trace_channels) event_log::push(event_log, "field menu " + field_path);
  // 9.
  request.anchor_point = {x, y};
  request.callback = el::Fn<void(States, const std::optional<std::string>&, el::Tx&)>::make(
      [](States, const std::optional<std::string>&, el::Tx&) {});
  popups.push_back(input::popup::Pending{std::move(request), std::move(menu)});
  return true;
}

void RuntimeCore::field_menu_pick(driver::AppDriver& driver, const FieldMenu& menu, std::string_view id, el::Tx& tx) {
  if ((!keyboard.focus.focus.focused || keyboard.focus.focus.path != menu.path) && live(menu.path))
    set_focus_entry(driver, menu.path, keyboard.focus.keyboard_visible, false, false);
  const auto command = [&](char32_t c) {
    dudo_veru::keys::KeyEvent key;
    key.key.v = dudo_veru::keys::Key::Command{c};
    key.mods.cmd = true;
    with_focused_state_dyn(driver, run_once([key](States, dudo_veru::TextEdit& edit, el::Tx&) {
                             auto outcome = edit.key_in(key, nullptr);
                             EditResult r = EditResult::did(!outcome.escape);
                             r.copy = std::move(outcome.copy);
                             return r;
                           }),
                           tx);
  };
  const auto recheck = [&] { commit.rebuild = true; };
  if (id == "cut") return command(U'x');
  if (id == "copy") return command(U'c');
  if (id == "select-all") return command(U'a');
  if (id == "paste") {
    tx.paste = true;
    return;
  }
  if (id == "spellcheck") {
    if (menu.spellcheck != FieldMenu::Spellcheck::NotOffered && menu.on_spellcheck)
      (*menu.on_spellcheck)(driver.states(), menu.spellcheck != FieldMenu::Spellcheck::On, tx);
    return;
  }
  if (id.starts_with("language-")) {
    if (!menu.languages) return;
    const std::string code(id.substr(9));
    std::vector<std::string> list = menu.languages->first;
    if (const auto it = std::find(list.begin(), list.end(), code); it != list.end()) list.erase(it);
    else list.push_back(code);
    zovu_rozur::set_languages(list);
    if (menu.languages->second) (*menu.languages->second)(driver.states(), list, tx);
    return recheck();
  }
  if (id == "learn-spelling") {
    if (menu.word) zovu_rozur::learn(*menu.word);
    return recheck();
  }
  if (id.starts_with("suggestion-")) {
    const auto k = input::field_menu::suggestion_number(id.substr(11));
    if (!k || *k >= menu.suggestions.size()) return;
    const std::string word = menu.suggestions[*k];
    const auto range = menu.word_range;
    with_focused_state_dyn(driver, run_once([word, range](States, dudo_veru::TextEdit& edit, el::Tx&) {
                             edit.set_selection(range.first, range.second);
                             edit.paste(word);
                             return EditResult::did(true);
                           }),
                           tx);
  }
}

}  // namespace veda::runtime
