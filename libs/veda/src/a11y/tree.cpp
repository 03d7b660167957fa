#include <veda/a11y/tree.hpp>

#include <veda/a11y/node.hpp>
#include <veda/a11y/text/long_field.hpp>
#include <veda/a11y/text/runs.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/grid.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/core.hpp>
#include <dudo_veru/text_edit.hpp>
#include <veda_layout/hash.hpp>
#include <base/utf8.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace veda::a11y::tree {

namespace {

using axtree::Role;
using runtime::Node;
using veda_layout::hash::fx_add;

std::uint64_t hash_str(std::string_view s) { return fx_add(veda_layout::hash::FxStr{}(s), s.size()); }
std::uint64_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

const el::a11y::A11yMore* more(const Node& n) {
  const auto& rec = n.cold->rare.a11y;
  return rec.more ? rec.more.get() : nullptr;
}

bool plain(const Node& n) { return n.text && !n.input; }

bool gone(const Node& n) { return n.moved != 0 || n.hidden != 0 || n.visual.opacity <= 0.01f; }

const el::grid::Grid* grid_of(const Node& n) { return n.visual.cold->grid.get(); }

std::size_t link_count(const Node& n) { return n.text ? n.text->cold->links.size() : 0; }

bool pointer_active(const Node& n) {
  const auto* h = n.handlers ? n.handlers.get() : nullptr;
  return h && (h->on_press || h->on_drag || h->on_double_press || h->on_middle_press);
}

// What the walk of one node keeps beside its context.
struct Texts {
  std::vector<std::uint64_t> subtree;  // the hash of every text below and at each node
};

Texts text_hashes(const std::vector<Node>& nodes) {
  Texts t;
  t.subtree.assign(nodes.size(), 0);
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const Node& n = nodes[i];
    std::uint64_t own = 0;
    if (!(n.hidden != 0 || n.visual.opacity <= 0.01f || node::is_private(n))) {
      if (const auto& label = n.cold->rare.label)
        own = hash_str(label->view());
      else if (plain(n))
        own = hash_str(node::node_text(n));
    }
    t.subtree[i] = fx_add(t.subtree[i], own);
    if (n.parent && *n.parent < nodes.size()) t.subtree[*n.parent] = fx_add(t.subtree[*n.parent], t.subtree[i]);
  }
  return t;
}

std::uint64_t content_hash(const runtime::RuntimeCore& core, std::size_t i, Role role, std::uint64_t subtree_texts) {
  const Node& n = core.tree.nodes[i];
  const auto& rare = n.cold->rare;
  const auto& rec = rare.a11y;
  std::uint64_t h = fx_add(hash_str(n.role), static_cast<std::uint64_t>(role));
  h = fx_add(h, n.key ? hash_str(*n.key) + 1 : 0);
  h = fx_add(h, rare.label ? hash_str(rare.label->view()) + 1 : 0);
  h = fx_add(h, rare.help ? hash_str(*rare.help) + 1 : 0);
  h = fx_add(h, rec.level ? *rec.level + 1ull : 0);
  h = fx_add(h, rec.disabled | (rec.expanded ? 2u + *rec.expanded : 0u) << 1 | std::uint64_t{rec.checked} << 8 |
                    std::uint64_t{rec.live.value_or(255)} << 16 | std::uint64_t{rec.secure} << 24);
  if (const auto* m = more(n)) {
    if (m->position_in_set) h = fx_add(fx_add(h, m->position_in_set->first), m->position_in_set->second);
    if (m->range) {
      h = fx_add(fx_add(fx_add(h, bits(m->range->value)), bits(m->range->min)), bits(m->range->max));
      h = fx_add(h, m->range->step ? bits(*m->range->step) : 1);
    }
    h = fx_add(h, m->value_text ? hash_str(*m->value_text) : 3);
    h = fx_add(h, m->shortcut_hint ? hash_str(*m->shortcut_hint) : 5);
    h = fx_add(h, m->description ? hash_str(m->description->view()) : 7);
    h = fx_add(h, m->invalid | m->read_only << 1 | m->busy << 2 | m->sort_order << 3);
    if (m->labelled_by)
      if (auto at = node::a11y_keyed(core, i, *m->labelled_by)) h = fx_add(h, hash_str(node::a11y_words(core, *at).value_or("")));
    if (m->described_by)
      if (auto at = node::a11y_keyed(core, i, m->described_by->view()))
        h = fx_add(h, hash_str(node::a11y_words(core, *at).value_or("")));
    if (auto at = node::a11y_active_descendant(core, i)) h = fx_add(h, core.tree.nodes[*at].id);
  }
  const bool secret = node::is_private(n);
  h = fx_add(h, secret | text::long_field::a11y_uses_long_field(core, i) << 1);
  if (n.input) {
    if (!n.input->secure && n.input->edit) {
      h = fx_add(h, hash_str(n.input->edit->text.view()));
      h = fx_add(fx_add(h, n.input->edit->anchor), n.input->edit->caret);
    }
    h = fx_add(h, hash_str(n.input->placeholder) ^ (n.input->on_edit ? 1 : 0));
  } else if (n.text && !secret) {
    h = fx_add(h, hash_str(node::node_text(n)));
  }
  h = fx_add(h, link_count(n));
  if (const auto* g = grid_of(n)) {
    for (const auto& row : g->rows) h = fx_add(h, hash_str(row.text) + row.cells.size());
    h = fx_add(fx_add(h, g->columns), bits(g->row_height) ^ bits(g->cell_width) << 32);
  }
  if (n.focus) {
    const auto& f = *n.focus;
    h = fx_add(h, f.focusable | f.refused << 1 | f.group << 2 | f.selected << 3 | f.default_button << 4 |
                      (f.step ? 1 : 0) << 5);
  }
  if (const auto* hs = n.handlers ? n.handlers.get() : nullptr)
    h = fx_add(h, (hs->on_press ? 1 : 0) | (hs->on_secondary_press ? 2 : 0) | (hs->modal ? 4 : 0) |
                      (pointer_active(n) ? 8 : 0));
  h = fx_add(h, node::in_modal_scope(core, i) | node::can_focus(core, i) << 1 | node::focus_group(core, i).has_value() << 2);
  if (const auto shift = node::scroll_shift(core, i)) {
    const auto& s = core.scroll.states.at(n.id);
    h = fx_add(fx_add(fx_add(h, bits(shift->first)), bits(shift->second)), bits(s.max_x) ^ bits(s.max_y) << 1);
  }
  for (float v : n.rect) h = fx_add(h, bits(v));
  h = fx_add(h, bits(n.zoom));
  h = fx_add(h, subtree_texts);
  h = fx_add(h, node::a11y_index_in_list(core, i).value_or(static_cast<std::size_t>(-1)) + 1);
  return h;
}

// The name a presentational parent gives its children; none when blank.
std::optional<std::string> parent_name(const runtime::RuntimeCore& core, std::size_t p, Role role) {
  const Node& n = core.tree.nodes[p];
  if (node::is_private(n)) return std::nullopt;
  std::optional<std::string> name;
  if (const auto& label = n.cold->rare.label; label && !trim(label->view()).empty())
    name = std::string(label->view());
  else if (const auto* m = more(n); m && m->labelled_by) {
    if (auto at = node::a11y_keyed(core, p, *m->labelled_by)) name = node::a11y_words(core, *at);
  } else if (roles::ak_meta(role).name_from_content)
    name = node::a11y_words(core, p);
  if (name && trim(*name).empty()) name.reset();
  return name;
}

std::optional<std::size_t> focused_index(const runtime::RuntimeCore& core) {
  const auto& f = core.keyboard.focus.focus;
  if (!f.focused || !f.path) return std::nullopt;
  for (std::size_t i = 0; i < core.tree.nodes.size(); ++i)
    if (core.tree.nodes[i].path == *f.path) return i;
  return std::nullopt;
}

Walk root_walk(const runtime::RuntimeCore& core) {
  Walk w;
  w.clip_bottom = core.viewport[1];
  return w;
}

// What a child inherits from its parent p: p's clip band and scroll shift.
void inherit(const runtime::RuntimeCore& core, Walk& w, std::size_t p) {
  const Node& pn = core.tree.nodes[p];
  const bool clips = pn.cold->rare.scroll_mode || pn.visual.cold->clip_radius.has_value() || pn.visual.cold->clip_corners.has_value();
  if (clips) {
    w.clip_top = std::max(w.clip_top, pn.rect[1]);
    w.clip_bottom = std::min(w.clip_bottom, pn.rect[3]);
  }
  if (const auto shift = node::scroll_shift(core, p)) {
    w.offset_x += shift->first;
    w.offset_y += shift->second;
    w.scrolled = true;
  }
}

axtree::Rect rounded(double x, double y, double w, double h) {
  const double x0 = node::round32(x), y0 = node::round32(y);
  return {x0, y0, x0 + node::round32(std::max(w, 0.0)), y0 + node::round32(std::max(h, 0.0))};
}

}  // namespace

axtree::NodeId element_id(std::uint64_t node_id) {
  if (node_id == 0 || node_id >= (std::uint64_t{1} << 48)) return 0;
  return node_id * BLOCK;
}

bool Signature::same_but_scroll(const Signature& o) const {
  Signature a = *this, b = o;
  a.scroll_checksum = b.scroll_checksum = 0;
  a.input_layout = b.input_layout = 0;
  return a == b;
}

Walk walk_of(const runtime::RuntimeCore& core, std::size_t index) {
  const auto& nodes = core.tree.nodes;
  std::vector<std::size_t> chain;
  for (std::size_t at = index; nodes[at].parent && *nodes[at].parent < at; at = *nodes[at].parent)
    chain.push_back(*nodes[at].parent);
  Walk w = root_walk(core);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) inherit(core, w, *it);
  return w;
}

void a11y_activate(runtime::RuntimeCore& core, std::string label) {
  if (!core.a11y_tree)
    core.a11y_tree = {new A11yTree(), runtime::A11yTreeDrop{+[](A11yTree* tree) { delete tree; }}};
  auto& t = *core.a11y_tree;
  t.full_rebuild = true;
  t.signature.frame_state = 2;
  t.fallback_title = std::move(label);
}

axtree::TreeDescription a11y_info() { return {ROOT, "Veda", "0.0.1"}; }

WalkResult a11y_walk(const runtime::RuntimeCore& core) {
  const auto& nodes = core.tree.nodes;
  WalkResult out;
  Slot root;
  root.id = ROOT;
  root.role = Role::Window;
  root.walk = root_walk(core);
  out.slots.push_back(root);

  const Texts texts = text_hashes(nodes);
  const auto& modal = core.keyboard.modal;
  std::vector<std::uint8_t> scope_below;
  if (modal) {
    scope_below.assign(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size() && i < modal->mask.size(); ++i) {
      if (!modal->mask[i]) continue;
      for (auto at = nodes[i].parent; at && !scope_below[*at]; at = nodes[*at].parent) scope_below[*at] = 1;
    }
  }
  const auto focused = focused_index(core);
  std::vector<Walk> walks(nodes.size());
  std::unordered_map<std::size_t, std::optional<std::string>> names;

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& u = nodes[i];
    Walk w = root_walk(core);
    if (u.parent && *u.parent < i) {
      w = walks[*u.parent];
      inherit(core, w, *u.parent);
    }
    walks[i] = w;
    if (w.skip || gone(u)) {
      walks[i].skip = true;
      continue;
    }
    const auto phase = core.scene.phase(u.id);
    if (!core.scene.contains(u.id) || (phase && phase->kind == dovu_diradi::scene::Phase::Kind::Leaving)) {
      walks[i].skip = true;
      continue;
    }
    if (modal && !(i < modal->mask.size() && modal->mask[i]) && !scope_below[i]) {
      walks[i].skip = true;
      continue;
    }
    const auto role = node::a11y_role(core, i);
    if (!role) continue;
    const Slot& parent_slot = out.slots[w.slot];
    if (parent_slot.index && roles::ak_meta(parent_slot.role).presentational_children && !u.input &&
        !node::can_focus(core, i) && !pointer_active(u)) {
      const std::size_t p = *parent_slot.index;
      auto it = names.find(p);
      if (it == names.end()) it = names.emplace(p, parent_name(core, p, parent_slot.role)).first;
      if (const auto& name = it->second) {
        if (u.text) {
          const auto t = trim(node::node_text(u));
          if (!t.empty() && link_count(u) == 0 && name->find(t) != std::string::npos) continue;
        } else {
          const auto& label = u.cold->rare.label;
          const bool says_more = label && !trim(label->view()).empty() && name->find(label->view()) == std::string::npos;
          if (!says_more && !grid_of(u)) continue;
        }
      }
    }
    const axtree::NodeId id = element_id(u.id);
    if (id == 0) continue;
    Slot s;
    s.index = i;
    s.parent = w.slot;
    s.walk = w;
    s.id = id;
    s.role = *role;
    s.hash = content_hash(core, i, *role, texts.subtree[i]);
    out.links.emplace_back(w.slot, id);
    if (const auto* m = more(u); m && m->position_in_set) out.slots[w.slot].size_of_set = m->position_in_set->second;
    if (focused && *focused == i) out.focus = id;
    walks[i].slot = out.slots.size();
    out.slots.push_back(s);
    if (node::scroll_shift(core, i)) out.scroll_containers.emplace_back(i, w);
    if (u.input && text::long_field::a11y_uses_long_field(core, i)) {
      out.long_fields.push_back({w, i, text::long_field::a11y_lines_box_print(core, i, long_field_view(w))});
    }
  }

  // Children and set sizes into each slot's hash.
  std::vector<std::uint64_t> kids(out.slots.size(), 0);
  for (const auto& [parent, child] : out.links) kids[parent] = fx_add(kids[parent], child);
  for (std::size_t s = 0; s < out.slots.size(); ++s) {
    auto& slot = out.slots[s];
    slot.hash = fx_add(fx_add(slot.hash, kids[s]), slot.size_of_set ? *slot.size_of_set + 1 : 0);
  }
  // The root covers the window, the title, the tooltip and the announcement.
  auto& r = out.slots[0];
  r.hash = fx_add(r.hash, bits(core.viewport[0]) | bits(core.viewport[1]) << 32);
  r.hash = fx_add(r.hash, bits(core.scale));
  r.hash = fx_add(r.hash, hash_str(core.host.title.text));
  r.hash = fx_add(r.hash, hash_str(core.a11y_announcement.message) ^ core.a11y_announcement.counter);
  return out;
}

namespace {

void grid_rows(const Node& n, axtree::NodeId id, const Walk& w, const el::grid::Grid& g, std::uint64_t hash,
               std::vector<Built>& out, std::vector<axtree::NodeId>& children) {
  std::size_t rows = g.rows.size();
  const float box_h = n.rect[3] - n.rect[1];
  if (g.row_height > 0) rows = std::min<std::size_t>(rows, static_cast<std::size_t>(std::ceil(box_h / g.row_height)));
  for (std::size_t j = 0; j < rows; ++j) {
    const auto reading = g.rows[j].reading();
    std::string text = reading.text;
    auto columns = reading.columns;
    const bool wraps = j < g.wraps.size() && g.wraps[j];
    if (wraps) {
      std::size_t used = columns.empty() ? 0 : columns.back().first + std::max<std::uint16_t>(columns.back().second, 1);
      for (; used < g.columns; ++used) {
        text.push_back(' ');
        columns.emplace_back(static_cast<std::uint16_t>(used), 1);
      }
    } else if (j + 1 < rows) {
      const std::uint16_t after = columns.empty() ? 0 : columns.back().first + std::max<std::uint16_t>(columns.back().second, 1);
      text.push_back('\n');
      columns.emplace_back(after, 0);
    }
    axtree::Node row;
    row.role = Role::TextRun;
    const double x0 = n.rect[0] + w.offset_x, y0 = n.rect[1] + j * g.row_height + w.offset_y;
    row.bounds = axtree::Rect{node::round32(x0), node::round32(y0), node::round32(x0 + g.columns * g.cell_width),
                              node::round32(y0 + g.row_height)};
    std::size_t k = 0;
    bool in_word = false;
    for (std::size_t b = 0; b < text.size() && k < columns.size(); ++k) {
      char32_t cp = 0;
      std::size_t len = base::utf8::decode(text, b, cp);
      if (len == 0) len = 1;
      row.character_lengths.push_back(static_cast<std::uint8_t>(len));
      row.character_positions.push_back(columns[k].first * g.cell_width);
      row.character_widths.push_back(columns[k].second * g.cell_width);
      const bool word = !(cp == ' ' || cp == '\n' || cp == '\t');
      if (word && !in_word) row.word_starts.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(k, 255)));
      in_word = word;
      b += len;
    }
    row.value = std::move(text);
    const axtree::NodeId rid = id + std::min<std::uint64_t>(j + 1, LAST_RUN);
    children.push_back(rid);
    out.push_back({rid, std::move(row), hash});
  }
}

// One text-run record per run; a field's selection points into them.
void text_runs(const Node& n, axtree::NodeId id, const Walk& w, const text::runs::NodeRuns& runs, std::uint64_t hash,
               axtree::Node& rec, std::vector<Built>& out, std::vector<axtree::NodeId>& children) {
  const std::string_view text = runs.text();
  const auto& lines = runs.lines;
  auto run_id = [&](std::size_t k) { return id + std::min<std::uint64_t>(k + 1, LAST_RUN); };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& line = lines[k];
    axtree::Node run;
    run.role = Role::TextRun;
    if (line.start <= line.end && line.end <= text.size()) run.value = std::string(text.substr(line.start, line.end - line.start));
    run.text_direction = line.rtl ? axtree::TextDirection::RightToLeft : axtree::TextDirection::LeftToRight;
    if (line.continued && k > 0) run.previous_on_line = run_id(k - 1);
    if (k + 1 < lines.size() && lines[k + 1].continued) run.next_on_line = run_id(k + 1);
    run.bounds = rounded(line.x + w.offset_x, line.y + w.offset_y, line.width, line.height);
    run.character_lengths = line.char_lens;
    run.character_positions = line.positions;
    run.character_widths = line.widths;
    run.word_starts = line.word_starts;
    children.push_back(run_id(k));
    out.push_back({run_id(k), std::move(run), hash});
  }
  if (!n.input || !n.input->edit || n.input->secure) return;
  const auto& edit = *n.input->edit;
  std::size_t anchor = 0, focus = 0;
  if (edit.composition) {
    anchor = focus = runtime::commit::text_layout::caret_index(edit, text.size());
  } else {
    anchor = edit.display_index(edit.anchor);
    focus = edit.display_index(edit.caret);
  }
  auto at = [&](std::size_t offset) {
    const auto p = text::runs::position(lines, offset);
    return p ? axtree::TextPosition{run_id(p->first), p->second} : axtree::TextPosition{id, offset};
  };
  rec.text_selection = axtree::TextSelection{at(anchor), at(focus)};
}

void links(const runtime::RuntimeCore& core, std::size_t i, axtree::NodeId id, const Walk& w, std::uint64_t hash,
           std::vector<Built>& out, std::vector<axtree::NodeId>& children) {
  const Node& n = core.tree.nodes[i];
  if (!n.text) return;
  const auto& all = n.text->cold->links;
  const std::string_view source = node::node_text(n);
  const bool live = node::actionable(core, i);
  for (std::size_t j = 0; j < all.size(); ++j) {
    const auto& link = all[j];
    axtree::Node rec;
    rec.role = roles::map(link.role, {}).get().value_or(Role::Link);
    if (link.label)
      rec.label = *link.label;
    else if (link.range.start <= link.range.end && link.range.end <= source.size())
      rec.label = std::string(source.substr(link.range.start, link.range.end - link.range.start));
    else
      rec.label = std::string();
    rec.author_id = link.id;
    if (rec.role == Role::Link && link.id.find("://") != std::string::npos) rec.url = link.id;
    // Link boxes come from the selection's text geometry once it lands; until then a link
    // covers its text's box.
    rec.bounds = rounded(n.rect[0] + w.offset_x, n.rect[1] + w.offset_y, n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]);
    if (live) {
      rec.add(axtree::Action::Click);
      if (node::can_focus(core, i)) rec.add(axtree::Action::Focus);
      if (n.handlers && n.handlers->on_secondary_press) rec.add(axtree::Action::ShowContextMenu);
    }
    const axtree::NodeId lid = id + FIRST_LINK + std::min<std::uint64_t>(j, 32767);
    children.push_back(lid);
    out.push_back({lid, std::move(rec), hash});
  }
}

}  // namespace

std::vector<Built> a11y_build(const runtime::RuntimeCore& core, const WalkResult& walk,
                              const std::vector<std::uint8_t>& changed, std::string_view fallback_title,
                              bool hold_announcement) {
  std::vector<Built> out;
  std::vector<std::vector<axtree::NodeId>> kids(walk.slots.size());
  for (const auto& [parent, child] : walk.links)
    if (changed[parent]) kids[parent].push_back(child);

  for (std::size_t s = 0; s < walk.slots.size(); ++s) {
    if (!changed[s]) continue;
    const Slot& slot = walk.slots[s];
    if (!slot.index) {
      axtree::Node root;
      root.role = Role::Window;
      root.transform = axtree::Affine{{core.scale, 0, 0, core.scale, 0, 0}};
      root.bounds = rounded(0, 0, core.viewport[0], core.viewport[1]);
      const auto& title = core.host.title;
      std::string label = title.state != runtime::window_requests::Title::State::None ? title.text
                                                                                        : std::string(fallback_title);
      if (!label.empty()) root.label = std::move(label);
      root.children = std::move(kids[s]);
      root.children.push_back(ANNOUNCEMENT);
      out.push_back({ROOT, std::move(root), slot.hash});
      const auto& a = core.a11y_announcement;
      axtree::Node note;
      note.role = Role::Status;
      note.bounds = axtree::Rect{0, 0, 1, 1};
      note.live = a.assertive ? axtree::Live::Assertive : axtree::Live::Polite;
      if (!trim(a.message).empty() && !hold_announcement)
        note.label = a.message + (a.counter % 2 == 0 ? "\u200B" : "");
      out.push_back({ANNOUNCEMENT, std::move(note), slot.hash});
      continue;
    }
    const std::size_t i = *slot.index;
    const Node& n = core.tree.nodes[i];
    axtree::Node rec = node::a11y_node(core, i, slot.role, slot.walk);
    if (const auto it = core.commit.virtual_lists.find(n.path); it != core.commit.virtual_lists.end())
      rec.size_of_set = it->second.keys.size();
    if (!rec.position_in_set)
      if (auto at = node::a11y_index_in_list(core, i)) rec.position_in_set = *at;
    if (slot.size_of_set) rec.size_of_set = *slot.size_of_set;
    std::vector<Built> synthetic;
    std::vector<axtree::NodeId> children;
    if (const auto* g = grid_of(n)) {
      grid_rows(n, slot.id, slot.walk, *g, slot.hash, synthetic, children);
    } else if (n.text || n.input) {
      const bool long_field = text::long_field::a11y_uses_long_field(core, i);
      auto runs = long_field ? std::nullopt : text::runs::a11y_lines(core, i);
      if (long_field && n.input && n.input->edit) {
        // The whole text is the value; the line box under it is built by the update.
        const auto& edit = *n.input->edit;
        rec.text_selection = axtree::TextSelection{{slot.id, edit.anchor}, {slot.id, edit.caret}};
        children.push_back(slot.id + LINE_BOX);
      } else if (runs && !runs->lines.empty()) {
        text_runs(n, slot.id, slot.walk, *runs, slot.hash, rec, synthetic, children);
      } else if (n.input && !n.input->secure) {
        std::size_t anchor = n.input->selection_start, focus = n.input->selection_end;
        if (n.input->edit) {
          anchor = n.input->edit->anchor;
          focus = n.input->edit->caret;
        }
        rec.text_selection = axtree::TextSelection{{slot.id, anchor}, {slot.id, focus}};
      }
    }
    links(core, i, slot.id, slot.walk, slot.hash, synthetic, children);
    children.insert(children.end(), kids[s].begin(), kids[s].end());
    rec.children = std::move(children);
    out.push_back({slot.id, std::move(rec), slot.hash});
    for (auto& b : synthetic) out.push_back(std::move(b));
  }
  return out;
}

}  // namespace veda::a11y::tree
