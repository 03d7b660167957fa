#include <veda/playground/open.hpp>
#include <veda/playground/playground.hpp>
#include <veda/el/playground/region.hpp>
#include <veda/playground/stage.hpp>

#include <base/panic.hpp>
#include <base/debug_format.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <zevo_zovi/env.hpp>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>

namespace veda::playground::open {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view leaf_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_blank(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  int32_t first = 0, last = u.length();
  while (first < last && u_isUWhiteSpace(u.char32At(first))) first = u.moveIndex32(first, 1);
  while (last > first) {
    const int32_t prev = u.moveIndex32(last, -1);
    if (!u_isUWhiteSpace(u.char32At(prev))) break;
    last = prev;
  }
  // Back to byte offsets: the UTF-8 length of the cut parts.
  std::string head, body;
  u.tempSubString(0, first).toUTF8String(head);
  u.tempSubString(first, last - first).toUTF8String(body);
  return text.substr(std::min(head.size(), text.size()), body.size());
}

std::string slug(std::string_view name) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    const bool numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || numeric) {
      icu::UnicodeString one(c);
      one.toLower(icu::Locale::getRoot());
      one.toUTF8String(out);
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::optional<std::size_t> find_name(std::span<const std::string> names, std::string_view wanted) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted || leaf_of(names[i]) == wanted) return i;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (iequal_ascii(names[i], wanted) || iequal_ascii(leaf_of(names[i]), wanted)) return i;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (slug(names[i]) == wanted) return i;
  return std::nullopt;
}

std::optional<std::size_t> resolve_scene(std::span<const std::string> names, std::string_view wanted) {
  if (auto at = find_name(names, wanted)) return at;
  fmt::print(stderr,
             "veda: the playground has a trigger, side column or stage for {}, which isn't one of AppSpec::scenes\n",
             base::debug_quote(wanted));
  return std::nullopt;
}

}  // namespace veda::playground::open

namespace veda::playground::live {

KeyHints order_triggers(KeyHints hints) {
  const auto r = std::find_if(hints.begin(), hints.end(), [](const auto& h) { return h.first == U'r'; });
  if (r == hints.end()) {
    hints.insert(hints.begin(), {U'r', "Replay"});
  } else {
    std::rotate(hints.begin(), r, r + 1);
  }
  return hints;
}

view::WindowChrome chrome_of(const runtime::cx::CxCore&, bool app_dark) {
  const zevo_zovi::Color accent = zevo_zovi::tok::accent(0, app_dark);
  return view::WindowChrome{accent, accent, 0, 0, 0, 0};
}

}  // namespace veda::playground::live

namespace veda::playground::stage {

char32_t trigger_key(char32_t key, std::string_view name) {
  if (key >= U'A' && key <= U'Z') key = key - U'A' + U'a';
  if (key == U'j' || key == U'k')
    base::panic(fmt::format("J and K move between stories; give the {} trigger another key", base::debug_quote(name)));
  return key;
}

}  // namespace veda::playground::stage

namespace veda::playground {

bool hidden_by_env() {
  const auto value = zevo_zovi::env::var("VEDA_PLAYGROUND");
  return value && *value == "0";
}

std::pair<std::uint8_t, std::uint8_t> default_shortcut() {
  const auto parsed = shortcuts::parse::Shortcut::from_str("Shift+Cmd+D");
  if (!parsed) return {255, 0};
  return {parsed->key, parsed->mods};
}

}  // namespace veda::playground

namespace veda::playground::region {

bool Keyboard::step(const Event& event) {
  const std::uint8_t before = region;
  switch (event.kind) {
    case Event::Kind::Focus:
      region = event.region;
      focused = event.key;
      break;
    case Event::Kind::SetRegion:
      region = event.region;
      break;
    case Event::Kind::Restore:
      region = event.region;
      if (event.key) focused = event.key;
      break;
    case Event::Kind::Saw:
      if (event.key == focused) return false;
      focused = event.key;
      if (event.region != UNKNOWN) region = event.region;
      break;
    case Event::Kind::SideSlot: {
      const bool changed = side_slot != event.flag;
      side_slot = event.flag;
      return changed;
    }
    case Event::Kind::Close:
      region = LIST;
      break;
  }
  return region != before;
}

}  // namespace veda::playground::region
