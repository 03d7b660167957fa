// Window scripts: JSON steps to the exact events a replay delivers, and every message a bad
// script ends the process with.
#include <veda/tooling/args.hpp>
#include <veda/tooling/script.hpp>

#include <platform/ui/keys.hpp>

#include <base/overloaded.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace vt = veda::tooling;
namespace k = vt::kind;
using nlohmann::json;

std::string mods_text(const dudo_veru::keys::Mods& m) {
  std::string s;
  if (m.shift) s += "S";
  if (m.ctrl) s += "C";
  if (m.alt) s += "A";
  if (m.cmd) s += "M";
  if (m.logo) s += "L";
  return s.empty() ? "-" : s;
}

std::string key_text(const dudo_veru::keys::Key& key) {
  if (const auto* t = std::get_if<dudo_veru::keys::Key::Text>(&key.v)) return fmt::format("'{}'", t->text.view());
  return fmt::format("#{}", key.tag());
}

std::string physical_text(const veda::input::PhysicalInput& p) {
  namespace pi = veda::input::physical_input;
  if (const auto* key = std::get_if<pi::Key>(&p.v))
    return fmt::format("key {} {} {}{}", platform::ui::code_name(static_cast<platform::ui::Code>(key->key)), mods_text(key->mods), key->pressed ? "down" : "up",
                       key->repeat ? " repeat" : "");
  if (const auto* m = std::get_if<pi::Modifiers>(&p.v)) return "mods " + mods_text(m->mods);
  return "focus-lost";
}

std::string target_text(const vt::Target& t) {
  return std::visit(base::Overloaded{
                        [](const vt::Target::Point& p) { return fmt::format("@{},{}", p.x, p.y); },
                        [](const vt::Target::Element& e) { return "@" + e.key; },
                        [](const vt::Target::Here& h) { return fmt::format("+{},{}", h.dx, h.dy); },
                    },
                    t.v);
}

std::string payload(const vt::Kind& kind) {
  return std::visit(
      base::Overloaded{
          [](const k::Mark& m) { return m.name; },
          [](const k::Focus& f) { return std::string(f.gained ? "gained" : "lost"); },
          [](const k::OpenUrl& u) { return u.url; },
          [](const k::Menu& m) { return m.text; },
          [](const k::PopupMenu& p) { return p.id.value_or("cancel"); },
          [](const k::FileDialog& f) { return f.path.value_or("cancel"); },
          [](const k::Physical& p) { return physical_text(p.input); },
          [](const k::Shortcut& s) { return fmt::format("{} {}", s.chord.key, s.chord.mods); },
          [](const k::Key& key) {
            return fmt::format("{} {}{}", key_text(key.event.key), mods_text(key.event.mods), key.repeat ? " repeat" : "");
          },
          [](const k::KeyUp& key) { return fmt::format("{} {}", key_text(key.event.key), mods_text(key.event.mods)); },
          [](const k::PhysicalKey& p) {
            return fmt::format("{} {} base {}", physical_text(p.input), key_text(p.event.key),
                               p.base ? static_cast<std::uint32_t>(*p.base) : 0u);
          },
          [](const k::Paste& p) { return fmt::format("'{}'", p.content.text.view()); },
          [](const k::Wheel& w) { return fmt::format("{:.3f},{:.3f}", w.dx, w.dy); },
          [](const k::Fling& f) { return fmt::format("{},{}", f.vx, f.vy); },
          [](const k::Files& f) {
            return fmt::format("{} {}", static_cast<int>(f.step.kind), fmt::join(f.step.paths, ","));
          },
          [](const k::WheelEvent& w) {
            return fmt::format("{},{} {} {} {}{}", w.dx, w.dy, static_cast<int>(w.phase), mods_text(w.mods),
                               w.precise ? "precise" : "lines", w.notch ? " notch" : "");
          },
          [](const k::ButtonDown& b) { return fmt::format("{}", b.code); },
          [](const k::ButtonUp& b) { return fmt::format("{}", b.code); },
          [](const k::Resize& r) { return fmt::format("{:.3f},{:.3f}", r.dw, r.dh); },
          [](const auto&) { return std::string(); },
      },
      kind.v);
}

std::string line(const vt::Ev& e) {
  std::string text = fmt::format("{:.4f} {} {}", e.t, vt::kind_name(e.kind), target_text(e.at));
  if (auto p = payload(e.kind); !p.empty()) text += " " + p;
  return text;
}

std::vector<std::string> lines(std::string_view script) {
  std::vector<std::string> out;
  for (const auto& e : vt::load_script(json::parse(script))) out.push_back(line(e));
  return out;
}

using Lines = std::vector<std::string>;

TEST(WindowScripts, StepsGiveTheirEventsInTimeOrder) {
  struct Case {
    const char* script;
    Lines events;
  };
  const Case cases[] = {
      {"[]", {}},
      {R"({"name": "no events"})", {}},
      {R"([7])", {"0.0000 Move +0,0", "0.0000 Down +0,0", "0.0800 Up +0,0"}},
      // A later step between a tap's press and release sorts between them.
      {R"([{"t": 1, "x": 10, "y": 20, "hold": 0.2}, {"t": 1.1, "type": "move", "key": "list/row"}])",
       {"1.0000 Move @10,20", "1.0000 Down @10,20", "1.1000 Move @list/row", "1.2000 Up @10,20"}},
      {R"([{"type": "double-click", "hold": 0.2, "gap": 0.1}])",
       {"0.0000 Move +0,0", "0.0000 Down +0,0", "0.2000 Up +0,0", "0.2100 Move +0,0", "0.2100 Down +0,0",
        "0.4100 Up +0,0"}},
      {R"([{"type": "click", "button": "back", "t": 2}, {"type": "secondary-click"}])",
       {"0.0000 SecondaryDown +0,0", "0.0800 SecondaryUp +0,0", "2.0000 Move +0,0", "2.0000 ButtonDown +0,0 3",
        "2.0800 ButtonUp +0,0 3"}},
      {R"([{"type": "drag", "dur": 0, "dx": 10, "dy": -4}])",
       {"0.0000 Move +0,0", "0.0000 Down +0,0", "0.0100 Move +10,-4", "0.0300 Up +10,-4"}},
      {R"([{"type": "type", "text": "héllo", "t": 1}])",
       {"1.0000 Key +0,0 'h' -", "1.0350 Key +0,0 'é' -", "1.0700 Key +0,0 'l' -", "1.1050 Key +0,0 'l' -",
        "1.1400 Key +0,0 'o' -"}},
      {R"([{"type": "key", "name": "A", "cmd": true}, {"type": "key-up", "name": "Escape", "shift": true}])",
       {"0.0000 Key +0,0 'a' ML", "0.0000 KeyUp +0,0 #16 S"}},
      {R"([{"type": "key", "name": "x", "code": "x", "repeat": true}])",
       {"0.0000 PhysicalKey +0,0 key KeyX - down repeat 'x' base 120", "0.0000 Physical +0,0 key KeyX - up"}},
      {R"([{"modifier": "ShiftLeft", "mods": "shift"}, {"modifier": "ShiftLeft", "mods": "", "down": false, "t": 1}])",
       {"0.0000 Physical +0,0 key ShiftLeft S down", "0.0000 Physical +0,0 mods S", "1.0000 Physical +0,0 key ShiftLeft - up",
        "1.0000 Physical +0,0 mods -"}},
      {R"([{"hold": ""}, {"hold": "cmd+option", "t": 1}])",
       {"0.0000 Physical +0,0 mods -", "1.0000 Physical +0,0 mods AM"}},
      {R"([{"physical": "cmd+a"}])",
       {"0.0000 Physical +0,0 key KeyA ML down", "0.0000 Physical +0,0 key KeyA ML up", "0.0000 Physical +0,0 mods -"}},
      {R"([{"drop_files": {"paths": ["a.txt", "b.txt"], "at": [5, 6], "hover": 0.5}}])",
       {"0.0000 Files @5,6 0 a.txt,b.txt", "0.5000 Files @5,6 2 a.txt,b.txt"}},
      {R"([{"drag_files": "leave"}, {"drag_files": {"paths": [], "key": "drop"}}])",
       {"0.0000 Files +0,0 3 ", "0.0000 Files @drop 0 "}},
      {R"([{"focus": "yes", "menu": "File"}, {"focus": false}, {"reopen": true}, {"open_url": "velloran://x"}])",
       {"0.0000 Menu +0,0 File", "0.0000 Focus +0,0 lost", "0.0000 Reopen +0,0", "0.0000 OpenUrl +0,0 velloran://x"}},
      {R"([{"type": "wheel", "x": 1, "y": 2, "dy": 3, "phase": "began"}, {"type": "magnify", "delta": 0.5}])",
       {"0.0000 Move @1,2", "0.0000 WheelEvent @1,2 0,3 0 - precise", "0.0000 Magnify +0,0"}},
      {R"([{"type": "mark", "name": "end", "t": -1}, {"type": "menu-pick", "id": "7"}, {"type": "menu-cancel"},
          {"type": "file-dialog", "path": "/tmp/a"}, {"type": "file-dialog-cancel"}, {"paste": "hi"}])",
       {"-1.0000 Mark +0,0 end", "0.0000 PopupMenu +0,0 7", "0.0000 PopupMenu +0,0 cancel",
        "0.0000 FileDialog +0,0 /tmp/a", "0.0000 FileDialog +0,0 cancel", "0.0000 Paste +0,0 'hi'"}},
      {R"({"events": [{"type": "fling", "v": -40, "t": 0.5}]})", {"0.5000 Fling +0,0 0,-40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(lines(c.script), c.events);
  }
}

TEST(WindowScripts, EasedStepsCountAndAddUp) {
  // A 0.1 s drag: twelve moves between press and release.
  const auto drag = vt::load_script(json::parse(R"([{"type": "drag", "dur": 0.1, "dx": 100}])"));
  EXPECT_EQ(std::count_if(drag.begin(), drag.end(), [](const vt::Ev& e) { return e.kind.tag() == 9; }), 13);

  const auto scroll = vt::load_script(json::parse(R"([{"type": "scroll", "dy": 300, "dur": 0.2, "fling": true}])"));
  ASSERT_EQ(scroll.size(), 26u);
  EXPECT_EQ(line(scroll.front()), "0.0000 Move +0,0");
  float sum = 0, last = 1e9f;
  for (std::size_t i = 1; i <= 24; ++i) {
    const auto& w = std::get<k::Wheel>(scroll[i].kind.v);
    EXPECT_EQ(w.dx, 0);
    EXPECT_LT(w.dy, last);  // slows towards the end
    last = w.dy;
    sum += w.dy;
  }
  EXPECT_NEAR(sum, 300, 1e-3);
  EXPECT_EQ(line(scroll.back()), "0.2001 Fling +0,0 0,750");

  const auto resize = vt::load_script(json::parse(R"([{"type": "resize", "dw": 120, "dh": -60}])"));
  ASSERT_EQ(resize.size(), 37u);
  EXPECT_EQ(line(resize.front()), "0.0000 Resize +0,0 0.000,0.000");
  EXPECT_EQ(line(resize.back()), "0.3000 Resize +0,0 120.000,-60.000");
}

TEST(WindowScripts, ImeStepsAndPasteContent) {
  const auto events = vt::load_script(json::parse(
      R"([{"type": "ime", "select": [2, -1]}, {"type": "ime", "commit": "日本"},
          {"type": "ime", "preedit": "にほん", "clauses": [[0, 3, true], [3], [3, 9]], "cursor": [9, 9]},
          {"type": "paste", "text": "plain", "html": "<b>b</b>"}])"));
  ASSERT_EQ(events.size(), 4u);
  using dudo_veru::ime::Ime;
  EXPECT_EQ(std::get<k::Ime>(events[0].kind.v).ime, (Ime{Ime::Select{{2, 0}}}));
  EXPECT_EQ(std::get<k::Ime>(events[1].kind.v).ime, (Ime{Ime::Commit{dudo_veru::Wiped("日本")}}));
  const auto& p = std::get<Ime::Preedit>(std::get<k::Ime>(events[2].kind.v).ime.v);
  EXPECT_EQ(p.text.view(), "にほん");
  EXPECT_EQ(p.clauses, (std::vector<dudo_veru::ime::Clause>{{{0, 3}, true}, {{3, 9}, false}}));
  EXPECT_EQ(p.cursor, (std::pair<std::size_t, std::size_t>{9, 9}));
  const auto& paste = std::get<k::Paste>(events[3].kind.v).content;
  EXPECT_EQ(paste.text.view(), "plain");
  ASSERT_TRUE(paste.html);
  EXPECT_EQ(paste.html->view(), "<b>b</b>");
}

TEST(WindowScripts, BadScriptsEndWithTheirMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string not_png = testing::TempDir() + "velloran_not_png.png";
  { std::ofstream(not_png) << "this file is long enough but is not a PNG image"; }
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {R"("tap")", "script must be an array of events or {\"events\": [...]}"},
      {R"([{"type": "hover"}])", "unknown event type hover"},
      {R"([{"button": "left"}])", "unknown button left"},
      {R"([{"type": "mark"}])", "a mark needs a \"name\""},
      {R"([{"type": "mark", "name": ""}])", "a mark needs a \"name\""},
      {R"([{"type": "menu-pick"}])", "menu-pick needs an \"id\""},
      {R"([{"type": "file-dialog"}])", "file-dialog needs a \"path\" (file-dialog-cancel cancels)"},
      {R"([{"type": "shortcut"}])", "a \"shortcut\" event needs a \"chord\", like \"cmd+space\""},
      {R"([{"type": "ime"}])", "an ime event needs a \"commit\", a \"preedit\" (\"\" ends a composition) or a \"select\""},
      {R"([{"type": "key", "name": "Nope"}])", "unknown key \"Nope\""},
      {R"([{"modifier": "Shift"}])", "unknown modifier key \"Shift\""},
      {R"([{"modifier": "ShiftLeft", "mods": "shift+cmd"}])", "unknown modifier cmd in mods"},
      {R"([{"hold": "shift+hyper"}])", "unknown modifier hyper in hold"},
      {R"([{"type": "wheel", "phase": "stopped"}])", "unknown gesture phase stopped; use began, moved or ended"},
      {R"([{"drop_files": {}}])", "drop_files needs \"paths\": [\"a file\", …]"},
      {R"([{"drag_files": {"paths": [1]}}])", "drag_files: paths are strings"},
      {R"([{"drag_files": {"paths": ["a"]}}])", "drag_files needs \"at\": [x, y] or \"key\""},
      {R"([{"paste": {"png": "/nonexistent/velloran.png"}}])", "paste png /nonexistent/velloran.png: No such file or directory"},
      {R"([{"paste": {"png": ")" + not_png + R"("}}])",
       "paste png " + not_png + ": not a PNG, or over clipboard::MAX_IMAGE_BYTES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const json doc = json::parse(c.script);
    EXPECT_EXIT((void)vt::load_script(doc), testing::ExitedWithCode(2), testing::Eq(c.message + "\n"));
  }
  // A bad chord ends with the shortcut parser's own text.
  EXPECT_EXIT((void)vt::load_script(json::parse(R"([{"shortcut": "cmd+nokey"}])")), testing::ExitedWithCode(2),
              testing::Not(testing::IsEmpty()));
  std::remove(not_png.c_str());
}

TEST(WindowScripts, TheScriptFileIsReadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = testing::TempDir() + "velloran_window_script.json";
  { std::ofstream(path) << R"({"events": [{"type": "mark", "name": "go", "t": 0.25}]})"; }
  veda::tooling::args::Args a;
  EXPECT_EQ(vt::read_window_script(a), std::nullopt);
  a.window_script = path;
  const auto events = vt::read_window_script(a);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(line(events->front()), "0.2500 Mark +0,0 go");
  { std::ofstream(path) << "[{"; }
  EXPECT_EXIT((void)vt::read_window_script(a), testing::ExitedWithCode(2), testing::StartsWith(path + ": "));
  std::remove(path.c_str());
}

}  // namespace
