#include <veda/el/el.hpp>

#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/memo/built.hpp>

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <ostream>
#include <cstdint>
#include <utility>

namespace veda::el {

namespace {

// Empties the owning members without running their destructors: for an element whose parts
// are already released.
[[gnu::always_inline]] inline void forget_parts(El& from) noexcept {
  (void)from.style.cold.release();
  ::new (static_cast<void*>(&from.visual.shared)) decltype(from.visual.shared)();
  ::new (static_cast<void*>(&from.visual.cold)) decltype(from.visual.cold)();
  ::new (static_cast<void*>(&from.children)) std::vector<El>();
  ::new (static_cast<void*>(&from.key_text)) KeyText();
  ::new (static_cast<void*>(&from.text)) decltype(from.text)();
  ::new (static_cast<void*>(&from.handlers)) decltype(from.handlers)();
  ::new (static_cast<void*>(&from.memo)) decltype(from.memo)();
  ::new (static_cast<void*>(&from.cold)) decltype(from.cold)();
}

// Children lists of dropped elements, kept on this thread for the next view's pushes: a view
// built afresh every frame otherwise allocates and frees the list of each of its parents every
// frame. Only the capacities pushes grow through are kept (4, 32, then 128 doubling), up to a
// bound on their bytes.
constexpr int SPARE_CLASSES = 12;
constexpr std::size_t SPARE_BYTES = std::size_t{8} << 20;

int spare_class(std::size_t capacity) {
  if (capacity == 4) return 0;
  if (capacity == 32) return 1;
  if (capacity < 128 || (capacity & (capacity - 1)) != 0) return -1;
  const int k = std::countr_zero(capacity) - 7 + 2;
  return k < SPARE_CLASSES ? k : -1;
}

// Set once the thread's lists are gone, for elements dropped later in the thread's exit.
constinit thread_local bool spares_closed = false;

struct Spares {
  std::array<std::vector<std::vector<El>>, SPARE_CLASSES> lists;
  std::size_t bytes = 0;
  ~Spares() { spares_closed = true; }
};

Spares* spares() {
  if (spares_closed) return nullptr;
  thread_local Spares s;
  return &s;
}

// An empty list of that capacity.
std::vector<El> take_list(std::size_t capacity) {
  const int c = spare_class(capacity);
  Spares* s = c < 0 ? nullptr : spares();
  if (s != nullptr && !s->lists[c].empty()) {
    std::vector<El> list = std::move(s->lists[c].back());
    s->lists[c].pop_back();
    s->bytes -= capacity * sizeof(El);
    return list;
  }
  std::vector<El> list;
  list.reserve(capacity);
  return list;
}

// Drops the elements and keeps or frees the list's storage; the list is left without any.
void drop_list(std::vector<El>& list) noexcept {
  list.clear();
  const std::size_t bytes = list.capacity() * sizeof(El);
  const int c = spare_class(list.capacity());
  Spares* s = c < 0 ? nullptr : spares();
  if (s != nullptr && s->bytes + bytes <= SPARE_BYTES) {
    s->lists[c].push_back(std::move(list));
    s->bytes += bytes;
    return;
  }
  std::vector<El>().swap(list);
}

// The member destructors' work, in their order.
[[gnu::noinline]] void release_parts(El& e) noexcept {
  e.cold = {};
  e.memo = {};
  e.handlers = {};
  e.text = {};
  e.key_text.reset();
  drop_list(e.children);
  e.visual.cold = {};
  e.visual.shared = {};
  e.style.cold.reset();
}

}  // namespace

El::El() = default;
El::El(const El&) = default;
// Spelled out for the restrict: with the source known apart from the new element, the compiler
// copies it in wide blocks instead of member by member. The size check asks a new member for
// its line here and in the move assignment.
static_assert(sizeof(El) == 192, "a new member needs its line in the move constructor and move_from");
El::El(El&& __restrict o) noexcept
    : style(std::move(o.style)),
      visual(std::move(o.visual)),
      children(std::move(o.children)),
      key_text(std::move(o.key_text)),
      text(std::move(o.text)),
      handlers(std::move(o.handlers)),
      memo(std::move(o.memo)),
      cold(std::move(o.cold)),
      flags(o.flags),
      role(o.role),
      spare_byte(o.spare_byte),
      spare_factor(o.spare_factor) {}
El& El::operator=(const El&) = default;
void El::move_from(El& o) noexcept {
  style = std::move(o.style);
  visual = std::move(o.visual);
  children = std::move(o.children);
  key_text = std::move(o.key_text);
  text = std::move(o.text);
  handlers = std::move(o.handlers);
  memo = std::move(o.memo);
  cold = std::move(o.cold);
  flags = o.flags;
  role = o.role;
  spare_byte = o.spare_byte;
  spare_factor = o.spare_factor;
}
[[gnu::flatten]] El::~El() {
  // Most elements dropped own nothing: moved from, or emptied by flatten. One test of every
  // owning member replaces their separate tests; the owning words are then empty in a way the
  // compiler sees, so the member destructors that follow compile to nothing (flattened: a
  // member destructor left as a call would hide that). A key keeps only text past its 23
  // inline bytes in an allocation of its own.
  const bool owns = bool(style.cold) | bool(visual.shared) | visual.cold.present() | (children.data() != nullptr) |
                    (key_text.view().size() > 23) | bool(text) | handlers.present() | bool(memo) | cold.present();
  if (owns) release_parts(*this);
  forget_parts(*this);
}

El&& El::key(std::string_view text) && {
  key_text.assign(text);
  return std::move(*this);
}

El&& El::key(std::string&& text) && {
  key_text.assign(text);
  return std::move(*this);
}

El&& El::key(const char* text) && { return std::move(*this).key(std::string_view(text)); }

namespace {

std::size_t next_capacity(std::size_t size) {
  if (size == 0) return 4;
  if (size < 32) return 32;
  return size * (size < 64 ? 4 : 2);
}

// Apart from the push, which then saves no registers for the rare growth.
[[gnu::noinline]] void grow(std::vector<El>& children) {
  std::vector<El> bigger = take_list(next_capacity(children.size()));
  for (El& c : children) bigger.push_back(std::move(c));
  drop_list(children);
  children = std::move(bigger);
}

}  // namespace

void El::push_child(El&& c) {
  if (c.flags & flag::VIRTUAL_BELOW) flags |= flag::VIRTUAL_BELOW;
  if (c.memo)
    flags |= flag::MEMO;
  else
    flags &= static_cast<std::uint16_t>(~flag::MEMO);
  // Views push children one at a time, and each growth moves every child pushed so far: a
  // list past four children grows straight to 32, then fourfold while short, then twofold.
  if (children.size() == children.capacity()) grow(children);
  // The push then never grows, so its own growth path and the registers it saves go.
  if (children.size() == children.capacity()) __builtin_unreachable();
  children.push_back(std::move(c));
}

void El::push_child(const El& c) { push_child(El(c)); }

El&& El::child(El c) && {
  push_child(std::move(c));
  return std::move(*this);
}

void El::all_children(const std::function<void(const El&)>& visit) const {
  if (memo && memo->shared)
    for (const El& c : memo->shared->children) visit(c);
  for (const El& c : children) visit(c);
}

El&& El::absolute(float x, float y) && {
  using flexgrid::Dim;
  style.set_absolute_inset({.left = Dim::length(x), .right = Dim::automatic(), .top = Dim::length(y),
                            .bottom = Dim::automatic()});
  return std::move(*this);
}

El&& El::mt(float v) && {
  style.set_margin_top(v);
  return std::move(*this);
}

El&& El::mb(float v) && {
  style.set_margin_bottom(v);
  return std::move(*this);
}

El&& El::ml(float v) && {
  style.set_margin_left(v);
  return std::move(*this);
}

El&& El::mr(float v) && {
  style.set_margin_right(v);
  return std::move(*this);
}

El&& El::mx(float v) && {
  style.set_margin_x(flexgrid::Dim::length(v));
  return std::move(*this);
}

El&& El::my(float v) && {
  style.set_margin_y(flexgrid::Dim::length(v));
  return std::move(*this);
}

El&& El::equal_columns(std::uint32_t n) && {
  style.set_equal_columns(n);
  return std::move(*this);
}

El&& El::grid_cell(std::uint16_t column_index) && {
  style.set_grid_cell(column_index);
  return std::move(*this);
}

El text(std::string content) {
  El el;
  el.text = text_spec::fresh(std::move(content));
  el.role = 1;
  return el;
}

El text(std::string_view content) { return text(std::string(content)); }
El text(const char* content) { return text(std::string(content)); }

El icon(const rivi_rodu::icon::IconSource& source, float size) {
  El el;
  el.style.set_width(flexgrid::Dim::length(size));
  el.style.set_height(flexgrid::Dim::length(size));
  auto& cold = el.visual.cold.deref_mut();
  cold.icon = &source;
  cold.icon_color = zevo_zovi::Color{1, 1, 1, 1};
  cold.icon_color_set = false;
  el.role = 3;
  return el;
}

std::ostream& operator<<(std::ostream& out, const KeyText& k) {
  if (!k) return out << "(no key)";
  return out << '"' << k.view() << '"';
}

bool visual_memo_equal(const visual::Visual& a, const visual::Visual& b) {
  return a.background == b.background && a.opacity == b.opacity &&
         std::bit_cast<std::uint32_t>(a.radius) == std::bit_cast<std::uint32_t>(b.radius);
}

}  // namespace veda::el
