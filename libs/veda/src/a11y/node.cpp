#include <veda/a11y/node.hpp>

#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/help.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/flight.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <typeset/layout.hpp>

#include <algorithm>
#include <cmath>

namespace veda::a11y::node {

namespace {

using axtree::Action;
using axtree::Flag;
using runtime::Node;

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool blank(std::string_view s) { return trim(s).empty(); }

const el::a11y::A11y& record(const Node& n) { return n.cold->rare.a11y; }

const el::a11y::A11yMore* more(const Node& n) { return record(n).more ? record(n).more.get() : nullptr; }

std::optional<std::string_view> label_of(const Node& n) {
  const auto& label = n.cold->rare.label;
  if (!label || blank(label->view())) return std::nullopt;
  return label->view();
}

bool plain(const Node& n) { return n.text && !n.input; }

bool pressable(const Node& n) {
  const auto* h = n.handlers ? n.handlers.get() : nullptr;
  return h && (h->on_press || h->on_drag || h->on_double_press || h->on_middle_press);
}

bool has_scroll_state(const runtime::RuntimeCore& core, const Node& n) {
  return n.cold->rare.scroll_mode && core.scroll.states.contains(n.id);
}

constexpr std::string_view KEYBOARD_WORDS[] = {"tab",      "link",     "radio",    "button",  "switch",
                                               "checkbox", "combobox", "treeitem", "gridcell"};

// The field's text and its selection: the editor's record when the spec carries one.
std::string_view field_text(const Node& n) {
  if (n.input && n.input->edit) return n.input->edit->text.view();
  return n.text ? std::string_view(n.text->text) : std::string_view{};
}

// Help marked for overflow only speaks while its text is drawn cut: elided by layout, or
// measured wider than its content box. A one-line run layout is not measured here, and a text
// without a layout holds its help back.
bool help_held_back(const runtime::RuntimeCore& core, const Node& n) {
  if (!n.cold->rare.help_reset || n.elision) return false;
  if (!n.text || !n.text->elide || n.cold->run_layout || !n.text_layout) return true;
  float measured = 0;
  if (const auto* whole = n.text_layout->whole(); whole && *whole) measured = (*whole)->width();
  else if (const auto* p = n.text_layout->paragraphs()) measured = p->width;
  const float box = std::max(n.rect[2] - n.rect[0] - n.padding[0] - n.padding[2], 0.0f);
  return !(measured > core.scale * box + 0.5f);
}

}  // namespace

double round32(double v) { return std::round(v * 32) / 32; }

bool is_private(const Node& n) {
  return record(n).secure || (n.text && n.text->secure) || (n.input && n.input->secure);
}

std::string_view node_text(const Node& n) {
  if (!n.text) return {};
  if (n.text->source_map) return n.text->source_map->source;
  return n.text->text;
}

bool in_modal_scope(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& modal = core.keyboard.modal;
  return !modal || (index < modal->mask.size() && modal->mask[index]);
}

bool enabled(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  // A hidden node takes no input: it is inert.
  return !record(n).disabled && n.hidden == 0;
}

bool actionable(const runtime::RuntimeCore& core, std::size_t index) {
  return enabled(core, index) && in_modal_scope(core, index);
}

bool can_focus(const runtime::RuntimeCore& core, std::size_t index) {
  return !record(core.tree.nodes.at(index)).disabled && core.can_focus(index);
}

std::optional<std::size_t> focus_group(const runtime::RuntimeCore& core, std::size_t index) {
  (void)core.tree.nodes.at(index);
  return core.focus_group(index);
}

std::optional<std::pair<float, float>> scroll_shift(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  if (!n.cold->rare.scroll_mode) return std::nullopt;
  const auto it = core.scroll.states.find(n.id);
  if (it == core.scroll.states.end()) return std::nullopt;
  return std::pair{static_cast<float>(it->second.offset_x) * n.zoom, static_cast<float>(it->second.offset_y) * n.zoom};
}

roles::Marks marks(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  roles::Marks m;
  m.pressable = pressable(n);
  const bool keyboard_word = std::find(std::begin(KEYBOARD_WORDS), std::end(KEYBOARD_WORDS), n.role) !=
                             std::end(KEYBOARD_WORDS);
  m.focus_reachable = (n.focus && n.focus->focusable) ||
                      (core.keyboard_options.tab_reaches_all && !(n.focus && n.focus->refused) && n.handlers &&
                       n.handlers->on_press && keyboard_word);
  m.text_input = static_cast<bool>(n.input);
  m.multi_line = n.input && !n.input->single_line;
  m.secret = is_private(n);
  m.scroll_view = has_scroll_state(core, n);
  m.modal = n.handlers && n.handlers->modal;
  m.default_button = n.focus && n.focus->default_button;
  m.named = label_of(n).has_value();
  m.keyed = n.key.has_value();
  m.has_text = plain(n) && (!blank(node_text(n)) || n.text->secure);
  m.draws_image = n.visual.cold->pixels || n.visual.cold->icon != nullptr;
  return m;
}

std::optional<axtree::Role> a11y_role(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  if (auto role = roles::map(n.role, marks(core, index)).get()) return role;
  if (n.input || can_focus(core, index)) return axtree::Role::Group;
  return std::nullopt;
}

void push_words(std::string& words, std::string_view text) {
  text = trim(text);
  if (text.empty() || words.size() >= WORDS_CAP - 1) return;
  if (!words.empty()) words.push_back(' ');
  std::size_t take = std::min(text.size(), WORDS_CAP - std::min(words.size(), WORDS_CAP));
  // Back off continuation bytes so the cut falls on a character boundary.
  while (take > 0 && take < text.size() && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
  words.append(text.substr(0, take));
  if (!words.empty() && words.back() == ' ') words.pop_back();
}

std::string a11y_content_name(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& nodes = core.tree.nodes;
  std::string words;
  const std::size_t end = core.tree.subtree_end(index);
  for (std::size_t i = index + 1; i <= end && i < nodes.size() && words.size() < WORDS_CAP;) {
    const Node& d = nodes[i];
    if (d.hidden != 0 || d.visual.opacity <= 0.01f || is_private(d)) {
      i = core.tree.subtree_end(i) + 1;
      continue;
    }
    if (auto label = label_of(d)) {
      push_words(words, *label);
      i = core.tree.subtree_end(i) + 1;
      continue;
    }
    if (plain(d)) push_words(words, node_text(d));
    ++i;
  }
  return words;
}

std::optional<std::string> a11y_words(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  if (is_private(n)) return std::string{};
  if (auto label = label_of(n)) return std::string(*label);
  if (plain(n)) return std::string(trim(node_text(n)));
  return a11y_content_name(core, index);
}

namespace {

bool matches(const Node& n, std::string_view name) {
  return n.path == name || flight::selects(name, n.path, n.key ? std::optional<std::string_view>(*n.key) : std::nullopt);
}

}  // namespace

std::optional<std::size_t> a11y_keyed(const runtime::RuntimeCore& core, std::size_t index, std::string_view name) {
  const auto& nodes = core.tree.nodes;
  for (auto scope = nodes.at(index).parent; scope; scope = nodes[*scope].parent) {
    const std::size_t end = core.tree.subtree_end(*scope);
    for (std::size_t i = *scope; i <= end && i < nodes.size(); ++i)
      if (i != index && matches(nodes[i], name) && !core.subtree_exiting(i)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> a11y_active_descendant(const runtime::RuntimeCore& core, std::size_t index) {
  const auto* m = more(core.tree.nodes.at(index));
  if (!m || !m->active_descendant) return std::nullopt;
  const auto& name = *m->active_descendant;
  const std::size_t end = core.tree.subtree_end(index);
  for (std::size_t i = index; i <= end && i < core.tree.nodes.size(); ++i)
    if (matches(core.tree.nodes[i], name) && !core.subtree_exiting(i)) return i;
  return core.live_named(std::nullopt, name);
}

std::optional<std::size_t> a11y_index_in_list(const runtime::RuntimeCore& core, std::size_t index) {
  const Node& n = core.tree.nodes.at(index);
  if (!n.parent || !n.key) return std::nullopt;
  const auto it = core.commit.virtual_lists.find(core.tree.nodes[*n.parent].path);
  if (it == core.commit.virtual_lists.end()) return std::nullopt;
  return it->second.places.get(*n.key, it->second.keys);
}

axtree::Node a11y_node(const runtime::RuntimeCore& core, std::size_t index, axtree::Role role, const tree::Walk& walk) {
  const Node& n = core.tree.nodes.at(index);
  const auto& rec = record(n);
  const auto* m = more(n);
  const bool secret = is_private(n);
  const bool is_plain = plain(n);
  const std::string_view text = node_text(n);
  axtree::Node out;
  out.role = role;

  // Name, value and description.
  std::optional<std::string> name;
  if (auto label = label_of(n)) {
    name = std::string(n.cold->rare.label->view());
  } else if (m && m->labelled_by) {
    if (auto at = a11y_keyed(core, index, *m->labelled_by))
      if (auto words = a11y_words(core, *at); words && !words->empty()) name = std::move(words);
  }
  if (name) {
    out.label = name;
    if (role == axtree::Role::Label && is_plain && !secret) out.value = std::string(text);
  } else if (!is_plain) {
    if (roles::ak_meta(role).name_from_content)
      if (auto content = a11y_content_name(core, index); !content.empty()) out.label = std::move(content);
  } else if (!secret) {
    (role == axtree::Role::Label ? out.value : out.label) = std::string(text);
  }
  std::optional<std::string_view> compare = name ? std::optional<std::string_view>(*name) : std::nullopt;
  if (!compare && is_plain && !secret) compare = text;
  std::optional<std::string> help;
  if (const auto& h = n.cold->rare.help; h && !help_held_back(core, n)) {
    const auto th = trim(*h);
    const bool repeats = compare && th.starts_with(trim(*compare));
    if (!repeats) help = std::string(el::help::help_words(*h).view());
  }
  std::optional<std::string> described;
  if (m && m->described_by)
    if (auto at = a11y_keyed(core, index, m->described_by->view())) described = a11y_words(core, *at);
  std::optional<std::string> description;
  if (m && m->description)
    description = std::string(m->description->view());
  else if (described)
    description = std::move(described);
  else
    description = std::move(help);
  if (description && !description->empty()) out.description = std::move(description);

  // Other properties.
  if (n.key) out.author_id = *n.key;
  if (m) {
    out.invalid = m->invalid;
    if (m->read_only) out.set(Flag::ReadOnly);
    if (m->sort_order == 1) out.sort_direction = axtree::SortDirection::Ascending;
    if (m->sort_order == 2) out.sort_direction = axtree::SortDirection::Descending;
  }
  if (auto at = a11y_active_descendant(core, index)) out.active_descendant = tree::element_id(core.tree.nodes[*at].id);
  if (m) {
    if (m->busy) out.set(Flag::Busy);
    if (m->value_text) out.value = *m->value_text;
    if (m->range) {
      out.numeric_value = m->range->value;
      out.min_numeric_value = m->range->min;
      out.max_numeric_value = m->range->max;
      if (m->range->step) out.numeric_value_step = *m->range->step;
    }
    if (m->shortcut_hint) out.keyboard_shortcut = *m->shortcut_hint;
    if (m->position_in_set) out.position_in_set = m->position_in_set->first == 0 ? 0 : m->position_in_set->first - 1;
  }
  if (rec.level) out.level = *rec.level == 0 ? 0 : *rec.level - 1;
  if (rec.expanded) out.expanded = *rec.expanded;
  if (rec.checked <= 2)
    out.toggled = static_cast<axtree::Toggled>(rec.checked);
  else if (role == axtree::Role::RadioButton)
    out.toggled = n.focus && n.focus->selected ? axtree::Toggled::True : axtree::Toggled::False;
  if (roles::ak_meta(role).selectable_item) {
    if (n.focus && n.focus->selected)
      out.selected = true;
    else if (focus_group(core, index))
      out.selected = false;
  }
  if (rec.live && *rec.live <= 2)
    out.live = static_cast<axtree::Live>(*rec.live);
  else
    out.live = roles::live_default(n.role);
  const bool modal = n.handlers && n.handlers->modal;
  if (modal) out.set(Flag::Modal);
  if (!enabled(core, index)) out.set(Flag::Disabled);

  // Geometry.
  float ox = walk.offset_x, oy = walk.offset_y;
  const auto shift = scroll_shift(core, index);
  std::optional<double> max_x;
  if (shift) {
    const auto& state = core.scroll.states.at(n.id);
    out.transform = axtree::Affine{{1, 0, 0, 1, -shift->first, -shift->second}};
    out.set(Flag::ClipsChildren);
    out.scroll_y = state.offset_y;
    out.scroll_y_min = 0;
    out.scroll_y_max = std::isnan(state.max_y) ? 0 : std::max(state.max_y, 0.0);
    if (state.max_x > 0) {
      out.scroll_x = state.offset_x;
      out.scroll_x_min = 0;
      out.scroll_x_max = state.max_x;
      max_x = state.max_x;
    }
    ox += shift->first;
    oy += shift->second;
  }
  const double x0 = round32(n.rect[0] + ox), y0 = round32(n.rect[1] + oy);
  const double w = round32(std::max(n.rect[2] - n.rect[0], 0.0f)), h = round32(std::max(n.rect[3] - n.rect[1], 0.0f));
  out.bounds = axtree::Rect{x0, y0, x0 + w, y0 + h};

  // Actions.
  if (actionable(core, index)) {
    const auto* hs = n.handlers ? n.handlers.get() : nullptr;
    if ((hs && hs->on_press) || n.input) out.add(Action::Click);
    if (can_focus(core, index)) out.add(Action::Focus);
    if (hs && hs->on_secondary_press) out.add(Action::ShowContextMenu);
    if (rec.expanded && hs && hs->on_press) out.add(*rec.expanded ? Action::Collapse : Action::Expand);
    if (n.focus && n.focus->step) {
      out.add(Action::Increment);
      out.add(Action::Decrement);
      if (m && m->range && m->range->step && *m->range->step > 0) out.add(Action::SetValue);
    }
    if (n.input && n.input->on_edit) {
      out.add(Action::ReplaceSelectedText);
      out.add(Action::SetTextSelection);
      out.add(Action::SetValue);
    }
    if (shift) {
      out.add(Action::ScrollUp);
      out.add(Action::ScrollDown);
      out.add(Action::SetScrollOffset);
      if (max_x) {
        out.add(Action::ScrollLeft);
        out.add(Action::ScrollRight);
      }
    }
  }
  if (walk.scrolled) out.add(Action::ScrollIntoView);

  // Text inputs.
  if (n.input) {
    if (!n.input->placeholder.empty()) out.placeholder = n.input->placeholder;
    if (!n.input->secure) out.value = std::string(field_text(n));
    if (!n.input->on_edit) out.set(Flag::ReadOnly);
  }
  return out;
}

}  // namespace veda::a11y::node
