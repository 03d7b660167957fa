#pragma once
// What the sources of the accessibility bus share (atspi.cpp, atspi_text.cpp, atspi_controls.cpp,
// glib_pump.cpp): the objects the bus sees, the view that serves a window's elements, and the
// interface tables each source fills. Only those sources include it, with GLib's and ATK's
// headers.
#include <platform/ui/desktop_accessibility.hpp>

#include <atk/atk.h>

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

namespace as = ::platform::accessibility_serving;

class AtspiView;
bool served();
void check_roots();

enum class Kind : std::uint8_t { Application, Window, Element };

struct VedaAccessible {
  AtkObject parent;
  AtspiView* view;  // null once the view is gone: the object answers defunct
  as::ElementId id;
  Kind kind;
};

struct VedaAccessibleClass {
  AtkObjectClass parent;
};

// Interfaces beyond AtkComponent, one type per combination.
enum Iface : unsigned {
  ACTION = 1,
  TEXT = 2,
  EDITABLE = 4,
  VALUE = 8,
  SELECTION = 16,
  HYPERTEXT = 32,
  HYPERLINK = 64,
  IFACE_COMBINATIONS = 128
};

// A link of a text as the bus hands it out: it stands for the link's element.
struct VedaHyperlink {
  AtkHyperlink parent;
  AtspiView* view;  // null once the link's element is gone
  as::ElementId id;
};

struct VedaHyperlinkClass {
  AtkHyperlinkClass parent;
};

inline VedaAccessible* self(gpointer p) { return reinterpret_cast<VedaAccessible*>(p); }

// --- text in characters, as the bus counts them -------------------------------------------------

// The UTF-8 byte where each character starts, and the UTF-16 unit where it starts; one entry
// past the last character.
struct Chars {
  std::string text;
  std::vector<std::size_t> bytes{0};
  std::vector<std::int64_t> units{0};

  explicit Chars(std::string s) : text(std::move(s)) {
    std::size_t i = 0;
    std::int64_t u = 0;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (c >= 0x80 && c < 0xC0) len = 1;
      len = std::min(len, text.size() - i);
      i += len;
      u += len == 4 ? 2 : 1;
      bytes.push_back(i);
      units.push_back(u);
    }
  }
  gint count() const { return static_cast<gint>(bytes.size() - 1); }
  // Clamped: out-of-range offsets name the nearest end.
  gint clamp(gint offset, bool end_if_negative = false) const {
    if (offset < 0) return end_if_negative ? count() : 0;
    return std::min(offset, count());
  }
  std::string slice(gint start, gint end) const {
    start = clamp(start);
    end = clamp(end, true);
    if (end < start) return {};
    return text.substr(bytes[start], bytes[end] - bytes[start]);
  }
  gint char_at_unit(std::int64_t unit) const {
    const auto it = std::lower_bound(units.begin(), units.end(), unit);
    return static_cast<gint>(std::min<std::ptrdiff_t>(it - units.begin(), count()));
  }
};

// --- the view ----------------------------------------------------------------------------------

class AtspiView final : public as::View {
 public:
  explicit AtspiView(WindowSide side) : side_(std::move(side)) {}
  ~AtspiView() override;

  std::string reported_class() const override { return "VedaView"; }
  std::string actual_class() const override { return "VedaView"; }
  bool install(std::shared_ptr<as::ElementServer> server) override;
  void uninstall() override;
  void post(as::ElementId id, as::Notification notification) override;
  as::Frame screen_frame() const override { return side_.frame ? side_.frame() : as::Frame{}; }
  double backing_scale() const override { return side_.scale; }

  as::ElementServer* server() const { return server_.get(); }
  std::string title() const { return side_.title ? side_.title() : std::string(); }
  AtkObject* window() const { return window_; }

  // The element an object stands for; none when it is gone.
  std::optional<as::Element> element(const VedaAccessible* o) {
    if (!server_ || o->view != this) return std::nullopt;
    if (o->kind == Kind::Window) {
      const auto root = server_->root();
      if (!root) {
        awaiting_root_ = true;
        return std::nullopt;
      }
      return served(*root);
    }
    return served(o->id);
  }
  // The element as the bus sees it: text runs stay inside the text that answers for them,
  // static text is named by its text, and an unnamed control by what it holds.
  std::optional<as::Element> served(as::ElementId id);
  // The object of an element id: the window for the root; made on first ask.
  AtkObject* object(as::ElementId id, AtkObject* parent);
  std::optional<as::ElementId> root_id() { return server_ ? server_->root() : std::nullopt; }
  // Screen conversions: the server's frames count from the bottom of the main screen.
  AtkRectangle to_bus(const as::Frame& f, AtkCoordType type) const {
    const double h = side_.screen_height ? side_.screen_height() : 0;
    double x = f.x, y = h - (f.y + f.height);
    if (type == ATK_XY_WINDOW) {
      const auto w = screen_frame();
      x -= w.x;
      y -= h - (w.y + w.height);
    }
    return {static_cast<gint>(std::lround(x)), static_cast<gint>(std::lround(y)),
            static_cast<gint>(std::lround(f.width)), static_cast<gint>(std::lround(f.height))};
  }
  as::Point from_bus(gint x, gint y, AtkCoordType type) const {
    const double h = side_.screen_height ? side_.screen_height() : 0;
    double sx = x, sy = y;
    if (type == ATK_XY_WINDOW) {
      const auto w = screen_frame();
      sx += w.x;
      sy += h - (w.y + w.height);
    }
    return {sx, h - sy};
  }
  void remember_children(as::ElementId id, std::vector<as::ElementId> children) {
    seen_children_[id] = std::move(children);
  }
  // After a turn of the loop: the tree a client asked for may have arrived.
  void check_root();
  void focus_changed(as::ElementId id);
  AtkObject* placed(as::ElementId id);
  void announce(as::ElementId id, const as::Element& e);
  // The bus's link object of a link element, kept while the element lives.
  AtkHyperlink* hyperlink(as::ElementId id);

 private:
  void drop(as::ElementId id);
  void refresh_children();

  WindowSide side_;
  std::shared_ptr<as::ElementServer> server_;
  AtkObject* window_ = nullptr;
  std::unordered_map<as::ElementId, AtkObject*> objects_;
  std::unordered_map<as::ElementId, std::vector<as::ElementId>> seen_children_;
  std::unordered_map<as::ElementId, std::string> texts_;  // the text last announced
  std::unordered_map<as::ElementId, AtkHyperlink*> hyperlinks_;
  AtkObject* focused_ = nullptr;
  bool awaiting_root_ = false;
};

// --- what the interface sources share -----------------------------------------------------------

inline AtspiView* view_of(AtkObject* o) { return self(o)->view; }

inline std::optional<as::Element> element_of(AtkObject* o) {
  auto* v = view_of(o);
  if (!v) return std::nullopt;
  return v->element(self(o));
}

inline bool has_selector(const as::Element& e, as::Selector s) {
  return std::find(e.selectors.begin(), e.selectors.end(), s) != e.selectors.end();
}

inline bool text_role(const as::Element& e) {
  return e.role == "AXTextField" || e.role == "AXTextArea" || e.role == "AXComboBox" || e.role == "AXStaticText";
}

inline VedaHyperlink* link_self(AtkHyperlink* l) { return reinterpret_cast<VedaHyperlink*>(l); }

// The interface tables of atspi_text.cpp and atspi_controls.cpp, and the type of a link object.
void text_init(AtkTextIface* i);
void hypertext_init(AtkHypertextIface* i);
void hyperlink_impl_init(AtkHyperlinkImplIface* i);
void editable_init(AtkEditableTextIface* i);
GType hyperlink_type();
void value_init(AtkValueIface* i);
void selection_init(AtkSelectionIface* i);

}  // namespace platform::ui::desktop_accessibility
