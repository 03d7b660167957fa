// The bus's interfaces of controls: a value's number and range, and the chosen child of a
// group.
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

// --- AtkValue ----------------------------------------------------------------------------------

std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void put_number(GValue* out, std::optional<double> v) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v.value_or(0));
}

void value_get_current(AtkValue* v, GValue* out) {
  auto e = element_of(ATK_OBJECT(v));
  put_number(out, e ? e->number : std::nullopt);
}
void value_get_minimum(AtkValue* v, GValue* out) {
  auto e = element_of(ATK_OBJECT(v));
  put_number(out, e ? e->minimum : std::nullopt);
}
void value_get_maximum(AtkValue* v, GValue* out) {
  auto e = element_of(ATK_OBJECT(v));
  put_number(out, e ? e->maximum : std::nullopt);
}
void value_get_increment(AtkValue* v, GValue* out) {
  auto e = element_of(ATK_OBJECT(v));
  put_number(out, e ? e->step : std::nullopt);
}

bool set_number(AtkValue* v, double number) {
  AtkObject* o = ATK_OBJECT(v);
  auto e = element_of(o);
  return e && e->number && std::isfinite(number) && view_of(o)->server()->set_value(e->id, number_text(number));
}

gboolean value_set_current(AtkValue* v, const GValue* in) {
  if (!in || !G_VALUE_HOLDS(in, G_TYPE_DOUBLE)) {
    if (!in) return FALSE;
    GValue d = G_VALUE_INIT;
    g_value_init(&d, G_TYPE_DOUBLE);
    if (!g_value_transform(in, &d)) return FALSE;
    return set_number(v, g_value_get_double(&d));
  }
  return set_number(v, g_value_get_double(in));
}

void value_get_value_and_text(AtkValue* v, gdouble* value, gchar** text) {
  auto e = element_of(ATK_OBJECT(v));
  if (value) *value = e && e->number ? *e->number : 0;
  if (text) *text = e && e->value ? g_strdup(e->value->c_str()) : nullptr;
}

AtkRange* value_get_range(AtkValue* v) {
  auto e = element_of(ATK_OBJECT(v));
  if (!e || !e->minimum || !e->maximum) return nullptr;
  return atk_range_new(*e->minimum, *e->maximum, nullptr);
}

gdouble value_get_step(AtkValue* v) {
  auto e = element_of(ATK_OBJECT(v));
  return e && e->step ? *e->step : 0;
}

void value_set_value(AtkValue* v, gdouble number) { set_number(v, number); }

}  // namespace

void value_init(AtkValueIface* i) {
  i->get_current_value = value_get_current;
  i->get_maximum_value = value_get_maximum;
  i->get_minimum_value = value_get_minimum;
  i->set_current_value = value_set_current;
  i->get_minimum_increment = value_get_increment;
  i->get_value_and_text = value_get_value_and_text;
  i->get_range = value_get_range;
  i->get_increment = value_get_step;
  i->set_value = value_set_value;
}

namespace {

// --- AtkSelection: the checked or selected child of a group ---------------------------------------

std::vector<as::ElementId> chosen_children(AtkObject* o) {
  std::vector<as::ElementId> out;
  auto e = element_of(o);
  if (!e) return out;
  for (as::ElementId c : e->children) {
    auto ce = view_of(o)->server()->element(c);
    if (ce && ((ce->selected && *ce->selected) || (ce->toggled && *ce->toggled == 1))) out.push_back(c);
  }
  return out;
}

gint selection_get_count(AtkSelection* s) { return static_cast<gint>(chosen_children(ATK_OBJECT(s)).size()); }

AtkObject* selection_ref(AtkSelection* s, gint i) {
  AtkObject* o = ATK_OBJECT(s);
  const auto chosen = chosen_children(o);
  if (i < 0 || static_cast<std::size_t>(i) >= chosen.size()) return nullptr;
  AtkObject* c = view_of(o)->object(chosen[i], o);
  return c ? ATK_OBJECT(g_object_ref(c)) : nullptr;
}

gboolean selection_is_child_selected(AtkSelection* s, gint i) {
  AtkObject* o = ATK_OBJECT(s);
  auto e = element_of(o);
  if (!e || i < 0 || static_cast<std::size_t>(i) >= e->children.size()) return FALSE;
  const auto chosen = chosen_children(o);
  return std::find(chosen.begin(), chosen.end(), e->children[i]) != chosen.end();
}

// Choosing a child presses it, as a click would.
gboolean selection_add(AtkSelection* s, gint i) {
  AtkObject* o = ATK_OBJECT(s);
  auto e = element_of(o);
  if (!e || i < 0 || static_cast<std::size_t>(i) >= e->children.size()) return FALSE;
  return view_of(o)->server()->perform(e->children[i], as::Act::Press);
}

}  // namespace

void selection_init(AtkSelectionIface* i) {
  i->get_selection_count = selection_get_count;
  i->ref_selection = selection_ref;
  i->is_child_selected = selection_is_child_selected;
  i->add_selection = selection_add;
}

}  // namespace platform::ui::desktop_accessibility
