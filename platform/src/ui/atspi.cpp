// The accessibility bus of the Linux desktop through ATK and its AT-SPI bridge: the objects,
// their types, the bus's start and the view's parts. GLib and ATK stay in the bus's sources
// (atspi*.cpp, glib_pump.cpp). Every ATK call arrives on the loop's thread while it iterates
// GLib's default context (glib_pump.hpp), and each answer is read from the server, which
// answers from the committed tree: a question never waits for a frame.
#include <platform/ui/desktop_accessibility.hpp>

#include "atspi.hpp"
#include "glib_pump.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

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

std::string application_name_ = "app";
AtkObject* application_ = nullptr;
std::vector<AtspiView*> views_;  // served windows, in install order

GType accessible_type(unsigned mask);

unsigned mask_of(const as::Element& e) {
  unsigned m = 0;
  if (!e.actions.empty()) m |= ACTION;
  if (has_selector(e, as::Selector::NumberOfCharacters) || text_role(e)) m |= TEXT;
  if (e.editable) m |= EDITABLE | TEXT;
  if (e.number) m |= VALUE;
  if (e.role == "AXRadioGroup" || e.role == "AXTabGroup" || e.role == "AXList") m |= SELECTION;
  if (m & TEXT) m |= HYPERTEXT;
  if (e.role == "AXLink") m |= HYPERLINK;
  return m;
}

// The window's announcement: a live, childless group whose label is what it announces.
bool live_region(const as::Element& e) {
  return e.live && *e.live != 0 && e.role == "AXGroup" && e.subrole.empty() && e.children.empty();
}

// The one table of roles: the platform role with its subrole, to the bus's.
AtkRole role_of(const as::Element& e) {
  struct Row {
    const char* role;
    const char* subrole;  // null: any
    AtkRole atk;
  };
  static const Row rows[] = {
      {"AXButton", nullptr, ATK_ROLE_PUSH_BUTTON},
      {"AXCheckBox", "AXSwitch", ATK_ROLE_TOGGLE_BUTTON},
      {"AXCheckBox", nullptr, ATK_ROLE_CHECK_BOX},
      {"AXRadioButton", "AXTabButton", ATK_ROLE_PAGE_TAB},
      {"AXRadioButton", nullptr, ATK_ROLE_RADIO_BUTTON},
      {"AXRadioGroup", nullptr, ATK_ROLE_GROUPING},
      {"AXTabGroup", nullptr, ATK_ROLE_PAGE_TAB_LIST},
      {"AXStaticText", nullptr, ATK_ROLE_LABEL},
      {"AXHeading", nullptr, ATK_ROLE_HEADING},
      {"AXImage", nullptr, ATK_ROLE_IMAGE},
      {"AXSplitter", nullptr, ATK_ROLE_SEPARATOR},
      {"AXScrollArea", nullptr, ATK_ROLE_SCROLL_PANE},
      {"AXTextField", "AXSecureTextField", ATK_ROLE_PASSWORD_TEXT},
      {"AXTextField", nullptr, ATK_ROLE_ENTRY},
      {"AXTextArea", nullptr, ATK_ROLE_ENTRY},
      {"AXDateField", nullptr, ATK_ROLE_DATE_EDITOR},
      {"AXTimeField", nullptr, ATK_ROLE_DATE_EDITOR},
      {"AXComboBox", nullptr, ATK_ROLE_COMBO_BOX},
      {"AXSlider", nullptr, ATK_ROLE_SLIDER},
      {"AXList", nullptr, ATK_ROLE_LIST},
      {"AXLink", nullptr, ATK_ROLE_LINK},
      {"AXMenuItem", nullptr, ATK_ROLE_MENU_ITEM},
      {"AXMenu", nullptr, ATK_ROLE_MENU},
      {"AXMenuBar", nullptr, ATK_ROLE_MENU_BAR},
      {"AXOutline", nullptr, ATK_ROLE_TREE},
      {"AXRow", nullptr, ATK_ROLE_TABLE_ROW},
      {"AXCell", nullptr, ATK_ROLE_TABLE_CELL},
      {"AXTable", nullptr, ATK_ROLE_TABLE},
      {"AXToolbar", nullptr, ATK_ROLE_TOOL_BAR},
      {"AXProgressIndicator", nullptr, ATK_ROLE_PROGRESS_BAR},
      {"AXLevelIndicator", nullptr, ATK_ROLE_LEVEL_BAR},
      {"AXIncrementor", nullptr, ATK_ROLE_SPIN_BUTTON},
      {"AXGroup", "AXApplicationDialog", ATK_ROLE_DIALOG},
      {"AXGroup", "AXUserInterfaceTooltip", ATK_ROLE_TOOL_TIP},
      {"AXGroup", nullptr, ATK_ROLE_PANEL},
  };
  if (e.role == "AXButton" && e.toggled) return ATK_ROLE_TOGGLE_BUTTON;
  if (live_region(e)) return ATK_ROLE_NOTIFICATION;
  // A plain group that says whether it is selected is an item of its list (an option).
  if (e.role == "AXGroup" && e.subrole.empty() && e.selected) return ATK_ROLE_LIST_ITEM;
  for (const Row& r : rows)
    if (e.role == r.role && (!r.subrole || e.subrole == r.subrole)) return r.atk;
  return ATK_ROLE_PANEL;
}

const char* act_word(as::Act a) {
  switch (a) {
    case as::Act::Press: return "click";
    case as::Act::Increment: return "increment";
    case as::Act::Decrement: return "decrement";
    case as::Act::ShowMenu: return "showmenu";
    case as::Act::ScrollToVisible: return "scroll-to-visible";
    case as::Act::Raise: return "raise";
    case as::Act::Cancel: return "cancel";
  }
  return "";
}

// --- AtkObject --------------------------------------------------------------------------------

const gchar* object_get_name(AtkObject* o) {
  // ATK keeps the returned string: the object holds it until the next ask.
  std::string name;
  if (self(o)->kind == Kind::Application) {
    name = application_name_;
  } else if (auto e = element_of(o)) {
    name = e->label.value_or("");
    if (name.empty() && self(o)->kind == Kind::Window) name = view_of(o)->title();
  } else if (self(o)->kind == Kind::Window && view_of(o)) {
    name = view_of(o)->title();
  } else {
    return nullptr;
  }
  g_free(o->name);
  o->name = g_strdup(name.c_str());
  return o->name;
}

const gchar* object_get_description(AtkObject* o) {
  auto e = self(o)->kind == Kind::Application ? std::nullopt : element_of(o);
  g_free(o->description);
  o->description = g_strdup(e && e->help ? e->help->c_str() : "");
  return o->description;
}

AtkRole object_get_role(AtkObject* o) {
  switch (self(o)->kind) {
    case Kind::Application: return ATK_ROLE_APPLICATION;
    case Kind::Window: return ATK_ROLE_FRAME;
    case Kind::Element: break;
  }
  auto e = element_of(o);
  return e ? role_of(*e) : ATK_ROLE_INVALID;
}

gint object_get_n_children(AtkObject* o) {
  if (self(o)->kind == Kind::Application) return static_cast<gint>(views_.size());
  auto e = element_of(o);
  return e ? static_cast<gint>(e->children.size()) : 0;
}

AtkObject* object_ref_child(AtkObject* o, gint i) {
  if (i < 0) return nullptr;
  if (self(o)->kind == Kind::Application) {
    if (static_cast<std::size_t>(i) >= views_.size() || !views_[i]->window()) return nullptr;
    return ATK_OBJECT(g_object_ref(views_[i]->window()));
  }
  auto e = element_of(o);
  if (!e || static_cast<std::size_t>(i) >= e->children.size()) return nullptr;
  auto* v = view_of(o);
  v->remember_children(self(o)->kind == Kind::Window ? e->id : self(o)->id, e->children);
  AtkObject* child = v->object(e->children[i], o);
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint object_get_index_in_parent(AtkObject* o) {
  if (self(o)->kind == Kind::Application) return -1;
  if (self(o)->kind == Kind::Window) {
    const auto it = std::find(views_.begin(), views_.end(), view_of(o));
    return it == views_.end() ? -1 : static_cast<gint>(it - views_.begin());
  }
  AtkObject* parent = o->accessible_parent;
  if (!parent) return -1;
  auto pe = element_of(parent);
  if (!pe) return -1;
  const auto it = std::find(pe->children.begin(), pe->children.end(), self(o)->id);
  return it == pe->children.end() ? -1 : static_cast<gint>(it - pe->children.begin());
}

AtkStateSet* object_ref_state_set(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  if (self(o)->kind == Kind::Application) return set;
  auto e = element_of(o);
  if (!e) {
    if (self(o)->kind == Kind::Window && view_of(o)) {
      for (auto s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, s);
    } else {
      atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    }
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (e->enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (self(o)->kind == Kind::Window && e->focused) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (e->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  const AtkRole role = role_of(*e);
  if (std::find(e->actions.begin(), e->actions.end(), as::Act::Press) != e->actions.end() ||
      role == ATK_ROLE_ENTRY || role == ATK_ROLE_PASSWORD_TEXT)
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (e->toggled) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (*e->toggled == 1) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    if (*e->toggled == 2) atk_state_set_add_state(set, ATK_STATE_INDETERMINATE);
    if (role == ATK_ROLE_TOGGLE_BUTTON && *e->toggled == 1) atk_state_set_add_state(set, ATK_STATE_PRESSED);
  }
  if (e->selected) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (*e->selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  if (e->expanded) {
    atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (*e->expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
  }
  if (e->editable && !e->read_only) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
  if (e->read_only) atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
  if (e->role == "AXTextField") atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  if (e->role == "AXTextArea") atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
  if (e->modal) atk_state_set_add_state(set, ATK_STATE_MODAL);
  return set;
}

AtkAttributeSet* object_get_attributes(AtkObject* o) {
  AtkAttributeSet* out = nullptr;
  const auto add = [&](const char* name, const std::string& value) {
    auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name = g_strdup(name);
    a->value = g_strdup(value.c_str());
    out = g_slist_prepend(out, a);
  };
  if (self(o)->kind == Kind::Application) {
    add("toolkit", "Veda");
    return out;
  }
  auto e = element_of(o);
  if (!e) return out;
  if (e->role == "AXRadioGroup") add("xml-roles", "radiogroup");
  if (e->subrole == "AXSwitch") add("xml-roles", "switch");
  if (e->identifier) add("id", *e->identifier);
  if (e->placeholder) add("placeholder-text", *e->placeholder);
  if (e->live && *e->live != 0) {
    const char* how = *e->live == 2 ? "assertive" : "polite";
    add("live", how);
    add("container-live", how);
    add("atomic", "true");
  }
  return out;
}

// --- AtkComponent ------------------------------------------------------------------------------

void component_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  AtkObject* o = ATK_OBJECT(c);
  auto e = self(o)->kind == Kind::Application ? std::nullopt : element_of(o);
  AtkRectangle r{0, 0, 0, 0};
  if (e) r = view_of(o)->to_bus(e->frame, type);
  else if (self(o)->kind == Kind::Window && view_of(o)) r = view_of(o)->to_bus(view_of(o)->screen_frame(), type);
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.width;
  if (h) *h = r.height;
}

gboolean component_grab_focus(AtkComponent* c) {
  AtkObject* o = ATK_OBJECT(c);
  auto e = self(o)->kind == Kind::Element ? element_of(o) : std::nullopt;
  return e && view_of(o)->server()->set_focused(e->id);
}

AtkObject* component_ref_accessible_at_point(AtkComponent* c, gint x, gint y, AtkCoordType type) {
  AtkObject* o = ATK_OBJECT(c);
  auto* v = view_of(o);
  if (!v || !v->server() || self(o)->kind == Kind::Application) return nullptr;
  const auto hit = v->server()->hit(v->from_bus(x, y, type));
  if (!hit) return nullptr;
  AtkObject* found = v->object(*hit, nullptr);
  return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
}

// Brought into view as the element's scroll-to-visible asks; where it lands is the view's.
gboolean component_scroll_to(AtkComponent* c, AtkScrollType) {
  AtkObject* o = ATK_OBJECT(c);
  auto e = self(o)->kind == Kind::Element ? element_of(o) : std::nullopt;
  return e && view_of(o)->server()->perform(e->id, as::Act::ScrollToVisible);
}

void component_init(AtkComponentIface* i) {
  i->scroll_to = component_scroll_to;
  i->get_extents = component_get_extents;
  i->grab_focus = component_grab_focus;
  i->ref_accessible_at_point = component_ref_accessible_at_point;
}

// --- AtkAction ---------------------------------------------------------------------------------

gint action_get_n_actions(AtkAction* a) {
  auto e = element_of(ATK_OBJECT(a));
  return e ? static_cast<gint>(e->actions.size()) : 0;
}

gboolean action_do_action(AtkAction* a, gint i) {
  AtkObject* o = ATK_OBJECT(a);
  auto e = element_of(o);
  if (!e || i < 0 || static_cast<std::size_t>(i) >= e->actions.size()) return FALSE;
  return view_of(o)->server()->perform(e->id, e->actions[i]);
}

const gchar* action_get_name(AtkAction* a, gint i) {
  auto e = element_of(ATK_OBJECT(a));
  if (!e || i < 0 || static_cast<std::size_t>(i) >= e->actions.size()) return nullptr;
  return act_word(e->actions[i]);
}

void action_init(AtkActionIface* i) {
  i->get_n_actions = action_get_n_actions;
  i->do_action = action_do_action;
  i->get_name = action_get_name;
  i->get_localized_name = action_get_name;
}

// --- types -------------------------------------------------------------------------------------

template <class I, void (*F)(I*)>
void iface_init(gpointer iface, gpointer) {
  F(static_cast<I*>(iface));
}

void accessible_class_init(gpointer klass, gpointer) {
  auto* k = ATK_OBJECT_CLASS(klass);
  k->get_name = object_get_name;
  k->get_description = object_get_description;
  k->get_role = object_get_role;
  k->get_n_children = object_get_n_children;
  k->ref_child = object_ref_child;
  k->get_index_in_parent = object_get_index_in_parent;
  k->ref_state_set = object_ref_state_set;
  k->get_attributes = object_get_attributes;
}

GType accessible_type(unsigned mask) {
  static GType types[IFACE_COMBINATIONS] = {};
  if (types[mask]) return types[mask];
  static GType base = 0;
  if (!base) {
    const GTypeInfo info{sizeof(VedaAccessibleClass), nullptr, nullptr, accessible_class_init, nullptr, nullptr,
                         sizeof(VedaAccessible), 0, nullptr, nullptr};
    base = g_type_register_static(ATK_TYPE_OBJECT, "VedaAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo component{&iface_init<AtkComponentIface, component_init>, nullptr, nullptr};
    g_type_add_interface_static(base, ATK_TYPE_COMPONENT, &component);
  }
  if (mask == 0) return types[0] = base;
  const GTypeInfo info{sizeof(VedaAccessibleClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                       sizeof(VedaAccessible), 0, nullptr, nullptr};
  const std::string name = "VedaAccessible" + std::to_string(mask);
  const GType t = g_type_register_static(base, name.c_str(), &info, GTypeFlags(0));
  const auto add = [&](unsigned bit, GType iface, GInterfaceInitFunc init) {
    if (!(mask & bit)) return;
    const GInterfaceInfo i{init, nullptr, nullptr};
    g_type_add_interface_static(t, iface, &i);
  };
  add(ACTION, ATK_TYPE_ACTION, &iface_init<AtkActionIface, action_init>);
  add(TEXT, ATK_TYPE_TEXT, &iface_init<AtkTextIface, text_init>);
  add(EDITABLE, ATK_TYPE_EDITABLE_TEXT, &iface_init<AtkEditableTextIface, editable_init>);
  add(VALUE, ATK_TYPE_VALUE, &iface_init<AtkValueIface, value_init>);
  add(SELECTION, ATK_TYPE_SELECTION, &iface_init<AtkSelectionIface, selection_init>);
  add(HYPERTEXT, ATK_TYPE_HYPERTEXT, &iface_init<AtkHypertextIface, hypertext_init>);
  add(HYPERLINK, ATK_TYPE_HYPERLINK_IMPL, &iface_init<AtkHyperlinkImplIface, hyperlink_impl_init>);
  return types[mask] = t;
}

AtkObject* make_object(AtspiView* view, as::ElementId id, Kind kind, unsigned mask, AtkObject* parent) {
  auto* o = ATK_OBJECT(g_object_new(accessible_type(mask), nullptr));
  self(o)->view = view;
  self(o)->id = id;
  self(o)->kind = kind;
  atk_object_initialize(o, nullptr);
  o->role = ATK_ROLE_UNKNOWN;  // asked each time through get_role
  if (parent) atk_object_set_parent(o, parent);
  return o;
}

void forget(AtkObject* o) {
  self(o)->view = nullptr;
  atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(o);
}

// --- the toolkit side of ATK: the root and the signal listeners the bridge adds -------------------

AtkObject* util_get_root() { return application_; }
const gchar* util_toolkit_name() { return "Veda"; }
const gchar* util_toolkit_version() { return "1"; }

struct Listener {
  guint signal;
  gulong hook;
};
std::map<guint, Listener> listeners_;
guint next_listener_ = 1;

// "Gtk:AtkObject:state-change": an emission hook on that class's signal, whatever the
// toolkit word says.
guint util_add_listener(GSignalEmissionHook hook, const gchar* event) {
  if (!event) return 0;
  gchar** parts = g_strsplit(event, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    const GType type = g_type_from_name(parts[1]);
    if (type) {
      // Window events are signals of an interface: its default vtable holds them.
      const bool iface = G_TYPE_IS_INTERFACE(type);
      gpointer klass = iface ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal) {
        id = next_listener_++;
        listeners_[id] = {signal, g_signal_add_emission_hook(signal, 0, hook, g_strdup(event), g_free)};
      }
      if (iface) g_type_default_interface_unref(klass);
      else g_type_class_unref(klass);
    }
  }
  g_strfreev(parts);
  return id;
}

void util_remove_listener(guint id) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  listeners_.erase(it);
}

enum class Bus : std::uint8_t { Unknown, Present, Absent };
Bus bus_ = Bus::Unknown;

// A session bus, and on it the accessibility bus's launcher answering with an address.
bool probe_bus() {
  if (const char* no = std::getenv("NO_AT_BRIDGE"); no && std::string_view(no) == "1") return false;
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("AT_SPI_BUS_ADDRESS")) return false;
  if (std::getenv("AT_SPI_BUS_ADDRESS")) return true;
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &error);
  bool ok = false;
  if (reply) {
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    ok = address && *address;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(session);
  return ok;
}

bool start() {
  if (bus_ != Bus::Unknown) return bus_ == Bus::Present;
  bus_ = probe_bus() ? Bus::Present : Bus::Absent;
  if (bus_ == Bus::Absent) return false;
  auto* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_get_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  util->add_global_event_listener = util_add_listener;
  util->remove_global_event_listener = util_remove_listener;
  application_ = make_object(nullptr, 0, Kind::Application, 0, nullptr);
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    bus_ = Bus::Absent;
    return false;
  }
  return true;
}

}  // namespace

AtspiView::~AtspiView() {
  uninstall();
  std::erase(views_, this);
}

// --- the view's parts --------------------------------------------------------------------------

bool AtspiView::install(std::shared_ptr<as::ElementServer> server) {
  if (server_ || !server) return false;
  server_ = std::move(server);
  window_ = make_object(this, 0, Kind::Window, 0, application_);
  views_.push_back(this);
  g_signal_emit_by_name(application_, "children-changed::add", static_cast<gint>(views_.size() - 1), window_);
  return true;
}

void AtspiView::uninstall() {
  if (!server_) return;
  for (auto& [id, l] : hyperlinks_) {
    link_self(l)->view = nullptr;
    g_object_unref(l);
  }
  hyperlinks_.clear();
  for (auto& [id, o] : objects_) forget(o);
  objects_.clear();
  seen_children_.clear();
  texts_.clear();
  focused_ = nullptr;
  const auto it = std::find(views_.begin(), views_.end(), this);
  const gint index = it == views_.end() ? -1 : static_cast<gint>(it - views_.begin());
  if (it != views_.end()) views_.erase(it);
  if (window_) {
    g_signal_emit_by_name(application_, "children-changed::remove", index, window_);
    forget(std::exchange(window_, nullptr));
  }
  server_.reset();
}

std::optional<as::Element> AtspiView::served(as::ElementId id) {
  auto e = server_ ? server_->element(id) : std::nullopt;
  if (!e) return e;
  const bool answers_text =
      std::find(e->selectors.begin(), e->selectors.end(), as::Selector::NumberOfCharacters) != e->selectors.end();
  if (answers_text || e->role == "AXStaticText")
    std::erase_if(e->children, [&](as::ElementId c) {
      auto ce = server_->element(c);
      return ce && ce->role == "AXStaticText" && ce->children.empty();
    });
  const auto blank = [](const std::optional<std::string>& s) {
    return !s || s->find_first_not_of(" \t\n") == std::string::npos;
  };
  if (blank(e->label) && e->role == "AXStaticText" && e->value) e->label = e->value;
  const bool acts = std::any_of(e->actions.begin(), e->actions.end(), [](as::Act a) { return a != as::Act::ScrollToVisible; });
  if (blank(e->label) && acts) {
    // The first name below, breadth first, within a few dozen elements.
    std::vector<as::ElementId> queue(e->children.begin(), e->children.end());
    for (std::size_t i = 0; i < queue.size() && i < 48; ++i) {
      auto ce = server_->element(queue[i]);
      if (!ce) continue;
      if (!blank(ce->label)) {
        e->label = ce->label;
        break;
      }
      if (ce->role == "AXStaticText" && !blank(ce->value)) {
        e->label = ce->value;
        break;
      }
      queue.insert(queue.end(), ce->children.begin(), ce->children.end());
    }
  }
  std::erase(e->actions, as::Act::ScrollToVisible);
  return e;
}

AtkObject* AtspiView::object(as::ElementId id, AtkObject* parent) {
  if (!server_) return nullptr;
  if (auto root = server_->root(); root && *root == id) return window_;
  auto e = served(id);
  if (!e) return nullptr;
  const unsigned mask = mask_of(*e);
  auto it = objects_.find(id);
  // An element that gained or lost an interface gets a new object: a type is fixed for life.
  if (it != objects_.end() && G_OBJECT_TYPE(it->second) != accessible_type(mask)) {
    forget(it->second);
    objects_.erase(it);
    it = objects_.end();
  }
  if (it == objects_.end()) it = objects_.emplace(id, make_object(this, id, Kind::Element, mask, parent)).first;
  else if (parent && it->second->accessible_parent != parent) atk_object_set_parent(it->second, parent);
  return it->second;
}

AtkHyperlink* AtspiView::hyperlink(as::ElementId id) {
  if (!server_) return nullptr;
  auto& link = hyperlinks_[id];
  if (!link) {
    link = ATK_HYPERLINK(g_object_new(hyperlink_type(), nullptr));
    link_self(link)->view = this;
    link_self(link)->id = id;
  }
  return link;
}

void AtspiView::drop(as::ElementId id) {
  if (auto l = hyperlinks_.find(id); l != hyperlinks_.end()) {
    link_self(l->second)->view = nullptr;
    g_object_unref(l->second);
    hyperlinks_.erase(l);
  }
  const auto it = objects_.find(id);
  if (it == objects_.end()) return;
  if (focused_ == it->second) focused_ = nullptr;
  seen_children_.erase(id);
  texts_.erase(id);
  forget(it->second);
  objects_.erase(it);
}

// Parents a client has walked learn of their new children, the bridge's cache with them.
void AtspiView::refresh_children() {
  if (!server_) return;
  std::vector<std::pair<as::ElementId, std::vector<as::ElementId>>> changed;
  for (const auto& [id, old] : seen_children_) {
    auto e = served(id);
    if (e && e->children != old) changed.emplace_back(id, e->children);
  }
  for (auto& [id, now] : changed) {
    const auto root = server_->root();
    AtkObject* parent = root && *root == id ? window_ : nullptr;
    if (!parent) {
      const auto it = objects_.find(id);
      if (it == objects_.end()) continue;
      parent = it->second;
    }
    const auto old = seen_children_[id];
    seen_children_[id] = now;
    for (std::size_t i = 0; i < old.size(); ++i)
      if (std::find(now.begin(), now.end(), old[i]) == now.end())
        if (auto it = objects_.find(old[i]); it != objects_.end())
          g_signal_emit_by_name(parent, "children-changed::remove", static_cast<gint>(i), it->second);
    for (std::size_t i = 0; i < now.size(); ++i)
      if (std::find(old.begin(), old.end(), now[i]) == old.end())
        if (AtkObject* child = object(now[i], parent))
          g_signal_emit_by_name(parent, "children-changed::add", static_cast<gint>(i), child);
  }
}

void AtspiView::check_root() {
  if (!awaiting_root_ || !server_) return;
  const auto root = server_->root();
  if (!root) return;
  awaiting_root_ = false;
  auto e = served(*root);
  if (!e) return;
  seen_children_[*root] = e->children;
  for (std::size_t i = 0; i < e->children.size(); ++i)
    if (AtkObject* child = object(e->children[i], window_))
      g_signal_emit_by_name(window_, "children-changed::add", static_cast<gint>(i), child);
}

// The object of an element with its ancestors' objects, found from the root down, so that a
// client reading a focus event can walk up to the window; none when the element is not in
// the tree the server answers now.
AtkObject* AtspiView::placed(as::ElementId id) {
  const auto root = server_ ? server_->root() : std::nullopt;
  if (!root) return nullptr;
  if (*root == id) return window_;
  std::unordered_map<as::ElementId, as::ElementId> parent_of;
  std::vector<as::ElementId> queue{*root};
  bool found = false;
  for (std::size_t i = 0; i < queue.size() && !found; ++i) {
    const auto e = served(queue[i]);
    if (!e) continue;
    for (const as::ElementId c : e->children) {
      if (!parent_of.emplace(c, queue[i]).second) continue;
      if (c == id) {
        found = true;
        break;
      }
      queue.push_back(c);
    }
  }
  if (!found) return nullptr;
  std::vector<as::ElementId> path{id};
  while (path.back() != *root) path.push_back(parent_of.at(path.back()));
  AtkObject* parent = window_;
  for (auto it = path.rbegin() + 1; it != path.rend() && parent; ++it) parent = object(*it, parent);
  return parent;
}

void AtspiView::focus_changed(as::ElementId id) {
  // The focus after the commit, linked into the tree: an object made here without its parent
  // is one a screen reader cannot place, and says nothing for.
  AtkObject* now = placed(id);
  if (now == focused_) return;
  if (focused_) atk_object_notify_state_change(focused_, ATK_STATE_FOCUSED, FALSE);
  focused_ = now;
  if (!now) return;
  atk_object_notify_state_change(now, ATK_STATE_FOCUSED, TRUE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  atk_focus_tracker_notify(now);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void AtspiView::announce(as::ElementId id, const as::Element& e) {
  AtkObject* o = object(id, window_);
  if (!o) return;
  g_object_notify(G_OBJECT(o), "accessible-name");
  // The mark that tells two equal messages apart is no word to read out.
  std::string words = e.label.value_or("");
  static constexpr std::string_view ZWSP = "\u200B";
  if (words.ends_with(ZWSP)) words.resize(words.size() - ZWSP.size());
  if (words.find_first_not_of(" \t\n") == std::string::npos) return;
  g_signal_emit_by_name(o, "announcement", words.c_str());
}

void AtspiView::post(as::ElementId id, as::Notification notification) {
  using N = as::Notification;
  if (!server_) return;
  check_root();
  if (notification == N::FocusedElementChanged) return focus_changed(id);
  if (notification == N::ElementDestroyed) return drop(id);
  if (notification == N::LayoutChanged || notification == N::Created) return refresh_children();
  // The rest only for objects a client has seen.
  const auto root = server_->root();
  AtkObject* o = root && *root == id ? window_ : nullptr;
  if (!o)
    if (auto it = objects_.find(id); it != objects_.end()) o = it->second;
  if (notification == N::TitleChanged) {
    // An announcement is heard whether or not a client has walked to it.
    if (auto e = server_->element(id); e && live_region(*e)) return announce(id, *e);
  }
  if (!o) return;
  switch (notification) {
    case N::TitleChanged: g_object_notify(G_OBJECT(o), "accessible-name"); break;
    case N::ValueChanged: {
      auto e = server_->element(id);
      if (!e) break;
      if (e->toggled) atk_object_notify_state_change(o, ATK_STATE_CHECKED, *e->toggled == 1);
      if (e->number) g_object_notify(G_OBJECT(o), "accessible-value");
      if (ATK_IS_TEXT(o) && !e->toggled && !e->number) {
        // The whole text out and the new text in: the served text carries no edit ranges.
        gchar* now = atk_text_get_text(ATK_TEXT(o), 0, -1);
        const std::string next = now ? now : "";
        g_free(now);
        std::string& was = texts_[id];
        if (was != next) {
          if (!was.empty())
            g_signal_emit_by_name(o, "text-remove", 0, static_cast<gint>(g_utf8_strlen(was.c_str(), -1)), was.c_str());
          if (!next.empty())
            g_signal_emit_by_name(o, "text-insert", 0, static_cast<gint>(g_utf8_strlen(next.c_str(), -1)), next.c_str());
          was = next;
        }
      }
      break;
    }
    case N::SelectedTextChanged:
      if (ATK_IS_TEXT(o)) g_signal_emit_by_name(o, "text-caret-moved", atk_text_get_caret_offset(ATK_TEXT(o)));
      break;
    default: break;
  }
}

// --- the module's face ---------------------------------------------------------------------------

bool available() { return start(); }

void set_application_name(std::string name) { application_name_ = std::move(name); }

std::shared_ptr<as::View> make_view(WindowSide window) {
  if (!start()) return nullptr;
  return std::make_shared<AtspiView>(std::move(window));
}

void answer_pending() {
  if (!served()) return;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  check_roots();
}

bool served() { return bus_ == Bus::Present; }

void check_roots() {
  for (AtspiView* v : std::vector<AtspiView*>(views_)) v->check_root();
}

}  // namespace platform::ui::desktop_accessibility
