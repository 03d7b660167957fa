// The bus's text interfaces of an element: its text in characters as the bus counts them, the
// links among its children, and the editing of an editable text.
#include "atspi.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::ui::desktop_accessibility {

namespace {

// --- AtkText -----------------------------------------------------------------------------------

std::optional<as::TextAnswer> ask(AtkObject* o, const as::Element& e, as::TextQuestion q) {
  if (!has_selector(e, as::Selector::NumberOfCharacters)) return std::nullopt;
  return view_of(o)->server()->text(e.id, q);
}

// The element's whole text: what its text questions answer, else its value or label.
std::optional<Chars> chars_of(AtkObject* o, const as::Element& e) {
  as::TextQuestion q;
  q.selector = as::Selector::StringForRange;
  q.range = {0, INT64_MAX / 4};
  if (auto a = ask(o, e, q); a && a->text) return Chars(*a->text);
  if (e.value && !e.toggled && !e.number) return Chars(*e.value);
  if (e.role == "AXStaticText" && e.label) return Chars(*e.label);
  if (text_role(e)) return Chars("");
  return std::nullopt;
}

struct TextOf {
  as::Element e;
  Chars chars;
};
std::optional<TextOf> text_of(AtkText* t) {
  AtkObject* o = ATK_OBJECT(t);
  auto e = element_of(o);
  if (!e) return std::nullopt;
  auto c = chars_of(o, *e);
  if (!c) return std::nullopt;
  return TextOf{std::move(*e), std::move(*c)};
}

gchar* text_get_text(AtkText* t, gint start, gint end) {
  auto x = text_of(t);
  return x ? g_strdup(x->chars.slice(start, end).c_str()) : nullptr;
}

gint text_get_character_count(AtkText* t) {
  auto x = text_of(t);
  return x ? x->chars.count() : 0;
}

// The selection in characters (start, end); the caret at the end of the text when unknown.
std::pair<gint, gint> selection_chars(AtkText* t, const TextOf& x) {
  as::TextQuestion q;
  q.selector = as::Selector::SelectedTextRange;
  if (auto a = ask(ATK_OBJECT(t), x.e, q); a && a->range)
    return {x.chars.char_at_unit(a->range->location), x.chars.char_at_unit(a->range->location + a->range->length)};
  return {x.chars.count(), x.chars.count()};
}

gint text_get_caret_offset(AtkText* t) {
  auto x = text_of(t);
  return x ? selection_chars(t, *x).second : -1;
}

gboolean select_chars(AtkText* t, gint start, gint end) {
  auto x = text_of(t);
  if (!x || start < 0 || end < 0 || start > x->chars.count() || end > x->chars.count()) return FALSE;
  if (start > end) std::swap(start, end);
  as::TextQuestion q;
  q.selector = as::Selector::SetSelectedTextRange;
  q.range = {x->chars.units[start], x->chars.units[end] - x->chars.units[start]};
  return ask(ATK_OBJECT(t), x->e, q).has_value();
}

gboolean text_set_caret_offset(AtkText* t, gint offset) { return select_chars(t, offset, offset); }

gint text_get_n_selections(AtkText* t) {
  auto x = text_of(t);
  if (!x) return 0;
  const auto [s, e] = selection_chars(t, *x);
  return s == e ? 0 : 1;
}

gchar* text_get_selection(AtkText* t, gint n, gint* start, gint* end) {
  *start = *end = 0;
  auto x = text_of(t);
  if (!x || n != 0) return nullptr;
  const auto [s, e] = selection_chars(t, *x);
  if (s == e) return nullptr;
  *start = s;
  *end = e;
  return g_strdup(x->chars.slice(s, e).c_str());
}

gboolean text_set_selection(AtkText* t, gint n, gint start, gint end) { return n == 0 && select_chars(t, start, end); }
gboolean text_add_selection(AtkText* t, gint start, gint end) { return select_chars(t, start, end); }
gboolean text_remove_selection(AtkText* t, gint n) {
  const gint caret = text_get_caret_offset(t);
  return n == 0 && caret >= 0 && select_chars(t, caret, caret);
}

gunichar text_get_character_at_offset(AtkText* t, gint offset) {
  auto x = text_of(t);
  if (!x || offset < 0 || offset >= x->chars.count()) return 0;
  const std::string one = x->chars.slice(offset, offset + 1);
  return g_utf8_get_char_validated(one.c_str(), static_cast<gssize>(one.size()));
}

// The characters between the line breaks around an offset, the break after it included.
std::pair<gint, gint> paragraph_around(const Chars& c, gint offset) {
  const auto brk = [&](gint i) { return c.slice(i, i + 1) == "\n"; };
  gint s = offset, e = offset;
  while (s > 0 && !brk(s - 1)) --s;
  while (e < c.count() && !brk(e)) ++e;
  if (e < c.count()) ++e;
  return {s, e};
}

// The line as the text's layout breaks it, where the element answers line questions; its
// paragraph otherwise.
std::pair<gint, gint> line_around(AtkText* t, const TextOf& x, gint offset) {
  as::TextQuestion q;
  q.selector = as::Selector::LineForIndex;
  q.index = x.chars.units[offset];
  if (auto line = ask(ATK_OBJECT(t), x.e, q); line && line->number && *line->number >= 0) {
    q.selector = as::Selector::RangeForLine;
    q.index = *line->number;
    if (auto r = ask(ATK_OBJECT(t), x.e, q); r && r->range) {
      const std::int64_t from = r->range->location, to = from + r->range->length;
      const std::int64_t at = x.chars.units[offset];
      // A line that does not hold the offset is an answer from another text: not trusted.
      if (from >= 0 && from <= at && at <= to && (at < to || offset == x.chars.count()))
        return {x.chars.char_at_unit(from), x.chars.char_at_unit(to)};
    }
  }
  return paragraph_around(x.chars, offset);
}

// Characters one at a time; words between spaces; lines as laid out; paragraphs between
// line breaks; sentences the whole text.
gchar* text_get_string_at_offset(AtkText* t, gint offset, AtkTextGranularity g, gint* start, gint* end) {
  *start = *end = 0;
  auto x = text_of(t);
  if (!x || offset < 0 || offset > x->chars.count()) return nullptr;
  const gint n = x->chars.count();
  gint s = 0, e = n;
  if (g == ATK_TEXT_GRANULARITY_CHAR) {
    s = std::min(offset, n);
    e = std::min(offset + 1, n);
  } else if (g == ATK_TEXT_GRANULARITY_WORD) {
    const auto space = [&](gint i) { return x->chars.slice(i, i + 1) == " "; };
    s = std::min(offset, n);
    while (s > 0 && !space(s - 1)) --s;
    e = s;
    while (e < n && !space(e)) ++e;
    while (e < n && space(e)) ++e;
  } else if (g == ATK_TEXT_GRANULARITY_LINE) {
    std::tie(s, e) = line_around(t, *x, offset);
  } else if (g == ATK_TEXT_GRANULARITY_PARAGRAPH) {
    std::tie(s, e) = paragraph_around(x->chars, offset);
  }
  *start = s;
  *end = e;
  return g_strdup(x->chars.slice(s, e).c_str());
}

void range_extents(AtkText* t, gint start, gint end, AtkCoordType type, AtkTextRectangle* r) {
  *r = {0, 0, 0, 0};
  auto x = text_of(t);
  if (!x || start < 0 || end < start || end > x->chars.count()) return;
  as::TextQuestion q;
  q.selector = as::Selector::FrameForRange;
  q.range = {x->chars.units[start], x->chars.units[end] - x->chars.units[start]};
  auto a = ask(ATK_OBJECT(t), x->e, q);
  const as::Frame f = a && a->frame ? *a->frame : x->e.frame;
  const AtkRectangle b = view_of(ATK_OBJECT(t))->to_bus(f, type);
  *r = {b.x, b.y, b.width, b.height};
}

void text_get_character_extents(AtkText* t, gint offset, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  AtkTextRectangle r;
  range_extents(t, offset, offset + 1, type, &r);
  *x = r.x;
  *y = r.y;
  *w = r.width;
  *h = r.height;
}

void text_get_range_extents(AtkText* t, gint start, gint end, AtkCoordType type, AtkTextRectangle* r) {
  range_extents(t, start, end, type, r);
}

gint text_get_offset_at_point(AtkText* t, gint px, gint py, AtkCoordType type) {
  auto x = text_of(t);
  if (!x) return -1;
  as::TextQuestion q;
  q.selector = as::Selector::RangeForPosition;
  q.point = view_of(ATK_OBJECT(t))->from_bus(px, py, type);
  auto a = ask(ATK_OBJECT(t), x->e, q);
  return a && a->range ? x->chars.char_at_unit(a->range->location) : -1;
}

}  // namespace

void text_init(AtkTextIface* i) {
  i->get_text = text_get_text;
  i->get_character_count = text_get_character_count;
  i->get_caret_offset = text_get_caret_offset;
  i->set_caret_offset = text_set_caret_offset;
  i->get_n_selections = text_get_n_selections;
  i->get_selection = text_get_selection;
  i->set_selection = text_set_selection;
  i->add_selection = text_add_selection;
  i->remove_selection = text_remove_selection;
  i->get_character_at_offset = text_get_character_at_offset;
  i->get_string_at_offset = text_get_string_at_offset;
  i->get_character_extents = text_get_character_extents;
  i->get_range_extents = text_get_range_extents;
  i->get_offset_at_point = text_get_offset_at_point;
}

namespace {

// --- AtkHypertext and AtkHyperlink: the link elements among a text's children --------------------

struct LinkSpan {
  as::ElementId id;
  gint start;
  gint end;
};

// A text's links in order, each where its words first stand in the text after the one before
// (the tree gives a link its words, not its place); a link whose words are not there stands
// empty where the last one ended.
std::vector<LinkSpan> link_spans(AtkObject* o) {
  std::vector<LinkSpan> out;
  auto* v = view_of(o);
  auto e = element_of(o);
  if (!e || !v->server()) return out;
  const auto chars = chars_of(o, *e);
  gint from = 0;
  for (as::ElementId c : e->children) {
    auto ce = v->server()->element(c);
    if (!ce || ce->role != "AXLink") continue;
    LinkSpan span{c, from, from};
    const std::string words = ce->label.value_or("");
    if (chars && !words.empty()) {
      const std::size_t at = chars->text.find(words, chars->bytes[from]);
      if (at != std::string::npos) {
        const auto byte_char = [&](std::size_t b) {
          return static_cast<gint>(std::lower_bound(chars->bytes.begin(), chars->bytes.end(), b) - chars->bytes.begin());
        };
        span.start = byte_char(at);
        span.end = byte_char(at + words.size());
      }
    }
    from = span.end;
    out.push_back(span);
  }
  return out;
}

gint hypertext_get_n_links(AtkHypertext* h) { return static_cast<gint>(link_spans(ATK_OBJECT(h)).size()); }

AtkHyperlink* hypertext_get_link(AtkHypertext* h, gint i) {
  AtkObject* o = ATK_OBJECT(h);
  const auto spans = link_spans(o);
  if (i < 0 || static_cast<std::size_t>(i) >= spans.size()) return nullptr;
  if (!view_of(o)->object(spans[i].id, o)) return nullptr;
  // A reference for the caller: the bridge lets go of what it is handed.
  AtkHyperlink* link = view_of(o)->hyperlink(spans[i].id);
  return link ? ATK_HYPERLINK(g_object_ref(link)) : nullptr;
}

gint hypertext_get_link_index(AtkHypertext* h, gint offset) {
  const auto spans = link_spans(ATK_OBJECT(h));
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (spans[i].start <= offset && offset < spans[i].end) return static_cast<gint>(i);
  return -1;
}

}  // namespace

void hypertext_init(AtkHypertextIface* i) {
  i->get_link = hypertext_get_link;
  i->get_n_links = hypertext_get_n_links;
  i->get_link_index = hypertext_get_link_index;
}

namespace {

AtkHyperlink* hyperlink_impl_get(AtkHyperlinkImpl* impl) {
  AtkObject* o = ATK_OBJECT(impl);
  auto* v = view_of(o);
  if (!v || !element_of(o)) return nullptr;
  AtkHyperlink* link = v->hyperlink(self(o)->id);
  return link ? ATK_HYPERLINK(g_object_ref(link)) : nullptr;
}

}  // namespace

void hyperlink_impl_init(AtkHyperlinkImplIface* i) { i->get_hyperlink = hyperlink_impl_get; }

namespace {

// The link's element, and its object with its text as parent.
std::optional<as::Element> link_element(AtkHyperlink* l) {
  auto* v = link_self(l)->view;
  if (!v || !v->server()) return std::nullopt;
  return v->served(link_self(l)->id);
}

AtkObject* link_object(AtkHyperlink* l) {
  auto* v = link_self(l)->view;
  return v && link_element(l) ? v->object(link_self(l)->id, nullptr) : nullptr;
}

std::optional<LinkSpan> link_span(AtkHyperlink* l) {
  AtkObject* o = link_object(l);
  if (!o || !o->accessible_parent || !view_of(o->accessible_parent)) return std::nullopt;
  for (const LinkSpan& s : link_spans(o->accessible_parent))
    if (s.id == link_self(l)->id) return s;
  return std::nullopt;
}

gchar* hyperlink_get_uri(AtkHyperlink* l, gint i) {
  auto e = link_element(l);
  if (!e || i != 0) return nullptr;
  const std::string uri = e->url ? *e->url : e->identifier.value_or("");
  return g_strdup(uri.c_str());
}

AtkObject* hyperlink_get_object(AtkHyperlink* l, gint i) { return i == 0 ? link_object(l) : nullptr; }

gint hyperlink_get_start_index(AtkHyperlink* l) {
  auto s = link_span(l);
  return s ? s->start : -1;
}

gint hyperlink_get_end_index(AtkHyperlink* l) {
  auto s = link_span(l);
  return s ? s->end : -1;
}

gboolean hyperlink_is_valid(AtkHyperlink* l) { return link_element(l).has_value(); }
gint hyperlink_get_n_anchors(AtkHyperlink* l) { return link_element(l) ? 1 : 0; }
guint hyperlink_link_state(AtkHyperlink*) { return 0; }
gboolean hyperlink_is_selected_link(AtkHyperlink* l) {
  auto e = link_element(l);
  return e && e->focused;
}

void hyperlink_class_init(gpointer klass, gpointer) {
  auto* k = ATK_HYPERLINK_CLASS(klass);
  k->get_uri = hyperlink_get_uri;
  k->get_object = hyperlink_get_object;
  k->get_end_index = hyperlink_get_end_index;
  k->get_start_index = hyperlink_get_start_index;
  k->is_valid = hyperlink_is_valid;
  k->get_n_anchors = hyperlink_get_n_anchors;
  k->link_state = hyperlink_link_state;
  k->is_selected_link = hyperlink_is_selected_link;
}

}  // namespace

GType hyperlink_type() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(VedaHyperlinkClass), nullptr, nullptr, hyperlink_class_init, nullptr, nullptr,
                         sizeof(VedaHyperlink), 0, nullptr, nullptr};
    return g_type_register_static(ATK_TYPE_HYPERLINK, "VedaHyperlink", &info, GTypeFlags(0));
  }();
  return type;
}

namespace {

// --- AtkEditableText ---------------------------------------------------------------------------

bool replace_all(AtkEditableText* t, const std::string& text) {
  AtkObject* o = ATK_OBJECT(t);
  auto e = element_of(o);
  return e && e->editable && !e->read_only && view_of(o)->server()->set_value(e->id, text);
}

void editable_set_text_contents(AtkEditableText* t, const gchar* s) { replace_all(t, s ? s : ""); }

void editable_insert_text(AtkEditableText* t, const gchar* s, gint length, gint* position) {
  auto x = text_of(ATK_TEXT(t));
  if (!x || !s || !position || *position < 0 || *position > x->chars.count()) return;
  const std::string add = length < 0 ? std::string(s) : std::string(s, strnlen(s, static_cast<std::size_t>(length)));
  const std::string next = x->chars.slice(0, *position) + add + x->chars.slice(*position, -1);
  if (replace_all(t, next)) *position += Chars(add).count();
}

void editable_delete_text(AtkEditableText* t, gint start, gint end) {
  auto x = text_of(ATK_TEXT(t));
  if (!x || start < 0 || start > x->chars.count()) return;
  end = x->chars.clamp(end, true);
  if (end <= start) return;
  replace_all(t, x->chars.slice(0, start) + x->chars.slice(end, -1));
}

}  // namespace

void editable_init(AtkEditableTextIface* i) {
  i->set_text_contents = editable_set_text_contents;
  i->insert_text = editable_insert_text;
  i->delete_text = editable_delete_text;
}

}  // namespace platform::ui::desktop_accessibility
