// The X11 window attributes from recorded GetProperty replies, without a server: what a
// property says when it is well formed, and nothing when a client lies about it.
#include "x11/windows.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform::x11;

constexpr std::uint32_t XA_ATOM = 4;
constexpr std::uint32_t XA_CARDINAL = 6;
constexpr std::uint32_t XA_STRING = 31;
constexpr std::uint32_t XA_WM_SIZE_HINTS = 41;
constexpr std::uint32_t UTF8 = 500;

// A GetProperty reply as the server sends it: the 32-byte header, then the value padded
// to whole words. `claimed_items` may differ from what follows, as a broken reply's would.
struct Recorded {
  std::vector<std::uint8_t> bytes;
  const xcb_get_property_reply_t* reply() const { return reinterpret_cast<const xcb_get_property_reply_t*>(bytes.data()); }
};

Recorded record(std::uint32_t type, std::uint8_t format, const void* value, std::size_t value_bytes,
                std::optional<std::uint32_t> claimed_items = std::nullopt) {
  Recorded r;
  const std::size_t words = (value_bytes + 3) / 4;
  r.bytes.assign(32 + words * 4, 0);
  xcb_get_property_reply_t header{};
  header.response_type = 1;
  header.format = format;
  header.length = static_cast<std::uint32_t>(words);
  header.type = type;
  header.value_len = claimed_items.value_or(format == 0 ? 0 : static_cast<std::uint32_t>(value_bytes / (format / 8)));
  std::memcpy(r.bytes.data(), &header, sizeof header);
  if (value_bytes) std::memcpy(r.bytes.data() + 32, value, value_bytes);
  return r;
}

Recorded words(std::uint32_t type, std::vector<std::uint32_t> v, std::optional<std::uint32_t> claimed = std::nullopt) {
  return record(type, 32, v.data(), v.size() * 4, claimed);
}

Recorded bytes(std::uint32_t type, std::string_view s, std::uint8_t format = 8) {
  return record(type, format, s.data(), s.size());
}

TEST(X11Properties, ListsNeedTheirTypeFormatAndLength) {
  struct Case {
    const char* name;
    Recorded reply;
    std::uint32_t wanted;
    std::optional<std::vector<std::uint32_t>> expected;
  };
  const Case cases[] = {
      {"atoms", words(XA_ATOM, {7, 8, 9}), XA_ATOM, std::vector<std::uint32_t>{7, 8, 9}},
      {"empty", words(XA_ATOM, {}), XA_ATOM, std::vector<std::uint32_t>{}},
      {"wrong type", words(XA_CARDINAL, {7}), XA_ATOM, std::nullopt},
      {"wrong format", bytes(XA_ATOM, "abcd"), XA_ATOM, std::nullopt},
      {"16-bit format", record(XA_ATOM, 16, "abcd", 4), XA_ATOM, std::nullopt},
      // The header claims more items than the reply carries: never read past it.
      {"claims more", words(XA_ATOM, {7, 8}, 5000), XA_ATOM, std::nullopt},
      {"claims fewer: what it claims", words(XA_ATOM, {7, 8}, 1), XA_ATOM, std::vector<std::uint32_t>{7}},
      {"missing", Recorded{}, XA_ATOM, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyReply p = c.reply.bytes.empty() ? PropertyReply{} : property_of(c.reply.reply());
    EXPECT_EQ(cardinals(p, c.wanted), c.expected);
  }
}

TEST(X11Properties, TextsAreUtf8AndCapped) {
  std::string long_accents;
  for (int i = 0; i < 3000; ++i) long_accents += "\xc3\xa9";  // 6000 bytes of é
  struct Case {
    const char* name;
    Recorded reply;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"utf-8", bytes(UTF8, "Caf\xc3\xa9 \xe2\x80\x94 notes"), "Caf\xc3\xa9 \xe2\x80\x94 notes"},
      {"latin-1", bytes(XA_STRING, "caf\xe9"), "caf\xc3\xa9"},
      {"bad sequences replaced", bytes(UTF8, "a\xff" "b\xc3"), "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"overlong form refused", bytes(UTF8, "\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd"},
      {"ends at its NUL", bytes(UTF8, std::string_view("title\0junk", 10)), "title"},
      {"a number is no text", words(XA_CARDINAL, {1}), std::nullopt},
      {"wrong format", bytes(UTF8, "abcd", 32), std::nullopt},
      {"capped at a character", bytes(UTF8, long_accents), long_accents.substr(0, MAX_TITLE_BYTES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(property_of(c.reply.reply()), UTF8), c.expected);
  }
}

TEST(X11Properties, HintsClassAndIconRefuseWhatDoesNotFit) {
  // WM_NORMAL_HINTS: flags, 4 obsolete words, min, max, ... (18 words).
  std::vector<std::uint32_t> fixed(18, 0);
  fixed[0] = (1u << 4) | (1u << 5);
  fixed[5] = fixed[7] = 300;
  fixed[6] = fixed[8] = 200;
  auto hints = size_hints(property_of(words(XA_WM_SIZE_HINTS, fixed).reply()));
  ASSERT_TRUE(hints.has_value());
  EXPECT_EQ(hints->min, (std::pair{300, 200}));
  EXPECT_EQ(hints->max, (std::pair{300, 200}));
  EXPECT_FALSE(hints->increment.has_value());
  EXPECT_FALSE(size_hints(property_of(words(XA_WM_SIZE_HINTS, {48, 0, 0}).reply())).has_value());

  // A terminal's cells: base 4 x 4, then 6 x 13 a cell; an increment of 1 or past any
  // screen says nothing, and a short property has no base.
  struct Case {
    const char* name;
    std::int32_t inc_w, inc_h;
    std::size_t words;
    std::optional<std::pair<std::int32_t, std::int32_t>> increment, base;
  };
  const Case cases[] = {
      {"cells", 6, 13, 18, std::pair{6, 13}, std::pair{4, 4}},
      {"one pixel", 1, 1, 18, std::nullopt, std::pair{4, 4}},
      {"absurd", 6, 1 << 20, 18, std::nullopt, std::pair{4, 4}},
      {"no base words", 6, 13, 11, std::pair{6, 13}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> v(18, 0);
    v[0] = (1u << 6) | (1u << 8);
    v[9] = static_cast<std::uint32_t>(c.inc_w);
    v[10] = static_cast<std::uint32_t>(c.inc_h);
    v[15] = v[16] = 4;
    v.resize(c.words);
    auto h = size_hints(property_of(words(XA_WM_SIZE_HINTS, v).reply()));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->increment, c.increment);
    EXPECT_EQ(h->base, c.base);
  }
  EXPECT_FALSE(size_hints(property_of(words(XA_CARDINAL, fixed).reply())).has_value());

  auto klass = wm_class(property_of(bytes(XA_STRING, std::string_view("xterm\0XTerm\0", 12)).reply()));
  ASSERT_TRUE(klass.has_value());
  EXPECT_EQ(*klass, (WmClass{"xterm", "XTerm"}));
  EXPECT_FALSE(wm_class(property_of(bytes(XA_STRING, "no separator").reply())).has_value());

  std::vector<std::uint32_t> small = {2, 2, 1, 2, 3, 4};
  ASSERT_TRUE(nearest_icon(property_of(words(XA_CARDINAL, small).reply()), 64).has_value());
  EXPECT_FALSE(nearest_icon(property_of(words(XA_CARDINAL, {16, 16, 0, 0}).reply()), 64).has_value());  // pixels missing
  EXPECT_FALSE(nearest_icon(property_of(words(XA_CARDINAL, {600, 600}).reply()), 64).has_value());     // too big
  EXPECT_FALSE(nearest_icon(property_of(words(XA_CARDINAL, {0xFFFFFFFF, 0xFFFFFFFF}).reply()), 64).has_value());
  EXPECT_FALSE(nearest_icon(property_of(bytes(XA_STRING, "icon").reply()), 64).has_value());
}

// _NET_WM_ICON holds several images one after another: the smallest that reaches the edge
// is taken, else the largest; a broken image ends the list but keeps the ones before it.
TEST(X11Properties, TheIconNearestAboveTheEdgeIsTakenAsRgba) {
  const auto image = [](std::uint32_t side, std::uint32_t argb) {
    std::vector<std::uint32_t> v = {side, side};
    v.insert(v.end(), std::size_t{side} * side, argb);
    return v;
  };
  const auto join = [](std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> value;
    std::uint32_t edge;
    std::uint32_t side;  // 0: none
  };
  const Case cases[] = {
      {"one image", image(16, 0x80FF0000), 64, 16},
      {"the smallest above", join({image(128, 1), image(64, 2), image(96, 3)}), 64, 64},
      {"else the largest", join({image(16, 1), image(48, 2), image(32, 3)}), 64, 48},
      {"a broken one ends the list", join({image(16, 1), {70, 70, 5}, image(64, 2)}), 64, 16},
      {"a broken first gives none", join({{0, 4}, image(64, 2)}), 64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto icon = nearest_icon(property_of(words(XA_CARDINAL, c.value).reply()), c.edge);
    if (c.side == 0) {
      EXPECT_FALSE(icon.has_value());
      continue;
    }
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.side} * c.side * 4);
  }
  // ARGB words become R, G, B, A bytes, alpha as it is.
  const auto icon = nearest_icon(property_of(words(XA_CARDINAL, image(1, 0x80FF2010)).reply()), 64);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0xFF, 0x20, 0x10, 0x80}));
}

Atoms test_atoms() {
  Atoms a;
  for (std::size_t i = 0; i < ATOM_COUNT; ++i) a.values[i] = static_cast<xcb_atom_t>(1000 + i);
  return a;
}

TEST(X11Attributes, TypesStatesAndHintsMapOntoWindowAttributes) {
  const Atoms a = test_atoms();
  auto atoms = [&](std::initializer_list<Atom> list) {
    std::vector<std::uint32_t> out;
    for (Atom x : list) out.push_back(a[x]);
    return std::optional<std::vector<std::uint32_t>>(out);
  };
  Facts base;
  base.window = 42;
  base.client = Rect{100, 50, 400, 300};
  RootFacts no_wm;
  RootFacts active_42;
  active_42.active = 42;
  active_42.window_manager = true;
  RootFacts focus_42;
  focus_42.focus = 42;

  struct Case {
    const char* name;
    Facts facts;
    RootFacts root;
    Attributes expected;
  };
  auto with = [&](auto change) {
    Facts f = base;
    change(f);
    return f;
  };
  Attributes plain;
  plain.subrole = "AXStandardWindow";
  plain.frame = Rect{100, 50, 400, 300};
  auto expect = [&](auto change) {
    Attributes x = plain;
    change(x);
    return x;
  };
  const Case cases[] = {
      {"an untyped window is standard", base, no_wm, plain},
      {"normal", with([&](Facts& f) { f.types = atoms({Atom::NET_WM_WINDOW_TYPE_NORMAL}); }), no_wm, plain},
      {"dialog", with([&](Facts& f) { f.types = atoms({Atom::NET_WM_WINDOW_TYPE_DIALOG}); }), no_wm,
       expect([](Attributes& x) { x.subrole = "AXDialog"; })},
      {"transient without a type is a dialog", with([](Facts& f) { f.transient_for = 7; }), no_wm,
       expect([](Attributes& x) { x.subrole = "AXDialog"; })},
      {"a typed normal transient stays standard", with([&](Facts& f) {
         f.transient_for = 7;
         f.types = atoms({Atom::NET_WM_WINDOW_TYPE_NORMAL});
       }),
       no_wm, plain},
      {"unknown type falls back to the next", with([&](Facts& f) {
         f.types = std::vector<std::uint32_t>{5, a[Atom::NET_WM_WINDOW_TYPE_UTILITY]};
       }),
       no_wm, expect([](Attributes& x) { x.subrole = "AXFloatingWindow"; })},
      {"toolbar floats", with([&](Facts& f) { f.types = atoms({Atom::NET_WM_WINDOW_TYPE_TOOLBAR}); }), no_wm,
       expect([](Attributes& x) { x.subrole = "AXFloatingWindow"; })},
      {"dock is not standard", with([&](Facts& f) { f.types = atoms({Atom::NET_WM_WINDOW_TYPE_DOCK}); }), no_wm,
       expect([](Attributes& x) { x.subrole = "AXUnknown"; })},
      {"splash is not standard", with([&](Facts& f) { f.types = atoms({Atom::NET_WM_WINDOW_TYPE_SPLASH}); }), no_wm,
       expect([](Attributes& x) { x.subrole = "AXUnknown"; })},
      {"iconic is minimized", with([](Facts& f) { f.wm_state = WM_STATE_ICONIC; }), no_wm,
       expect([](Attributes& x) { x.minimized = true; })},
      {"hidden is minimized", with([&](Facts& f) { f.states = atoms({Atom::NET_WM_STATE_HIDDEN}); }), no_wm,
       expect([](Attributes& x) { x.minimized = true; })},
      {"full screen and modal", with([&](Facts& f) {
         f.states = atoms({Atom::NET_WM_STATE_FULLSCREEN, Atom::NET_WM_STATE_MODAL});
       }),
       no_wm, expect([](Attributes& x) {
         x.full_screen = true;
         x.modal = true;
       })},
      {"title prefers the UTF-8 name", with([](Facts& f) {
         f.net_name = "net";
         f.name = "plain";
       }),
       no_wm, expect([](Attributes& x) { x.title = "net"; })},
      {"title falls back to WM_NAME", with([](Facts& f) { f.name = "plain"; }), no_wm,
       expect([](Attributes& x) { x.title = "plain"; })},
      {"fixed size is not settable", with([](Facts& f) { f.hints = SizeHints{{{300, 200}}, {{300, 200}}}; }), no_wm,
       expect([](Attributes& x) { x.size_settable = false; })},
      {"a minimum alone is settable", with([](Facts& f) { f.hints = SizeHints{{{300, 200}}, std::nullopt}; }), no_wm,
       plain},
      {"allowed actions give the buttons", with([&](Facts& f) {
         f.allowed = atoms({Atom::NET_WM_ACTION_CLOSE, Atom::NET_WM_ACTION_MAXIMIZE_HORZ});
       }),
       no_wm, expect([](Attributes& x) {
         x.full_screen_button = Button::Absent;
         x.zoom = Button::Absent;  // only both directions make a zoom
         x.minimize = Button::Absent;
         x.size_settable = false;  // no resize action
       })},
      {"the active window is focused", base, active_42, expect([](Attributes& x) { x.focused = true; })},
      {"the input focus counts without a manager", base, focus_42, expect([](Attributes& x) { x.focused = true; })},
      {"frame adds border and the manager's extents", with([](Facts& f) {
         f.border = 1;
         f.extents = Extents{2, 3, 20, 4};
       }),
       no_wm, expect([](Attributes& x) { x.frame = Rect{97, 29, 407, 326}; })},
      {"no geometry, no frame", with([](Facts& f) { f.client.reset(); }), no_wm,
       expect([](Attributes& x) { x.frame.reset(); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attributes_of(c.facts, c.root, a), c.expected);
  }
}

}  // namespace

namespace {

// Two monitors side by side on a 2560x1024 root, the right one shorter: the docks' recorded
// reservations count from the root's edges, each over its band.
TEST(X11Struts, VisibleFrameIsTheMonitorLessTheDocksOverIt) {
  const Rect left{0, 0, 1280, 1024};
  const Rect right{1280, 0, 1280, 800};
  using W = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    std::vector<Recorded> docks;
    Rect monitor;
    Rect expected;
  };
  const Case cases[] = {
      {"no docks", {}, left, left},
      {"a top bar over both", {words(XA_CARDINAL, W{0, 0, 30, 0, 0, 0, 0, 0, 0, 2559, 0, 0})}, right,
       Rect{1280, 30, 1280, 770}},
      {"a bottom bar on the left only", {words(XA_CARDINAL, W{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1279})}, left,
       Rect{0, 0, 1280, 984}},
      // The root's bottom is below the short monitor: its reservation misses it.
      {"the same bar seen from the right", {words(XA_CARDINAL, W{0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1279})}, right,
       right},
      {"a bottom bar under the right one", {words(XA_CARDINAL, W{0, 0, 0, 264, 0, 0, 0, 0, 0, 0, 1280, 2559})}, right,
       Rect{1280, 0, 1280, 760}},
      {"a left panel and a right panel",
       {words(XA_CARDINAL, W{48, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0}),
        words(XA_CARDINAL, W{0, 64, 0, 0, 0, 0, 0, 799, 0, 0, 0, 0})},
       left, Rect{48, 0, 1232, 1024}},
      {"the right panel on the right one",
       {words(XA_CARDINAL, W{48, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0}),
        words(XA_CARDINAL, W{0, 64, 0, 0, 0, 0, 0, 799, 0, 0, 0, 0})},
       right, Rect{1280, 0, 1216, 800}},
      {"a short list is no strut", {words(XA_CARDINAL, W{0, 0, 30, 0})}, left, left},
      {"a wrong type is no strut", {words(XA_ATOM, W{0, 0, 30, 0, 0, 0, 0, 0, 0, 2559, 0, 0})}, left, left},
      {"a reservation past any screen is a lie", {words(XA_CARDINAL, W{0, 0, 1u << 20, 0, 0, 0, 0, 0, 0, 2559, 0, 0})},
       left, left},
      {"a dock claiming everything leaves the monitor", {words(XA_CARDINAL, W{0, 0, 1024, 0, 0, 0, 0, 0, 0, 2559, 0, 0})},
       left, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Strut> struts;
    for (const auto& d : c.docks)
      if (auto s = strut_partial(property_of(d.reply()))) struts.push_back(*s);
    EXPECT_EQ(visible_frame(c.monitor, 2560, 1024, struts), c.expected);
  }
}

}  // namespace
