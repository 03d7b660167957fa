// The window-script reader: every step's events, in time order; a bad step ends the process
// before anything is replayed.
#include <veda/tooling/args.hpp>
#include <veda/tooling/eased_input.hpp>
#include <veda/tooling/key_names.hpp>
#include <veda/tooling/script.hpp>

#include <veda/tooling/input/key_table.hpp>

#include <base/debug_format.hpp>
#include <base/utf8.hpp>
#include <platform/ui/keys.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace veda::tooling {

namespace {

using nlohmann::json;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;
namespace pi = ::veda::input::physical_input;

const json& empty_object() {
  static const json EMPTY = json::object();
  return EMPTY;
}

// A member of the step, or null when absent.
const json& member(const json& step, const char* name) {
  static const json NONE;
  if (!step.is_object()) return NONE;
  const auto it = step.find(name);
  return it == step.end() ? NONE : *it;
}

std::optional<double> number(const json& step, const char* name) {
  const json& v = member(step, name);
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}
double number_or(const json& step, const char* name, double fallback) {
  return number(step, name).value_or(fallback);
}
float float_or(const json& step, const char* name, double fallback) {
  return static_cast<float>(number_or(step, name, fallback));
}
const std::string* text(const json& step, const char* name) {
  const json& v = member(step, name);
  return v.is_string() ? v.get_ptr<const std::string*>() : nullptr;
}
bool flag_or(const json& step, const char* name, bool fallback) {
  const json& v = member(step, name);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

// The one character of a text that holds exactly one.
std::optional<char32_t> single_char(std::string_view s) {
  char32_t cp = 0;
  const std::size_t len = s.empty() ? 0 : base::utf8::decode(s, 0, cp);
  if (len == 0 || len != s.size()) return std::nullopt;
  return cp;
}
char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

dudo_veru::keys::Key text_key(char32_t c) {
  dudo_veru::keys::Key key;
  key.v = dudo_veru::keys::Key::Text{dudo_veru::Wiped(base::utf8::encode(c))};
  return key;
}

struct Chord {
  pi::PhysicalKey key = 0;
  Mods mods;
  bool any_mod = false;
};

Chord chord_of(std::string_view text) {
  const auto parsed = shortcuts::parse::Shortcut::parse_on(text, false);
  if (!parsed) args::die(parsed.error().message());
  Chord c;
  const auto code = ::platform::ui::code_named(shortcuts::parse::key_code_name(parsed->key));
  c.key = static_cast<pi::PhysicalKey>(code.value_or(::platform::ui::Code::Unidentified));
  namespace sp = shortcuts::parse;
  c.mods.shift = (parsed->mods & sp::SHIFT) != 0;
  c.mods.cmd = c.mods.logo = (parsed->mods & sp::COMMAND) != 0;
  c.mods.alt = (parsed->mods & sp::OPTION) != 0;
  c.mods.ctrl = (parsed->mods & sp::CONTROL) != 0;
  c.any_mod = parsed->mods != 0;
  return c;
}

Kind physical(pi::Key key) { return Kind{kind::Physical{::veda::input::PhysicalInput{key}}}; }
Kind modifier_state(Mods mods) {
  return Kind{kind::Physical{::veda::input::PhysicalInput{pi::Modifiers{mods}}}};
}

Target target_of(const json& step) {
  if (const auto* key = text(step, "key")) return Target{Target::Element{*key}};
  const auto x = number(step, "x"), y = number(step, "y");
  if (x && y) return Target{Target::Point{static_cast<float>(*x), static_cast<float>(*y)}};
  return Target{};
}
bool is_here(const Target& t) { return std::holds_alternative<Target::Here>(t.v); }

struct Button {
  Kind press, release;
};
Button button_of(const json& step) {
  const std::string* name = text(step, "button");
  const std::string_view b = name ? std::string_view(*name) : "primary";
  if (b == "primary") return {Kind{kind::Down{}}, Kind{kind::Up{}}};
  if (b == "secondary") return {Kind{kind::SecondaryDown{}}, Kind{kind::SecondaryUp{}}};
  constexpr std::pair<std::string_view, std::uint16_t> OTHERS[] = {{"middle", 2}, {"back", 3}, {"forward", 4}};
  for (const auto& [word, code] : OTHERS)
    if (b == word) return {Kind{kind::ButtonDown{code}}, Kind{kind::ButtonUp{code}}};
  args::die(fmt::format("unknown button {}", b));
}

class Reader {
 public:
  std::vector<Ev> out;

  void push(double t, Target at, Kind kind) { out.push_back(Ev{t, std::move(at), std::move(kind)}); }
  void here(double t, Kind kind) { push(t, Target{}, std::move(kind)); }

  void step(const json& raw) {
    const json& s = raw.is_object() ? raw : empty_object();
    const double t = number_or(s, "t", 0);
    if (member(s, "focus").is_boolean()) return here(t, Kind{kind::Focus{member(s, "focus").get<bool>()}});
    if (const auto* menu = text(s, "menu")) return here(t, Kind{kind::Menu{*menu}});
    if (member(s, "reopen") == json(true)) return here(t, Kind{kind::Reopen{}});
    if (const auto* url = text(s, "open_url")) return here(t, Kind{kind::OpenUrl{*url}});
    if (const auto* chord = text(s, "physical")) return physical_chord(t, s, *chord);
    if (const auto* name = text(s, "modifier")) return modifier_key(t, s, *name);
    if (const auto* held = text(s, "hold")) return here(t, modifier_state(hold_mods(*held)));
    if (const auto* chord = text(s, "shortcut")) return shortcut(t, *chord);
    if (s.contains("paste") && !s["paste"].is_null()) {
      const json& p = s["paste"];
      auto content = p.is_string() ? clipboard::ClipboardContent::make(p.get<std::string>())
                                   : script::paste_content(p.is_object() ? p : empty_object());
      return here(t, Kind{kind::Paste{std::move(content)}});
    }
    if (s.contains("drag_files") || s.contains("drop_files")) return files(t, s);
    const std::string* type_text = text(s, "type");
    const std::string_view type = type_text ? std::string_view(*type_text) : "tap";
    if (type == "shortcut") {
      const auto* chord = text(s, "chord");
      if (!chord) args::die("a \"shortcut\" event needs a \"chord\", like \"cmd+space\"");
      return shortcut(t, *chord);
    }
    typed(t, s, type);
  }

 private:
  void shortcut(double t, std::string_view text) {
    const auto parsed = shortcuts::parse::Shortcut::parse_on(text, false);
    if (!parsed) args::die(parsed.error().message());
    here(t, Kind{kind::Shortcut{*parsed}});
  }

  void physical_chord(double t, const json& s, std::string_view text) {
    const Chord c = chord_of(text);
    here(t, physical(pi::Key{c.key, c.mods, true, flag_or(s, "repeat", false)}));
    here(t, physical(pi::Key{c.key, c.mods, false, false}));
    if (c.any_mod) here(t, modifier_state(Mods{}));
  }

  void modifier_key(double t, const json& s, std::string_view name) {
    using C = ::platform::ui::Code;
    constexpr std::pair<std::string_view, C> KEYS[] = {
        {"ShiftLeft", C::ShiftLeft},     {"ShiftRight", C::ShiftRight}, {"ControlLeft", C::ControlLeft},
        {"ControlRight", C::ControlRight}, {"AltLeft", C::AltLeft},     {"AltRight", C::AltRight},
    };
    const auto* found = std::find_if(std::begin(KEYS), std::end(KEYS), [&](const auto& k) { return k.first == name; });
    if (found == std::end(KEYS)) args::die(fmt::format("unknown modifier key {}", base::debug_quote(name)));
    Mods mods;
    if (const auto* list = text(s, "mods"))
      for_names(*list, [&](std::string_view m) {
        if (m == "shift") mods.shift = true;
        else if (m == "alt") mods.alt = true;
        else if (m == "ctrl" || m == "control") mods.ctrl = true;
        else args::die(fmt::format("unknown modifier {} in mods", m));
      });
    here(t, physical(pi::Key{static_cast<pi::PhysicalKey>(found->second), mods, flag_or(s, "down", true), false}));
    here(t, modifier_state(mods));
  }

  template <class F>
  static void for_names(std::string_view list, F&& each) {
    for (;;) {
      const auto plus = list.find('+');
      const std::string_view name = list.substr(0, plus);
      if (!name.empty()) each(name);
      if (plus == std::string_view::npos) return;
      list.remove_prefix(plus + 1);
    }
  }

  static Mods hold_mods(std::string_view list) {
    Mods mods;
    for_names(list, [&](std::string_view m) {
      if (m == "shift") mods.shift = true;
      else if (m == "cmd") mods.cmd = true;
      else if (m == "alt" || m == "option") mods.alt = true;
      else if (m == "ctrl" || m == "control") mods.ctrl = true;
      else if (m == "super" || m == "logo" || m == "win") mods.logo = true;
      else args::die(fmt::format("unknown modifier {} in hold", m));
    });
    return mods;
  }

  void files(double t, const json& s) {
    const bool drag = s.contains("drag_files");
    const char* name = drag ? "drag_files" : "drop_files";
    const json& m = s[name];
    using Step = window::file_drop::FileStep;
    if (drag && m == json("leave")) return here(t, Kind{kind::Files{Step{Step::Kind::Leave, false, 0, 0, {}}}});
    const json& paths = member(m, "paths");
    if (!paths.is_array()) args::die(fmt::format("{} needs \"paths\": [\"a file\", …]", name));
    std::vector<std::string> list;
    for (const json& p : paths) {
      if (!p.is_string()) args::die(fmt::format("{}: paths are strings", name));
      list.push_back(p.get<std::string>());
    }
    Target at;
    const json& xy = member(m, "at");
    if (xy.is_array() && xy.size() == 2 && xy[0].is_number() && xy[1].is_number())
      at = Target{Target::Point{xy[0].get<float>(), xy[1].get<float>()}};
    else if (const auto* key = text(m, "key"))
      at = Target{Target::Element{*key}};
    else
      args::die(fmt::format("{} needs \"at\": [x, y] or \"key\"", name));
    push(t, at, Kind{kind::Files{Step{Step::Kind::Hover, false, 0, 0, list}}});
    if (!drag) {
      const double hover = std::max(number_or(m, "hover", 0), 0.0);
      push(t + hover, at, Kind{kind::Files{Step{Step::Kind::Drop, false, 0, 0, std::move(list)}}});
    }
  }

  void clicks(double t, const json& s, int count) {
    const Target at = target_of(s);
    const double hold = number_or(s, "hold", 0.06);
    const double gap = std::max(number_or(s, "gap", 0.15), hold + 0.01);
    for (int k = 0; k < count; ++k) {
      const double at_t = t + k * gap;
      push(at_t, at, Kind{kind::Move{}});
      push(at_t, at, Kind{kind::Down{}});
      push(at_t + hold, at, Kind{kind::Up{}});
    }
  }

  void drag(double t, const json& s) {
    const Target at = target_of(s);
    const Button b = button_of(s);
    const float dx = float_or(s, "dx", 0), dy = float_or(s, "dy", 0);
    const double dur = std::max(number_or(s, "dur", 0.3), 0.01);
    push(t, at, Kind{kind::Move{}});
    push(t, at, b.press);
    const auto n = static_cast<std::uint64_t>(dur * 120);
    for (std::uint64_t i = 1; i <= n; ++i) {
      const double p = static_cast<double>(i) / static_cast<double>(n);
      const double e = p * p * (3 - 2 * p);
      push(t + dur * p, Target{Target::Here{static_cast<float>(dx * e), static_cast<float>(dy * e)}},
           Kind{kind::Move{}});
    }
    push(t + dur + 0.02, Target{Target::Here{dx, dy}}, b.release);
  }

  void key(double t, const json& s, bool up) {
    const std::string* name_text = text(s, "name");
    const std::string name = name_text ? *name_text : std::string();
    const Mods mods = key_names::script_mods(s);
    std::optional<dudo_veru::keys::Key> k;
    const auto single = single_char(name);
    if (single && flag_or(s, "cmd", false)) k = text_key(ascii_lower(*single));
    else k = key_names::key_named(name);
    if (!k) args::die(fmt::format("unknown key {}", base::debug_quote(name)));
    const bool repeat = flag_or(s, "repeat", false);
    const KeyEvent event{*k, mods};
    const std::string* code = text(s, "code");
    if (!code) {
      if (up) here(t, Kind{kind::KeyUp{event}});
      else here(t, Kind{kind::Key{event, repeat}});
      return;
    }
    const Chord c = chord_of(*code);
    const auto base = key_names::script_key_base(s, name, mods);
    if (up) {
      here(t, Kind{kind::PhysicalKey{::veda::input::PhysicalInput{pi::Key{c.key, mods, false, repeat}}, event, base}});
      return;
    }
    here(t, Kind{kind::PhysicalKey{::veda::input::PhysicalInput{pi::Key{c.key, mods, true, repeat}}, event, base}});
    here(t, physical(pi::Key{c.key, mods, false, false}));
  }

  // A non-negative integer element, or SIZE_MAX.
  static std::size_t index_at(const json& list, std::size_t i) {
    if (!list.is_array() || i >= list.size() || !list[i].is_number_unsigned()) return SIZE_MAX;
    return list[i].get<std::size_t>();
  }

  void ime(double t, const json& s) {
    using dudo_veru::ime::Ime;
    const json& select = member(s, "select");
    if (select.is_array()) {
      const auto at = [&](std::size_t i) {
        const std::size_t v = index_at(select, i);
        return v == SIZE_MAX ? 0 : v;
      };
      return here(t, Kind{kind::Ime{Ime{Ime::Select{{at(0), at(1)}}}}});
    }
    if (const auto* commit = text(s, "commit")) return here(t, Kind{kind::Ime{Ime{Ime::Commit{dudo_veru::Wiped(*commit)}}}});
    if (const auto* preedit = text(s, "preedit")) {
      Ime::Preedit p;
      p.text = dudo_veru::Wiped(*preedit);
      const json& clauses = member(s, "clauses");
      if (clauses.is_array())
        for (const json& c : clauses) {
          const std::size_t from = index_at(c, 0), to = index_at(c, 1);
          if (from == SIZE_MAX || to == SIZE_MAX) continue;
          p.clauses.push_back(dudo_veru::ime::Clause{{from, to}, c.size() > 2 && c[2] == json(true)});
        }
      const json& cursor = member(s, "cursor");
      const std::size_t c0 = index_at(cursor, 0), c1 = index_at(cursor, 1);
      if (c0 != SIZE_MAX && c1 != SIZE_MAX) p.cursor = std::pair{c0, c1};
      return here(t, Kind{kind::Ime{Ime{std::move(p)}}});
    }
    args::die("an ime event needs a \"commit\", a \"preedit\" (\"\" ends a composition) or a \"select\"");
  }

  // A gesture at a target moves there first, unless it happens where the pointer is.
  void gesture(double t, const Target& at, Kind kind) {
    if (!is_here(at)) push(t, at, Kind{kind::Move{}});
    push(t, at, std::move(kind));
  }

  void typed(double t, const json& s, std::string_view type) {
    if (type == "move") return push(t, target_of(s), Kind{kind::Move{}});
    if (type == "down") {
      const Target at = target_of(s);
      push(t, at, Kind{kind::Move{}});
      return push(t, at, button_of(s).press);
    }
    if (type == "up") return push(t, target_of(s), button_of(s).release);
    if (type == "tap" || type == "click") {
      const Target at = target_of(s);
      const Button b = button_of(s);
      push(t, at, Kind{kind::Move{}});
      push(t, at, b.press);
      return push(t + number_or(s, "hold", 0.08), at, b.release);
    }
    if (type == "double-tap" || type == "double-click") return clicks(t, s, 2);
    if (type == "triple-click") return clicks(t, s, 3);
    if (type == "secondary-down") return push(t, target_of(s), Kind{kind::SecondaryDown{}});
    if (type == "secondary-up") return push(t, target_of(s), Kind{kind::SecondaryUp{}});
    if (type == "secondary-click") {
      const Target at = target_of(s);
      push(t, at, Kind{kind::SecondaryDown{}});
      return push(t + number_or(s, "hold", 0.08), at, Kind{kind::SecondaryUp{}});
    }
    if (type == "drag") return drag(t, s);
    if (type == "type") {
      const std::string* chars = text(s, "text");
      const double every = number_or(s, "every", 0.035);
      const std::string_view all = chars ? std::string_view(*chars) : std::string_view();
      std::size_t i = 0;
      for (std::size_t at = 0; at < all.size();) {
        char32_t cp = 0;
        std::size_t len = base::utf8::decode(all, at, cp);
        if (len == 0) {  // JSON text is valid UTF-8; kept whole for safety
          len = 1;
          cp = base::utf8::REPLACEMENT;
        }
        here(t + every * static_cast<double>(i++), Kind{kind::Key{KeyEvent{text_key(cp), Mods{}}, false}});
        at += len;
      }
      return;
    }
    if (type == "key" || type == "key-up") return key(t, s, type == "key-up");
    if (type == "ime") return ime(t, s);
    if (type == "wheel") {
      kind::WheelEvent w{float_or(s, "dx", 0), float_or(s, "dy", 0), script_phase(s), key_names::script_mods(s),
                         flag_or(s, "precise", true), flag_or(s, "notch", false)};
      return gesture(t, target_of(s), Kind{w});
    }
    if (type == "scroll")
      return eased_input::swipe(out, t, target_of(s), float_or(s, "dx", 0), float_or(s, "dy", 0),
                                number_or(s, "dur", 0.2), flag_or(s, "fling", false));
    if (type == "fling") return push(t, target_of(s), Kind{kind::Fling{float_or(s, "vx", 0), float_or(s, "v", 0)}});
    if (type == "magnify") return gesture(t, target_of(s), Kind{kind::Magnify{float_or(s, "delta", 0), script_phase(s)}});
    if (type == "rotate") return gesture(t, target_of(s), Kind{kind::Rotate{float_or(s, "degrees", 0), script_phase(s)}});
    if (type == "smart-magnify") return gesture(t, target_of(s), Kind{kind::SmartMagnify{}});
    if (type == "paste") return here(t, Kind{kind::Paste{script::paste_content(s)}});
    if (type == "resize")
      return eased_input::resize(out, t, float_or(s, "dw", 0), float_or(s, "dh", 0), number_or(s, "dur", 0.3));
    if (type == "mark") {
      const auto* name = text(s, "name");
      if (!name || name->empty()) args::die("a mark needs a \"name\"");
      return here(t, Kind{kind::Mark{*name}});
    }
    if (type == "menu-pick") {
      const auto* id = text(s, "id");
      if (!id) args::die("menu-pick needs an \"id\"");
      return here(t, Kind{kind::PopupMenu{*id}});
    }
    if (type == "menu-cancel") return here(t, Kind{kind::PopupMenu{}});
    if (type == "file-dialog") {
      const auto* path = text(s, "path");
      if (!path) args::die("file-dialog needs a \"path\" (file-dialog-cancel cancels)");
      return here(t, Kind{kind::FileDialog{*path}});
    }
    if (type == "file-dialog-cancel") return here(t, Kind{kind::FileDialog{}});
    args::die(fmt::format("unknown event type {}", type));
  }
};

// IEEE total order of doubles, as signed integers.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

constexpr std::string_view KIND_NAMES[] = {
    "Mark",  "Focus",       "Reopen", "OpenUrl", "Menu",   "PopupMenu", "FileDialog", "Physical", "Shortcut",
    "Move",  "Down",        "Up",     "SecondaryDown", "SecondaryUp", "Key", "PhysicalKey", "Paste", "Ime",
    "Wheel", "Fling",       "Files",  "WheelEvent", "Magnify", "Rotate", "SmartMagnify", "ButtonDown", "ButtonUp",
    "KeyUp", "Resize"};
static_assert(std::size(KIND_NAMES) == std::variant_size_v<decltype(Kind::v)>);

}  // namespace

std::string_view kind_name(const Kind& kind) { return KIND_NAMES[kind.tag()]; }

Phase script_phase(const nlohmann::json& step) {
  const std::string* p = text(step, "phase");
  if (!p) return Phase::Moved;
  if (*p == "began") return Phase::Began;
  if (*p == "moved") return Phase::Moved;
  if (*p == "ended") return Phase::Ended;
  args::die(fmt::format("unknown gesture phase {}; use began, moved or ended", *p));
}

std::vector<Ev> load_script(const nlohmann::json& doc) {
  if (doc.is_object()) {
    const auto it = doc.find("events");
    return script::parse_script(it == doc.end() ? json::array() : *it);
  }
  return script::parse_script(doc);
}

std::optional<std::vector<Ev>> read_window_script(const args::Args& a) {
  if (!a.window_script) return std::nullopt;
  const std::string& path = *a.window_script;
  std::ifstream in(path, std::ios::binary);
  if (!in) args::die(fmt::format("{}: {}", path, std::strerror(errno)));
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) args::die(fmt::format("{}: {}", path, std::strerror(errno)));
  json doc;
  try {
    doc = json::parse(buffer.str());
  } catch (const json::exception& e) {
    args::die(fmt::format("{}: {}", path, e.what()));
  }
  return load_script(doc);
}

namespace script {

std::vector<Ev> parse_script(const nlohmann::json& steps) {
  if (!steps.is_array()) args::die("script must be an array of events or {\"events\": [...]}");
  Reader reader;
  for (const json& step : steps) reader.step(step);
  std::stable_sort(reader.out.begin(), reader.out.end(),
                   [](const Ev& a, const Ev& b) { return total_order_key(a.t) < total_order_key(b.t); });
  return std::move(reader.out);
}

clipboard::ClipboardContent paste_content(const nlohmann::json& object) {
  const std::string* plain = text(object, "text");
  auto content = clipboard::ClipboardContent::make(plain ? std::string_view(*plain) : std::string_view());
  if (const auto* html = text(object, "html")) content = std::move(content).with_html(*html);
  if (const auto* rtf = text(object, "rtf")) content = std::move(content).with_rtf(*rtf);
  const std::string* png = text(object, "png");
  if (!png) return content;
  const auto not_png = [&]() { args::die(fmt::format("paste png {}: not a PNG, or over clipboard::MAX_IMAGE_BYTES", *png)); };
  struct stat st {};
  if (::stat(png->c_str(), &st) != 0) args::die(fmt::format("paste png {}: {}", *png, std::strerror(errno)));
  // Checked before reading, so an oversized file is never loaded.
  if (S_ISREG(st.st_mode) &&
      (st.st_size < 24 || static_cast<std::uint64_t>(st.st_size) > clipboard::content::MAX_IMAGE_BYTES))
    not_png();
  std::ifstream in(*png, std::ios::binary);
  if (!in) args::die(fmt::format("paste png {}: {}", *png, std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > clipboard::content::MAX_IMAGE_BYTES) not_png();
  }
  if (in.bad()) args::die(fmt::format("paste png {}: {}", *png, std::strerror(errno)));
  constexpr std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 24 || !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin()) ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    not_png();
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           std::uint32_t(bytes[at + 3]);
  };
  const std::uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || std::uint64_t(w) * h > clipboard::content::MAX_IMAGE_PIXELS) not_png();
  content.image = clipboard::content::ClipboardImage{
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), {w, h}};
  return content;
}

}  // namespace script

namespace key_names {

dudo_veru::keys::Mods script_mods(const nlohmann::json& step) {
  Mods m;
  m.shift = flag_or(step, "shift", false);
  m.ctrl = flag_or(step, "ctrl", false);
  m.alt = flag_or(step, "alt", false);
  m.cmd = flag_or(step, "cmd", false);
  m.logo = m.cmd || flag_or(step, "logo", false);
  return m;
}

std::optional<char32_t> script_key_base(const nlohmann::json& step, std::string_view name,
                                        const dudo_veru::keys::Mods& mods) {
  if (const auto* base = text(step, "base"))
    if (auto c = single_char(*base)) return c;
  if (mods.shift || mods.alt) return std::nullopt;
  if (auto c = single_char(name)) return ascii_lower(*c);
  return std::nullopt;
}

std::optional<dudo_veru::keys::Key> key_named(std::string_view name) {
  if (auto k = ::veda::input::key_table::named_key_from_str(name)) return k;
  if (auto c = single_char(name)) return text_key(*c);
  return std::nullopt;
}

}  // namespace key_names

namespace eased_input {

void swipe(std::vector<Ev>& out, double t, const Target& at, float dx, float dy, double dur, bool fling) {
  dur = std::max(dur, 0.01);
  out.push_back(Ev{t, at, Kind{kind::Move{}}});
  const auto n = static_cast<std::uint64_t>(std::ceil(dur * 120));
  double before = 0;
  for (std::uint64_t i = 1; i <= n; ++i) {
    const double s = static_cast<double>(i) / static_cast<double>(n);
    const double e = s * (2 - s);
    const double step = e - before;
    before = e;
    out.push_back(Ev{t + dur * s, at, Kind{kind::Wheel{static_cast<float>(dx * step), static_cast<float>(dy * step)}}});
  }
  if (fling)
    out.push_back(Ev{t + dur + 0.0001, at,
                     Kind{kind::Fling{static_cast<float>(dx / (2 * dur)), static_cast<float>(dy / (2 * dur))}}});
}

void resize(std::vector<Ev>& out, double t, float dw, float dh, double dur) {
  dur = std::max(dur, 0.01);
  const auto n = static_cast<std::uint64_t>(std::ceil(dur * 120));
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double s = static_cast<double>(i) / static_cast<double>(n);
    const double e = s * s * (3 - 2 * s);
    // + 0 keeps the first event at 0, 0 rather than -0 for a shrinking window.
    out.push_back(Ev{t + dur * s, Target{},
                     Kind{kind::Resize{static_cast<float>(dw * e + 0.0), static_cast<float>(dh * e + 0.0)}}});
  }
}

}  // namespace eased_input

}  // namespace veda::tooling
