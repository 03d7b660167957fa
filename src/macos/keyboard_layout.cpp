#include <base/utf8.hpp>
#include <velloran/macos/keyboard_layout.hpp>

#include <base/debug_format.hpp>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace velloran::keyboard_layout {

namespace {

std::string utf8(char32_t c) { return base::utf8::encode(c); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

// Digit-row keys of workspaces 1 to 10.
constexpr std::array<std::uint16_t, 10> WORKSPACE_KEYS = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};

struct Punctuation {
  char32_t character;
  std::uint16_t key_code;
};
constexpr std::array<Punctuation, 11> US_PUNCTUATION = {{{U'\'', 39},
                                                         {U',', 43},
                                                         {U'-', 27},
                                                         {U'.', 47},
                                                         {U'/', 44},
                                                         {U';', 41},
                                                         {U'=', 24},
                                                         {U'[', 33},
                                                         {U'\\', 42},
                                                         {U']', 30},
                                                         {U'`', 50}}};

}  // namespace

std::string SemanticKey::debug() const {
  struct V {
    std::string operator()(const Tab&) const { return "Tab"; }
    std::string operator()(const Space&) const { return "Space"; }
    std::string operator()(const Workspace& w) const { return fmt::format("Workspace({})", w.number); }
    std::string operator()(const KeyCode& k) const { return fmt::format("KeyCode({})", k.code); }
  };
  return std::visit(V{}, value);
}

std::string ResolveError::text() const {
  struct V {
    std::string operator()(const InvalidSemanticKey& e) const {
      return fmt::format("invalid semantic key {}", e.key.debug());
    }
    std::string operator()(const NotProduced& e) const {
      return fmt::format("current keyboard layout does not produce {}", base::debug_quote_char(utf8(e.character)));
    }
    std::string operator()(const Message& e) const { return e.text; }
  };
  return std::visit(V{}, value);
}

LogicalKey logical_key(const shortcuts::ChordKey& key) {
  struct V {
    LogicalKey operator()(const shortcuts::ChordKey::Character& c) const { return LogicalKey::character(c.value); }
    LogicalKey operator()(const shortcuts::ChordKey::Number& n) const {
      return LogicalKey::semantic({SemanticKey::Workspace{n.value}});
    }
    LogicalKey operator()(const shortcuts::ChordKey::Code& k) const {
      return LogicalKey::semantic({SemanticKey::KeyCode{k.value}});
    }
  };
  return std::visit(V{}, key.value);
}

bool is_keypad_key(std::uint16_t code) {
  switch (code) {
    case 65: case 67: case 69: case 71: case 75: case 76: case 78: case 91: case 92: case 95: return true;
    default: return code >= 81 && code <= 89;
  }
}

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::expected<KeyOutput, ResolveError> lookup(std::span<const KeyOutput> table, char32_t character, bool dead) {
  const bool alphabetic = is_alphabetic(character);
  const KeyOutput* best = nullptr;
  auto rank = [](const KeyOutput& o) { return std::pair{is_keypad_key(o.key_code), o.shift}; };
  for (const auto& o : table) {
    if (o.dead != dead || o.character != character) continue;
    if (alphabetic && o.shift) continue;
    if (best == nullptr || rank(o) < rank(*best)) best = &o;  // ties keep the earlier entry
  }
  if (best == nullptr) return std::unexpected(ResolveError{ResolveError::NotProduced{character}});
  return *best;
}

std::expected<std::vector<ResolvedKey>, ResolveError> LayoutSnapshot::candidates(const LogicalKey& key) const {
  if (const auto* semantic = std::get_if<SemanticKey>(&key.value)) {
    struct V {
      std::expected<std::vector<ResolvedKey>, ResolveError> operator()(const SemanticKey::Tab&) const {
        return std::vector{ResolvedKey{48, false}};
      }
      std::expected<std::vector<ResolvedKey>, ResolveError> operator()(const SemanticKey::Space&) const {
        return std::vector{ResolvedKey{49, false}};
      }
      std::expected<std::vector<ResolvedKey>, ResolveError> operator()(const SemanticKey::KeyCode& k) const {
        return std::vector{ResolvedKey{k.code, false}};
      }
      std::expected<std::vector<ResolvedKey>, ResolveError> operator()(const SemanticKey::Workspace& w) const {
        if (w.number < 1 || w.number > 10)
          return std::unexpected(ResolveError{ResolveError::InvalidSemanticKey{SemanticKey{w}}});
        return std::vector{ResolvedKey{WORKSPACE_KEYS[w.number - 1], false}};
      }
    };
    return std::visit(V{}, semantic->value);
  }
  const char32_t c = std::get<char32_t>(key.value);
  std::vector<ResolvedKey> out;
  auto add = [&](std::span<const KeyOutput> table, bool dead) {
    auto hit = lookup(table, c, dead);
    if (!hit) return;
    ResolvedKey r{hit->key_code, hit->shift};
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  add(outputs, false);
  if (c < 128) add(ascii_outputs, false);
  add(outputs, true);
  if (c < 128) add(ascii_outputs, true);
  for (const auto& p : US_PUNCTUATION) {
    if (p.character != c) continue;
    ResolvedKey r{p.key_code, false};
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  }
  if (out.empty()) return std::unexpected(ResolveError{ResolveError::NotProduced{c}});
  return out;
}

std::optional<char32_t> LayoutSnapshot::shifted(const LogicalKey& key) const {
  auto found = candidates(key);
  if (!found) return std::nullopt;
  auto plain = std::find_if(found->begin(), found->end(), [](const ResolvedKey& r) { return !r.shift; });
  if (plain == found->end()) return std::nullopt;
  for (const auto& o : outputs)
    if (o.key_code == plain->key_code && o.shift && !o.dead) return o.character;
  return std::nullopt;
}

}  // namespace velloran::keyboard_layout

namespace velloran::keyboard_layout::macos {

namespace {

std::string key_hex(std::uint16_t code) { return fmt::format("{:#06x}", code); }

// The layout data, absent when the source has none; empty data is an error.
std::expected<std::shared_ptr<const platform::tis::LayoutData>, std::string> layout_data(
    platform::tis::InputSources& tis, platform::tis::SourceRef ref) {
  auto data = tis.unicode_key_layout_data(ref);
  if (!data || !*data) return std::shared_ptr<const platform::tis::LayoutData>{};
  if ((*data)->null_bytes || (*data)->bytes.empty())
    return std::unexpected(std::string("keyboard input source contains empty Unicode layout data"));
  return *data;
}

}  // namespace

std::expected<std::string, std::string> OwnedInputSource::id() const {
  auto id = tis_->input_source_id(ref_);
  if (const auto* s = std::get_if<std::string>(&id)) return *s;
  return std::unexpected(std::string("keyboard input source has no valid identifier"));
}

std::expected<std::uint64_t, std::string> OwnedInputSource::layout_hash() const {
  auto data = layout_data(*tis_, ref_);
  if (!data) return std::unexpected(data.error());
  if (!*data) return 0;
  return fnv1a((*data)->bytes);
}

std::expected<std::optional<std::vector<KeyOutput>>, std::string> OwnedInputSource::outputs() const {
  auto data = layout_data(*tis_, ref_);
  if (!data) return std::unexpected(data.error());
  if (!*data) return std::optional<std::vector<KeyOutput>>{};
  std::vector<KeyOutput> table;
  for (std::uint16_t code = 0; code < 128; ++code) {
    for (std::uint32_t state : {0u, platform::tis::MODIFIER_STATE_SHIFT}) {
      auto plain = translate_raw(*tis_, **data, code, state, platform::tis::TRANSLATE_NO_DEAD_KEYS);
      if (!plain) return std::unexpected(plain.error());
      if (!plain->character) continue;
      auto live = translate_raw(*tis_, **data, code, state, 0);
      if (!live) return std::unexpected(live.error());
      // 128 keys in two states can never pass the table's bound of 256.
      table.push_back(KeyOutput{*plain->character, code, state != 0, live->dead_key_state != 0});
    }
  }
  return std::optional<std::vector<KeyOutput>>{std::move(table)};
}

std::expected<Sources, std::string> Sources::current(platform::tis::InputSources& tis) {
  auto selected = tis.copy_current_keyboard_input_source();
  if (selected == 0) return std::unexpected(std::string("macOS returned no selected keyboard input source"));
  OwnedInputSource s(tis, selected);
  auto layout = tis.copy_current_keyboard_layout_input_source();
  if (layout == 0) return std::unexpected(std::string("macOS returned no keyboard layout input source"));
  OwnedInputSource l(tis, layout);
  auto ascii = tis.copy_current_ascii_capable_keyboard_layout_input_source();
  if (ascii == 0) return std::unexpected(std::string("macOS returned no ASCII-capable keyboard layout input source"));
  return Sources{std::move(s), std::move(l), OwnedInputSource(tis, ascii)};
}

std::expected<LayoutFingerprint, std::string> Sources::fingerprint() const {
  LayoutFingerprint f;
  for (auto [source, field] : {std::pair{&selected, &f.selected_id}, std::pair{&layout, &f.layout_id},
                               std::pair{&ascii, &f.ascii_id}}) {
    auto id = source->id();
    if (!id) return std::unexpected(id.error());
    *field = std::move(*id);
  }
  auto primary = selected.layout_hash();
  if (!primary) return std::unexpected(primary.error());
  if (*primary == 0) {
    primary = layout.layout_hash();
    if (!primary) return std::unexpected(primary.error());
  }
  f.primary_hash = *primary;
  auto ascii_hash = ascii.layout_hash();
  if (!ascii_hash) return std::unexpected(ascii_hash.error());
  f.ascii_hash = *ascii_hash;
  return f;
}

std::expected<Translation, std::string> translate_raw(platform::tis::InputSources& tis,
                                                      const platform::tis::LayoutData& layout,
                                                      std::uint16_t key_code, std::uint32_t modifier_key_state,
                                                      std::uint32_t options) {
  constexpr std::uint32_t ROOM = 16;
  std::uint32_t dead = 0;
  auto r = tis.key_translate(layout, key_code, platform::tis::KEY_ACTION_DOWN, modifier_key_state,
                             tis.keyboard_type(), options, dead, ROOM);
  if (r.status != 0)
    return std::unexpected(fmt::format("UCKeyTranslate failed for virtual key {} ({})", key_hex(key_code), r.status));
  if (r.length > ROOM || r.units.size() < r.length)
    return std::unexpected(std::string("UCKeyTranslate returned invalid length"));
  Translation t;
  t.dead_key_state = dead;
  std::vector<char32_t> chars;
  for (std::uint32_t i = 0; i < r.length; ++i) {
    std::uint16_t u = r.units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < r.length && r.units[i + 1] >= 0xDC00 && r.units[i + 1] <= 0xDFFF) {
      chars.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (r.units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return std::unexpected(
          fmt::format("UCKeyTranslate returned invalid UTF-16 for virtual key {}", key_hex(key_code)));
    } else {
      chars.push_back(u);
    }
  }
  if (chars.size() == 1) t.character = chars.front();
  return t;
}

std::expected<LayoutSnapshot, std::string> snapshot(platform::tis::InputSources& tis) {
  auto sources = Sources::current(tis);
  if (!sources) return std::unexpected(sources.error());
  auto fingerprint = sources->fingerprint();
  if (!fingerprint) return std::unexpected(fingerprint.error());
  auto primary = sources->selected.outputs();
  if (!primary) return std::unexpected(primary.error());
  if (!*primary) {
    primary = sources->layout.outputs();
    if (!primary) return std::unexpected(primary.error());
  }
  if (!*primary) return std::unexpected(std::string("current input sources expose no Unicode layout data"));
  auto ascii = sources->ascii.outputs();
  if (!ascii) return std::unexpected(ascii.error());
  if (!*ascii) return std::unexpected(std::string("ASCII-capable input source exposes no Unicode layout data"));
  return LayoutSnapshot{std::move(*fingerprint), std::move(**primary), std::move(**ascii)};
}

}  // namespace velloran::keyboard_layout::macos

namespace velloran::shortcuts {

std::optional<char32_t> shifted_character(platform::tis::InputSources& tis, const ChordKey& key) {
  if (std::holds_alternative<ChordKey::Code>(key.value)) return std::nullopt;
  auto snap = keyboard_layout::macos::snapshot(tis);
  if (!snap) return std::nullopt;
  return snap->shifted(keyboard_layout::logical_key(key));
}

}  // namespace velloran::shortcuts
