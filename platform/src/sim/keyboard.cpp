#include <platform/sim/keyboard.hpp>

#include <base/json.hpp>
#include <base/panic.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace platform::sim {

namespace {

using base::json::Json;

// UTF-8 to UTF-16 for texts of layout files (which the JSON reader has validated).
std::vector<std::uint16_t> utf16(std::string_view s) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    std::size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 6) {
      c = b & 0x1F, n = 2;
    } else if ((b >> 4) == 14) {
      c = b & 0x0F, n = 3;
    } else {
      c = b & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

}  // namespace

struct KeyboardInputs::Parsed {
  struct Output {
    enum Kind { Text, Dead, Units, Status } kind = Text;
    std::vector<std::uint16_t> units;  // Text, Units; the terminator for Dead
    std::uint32_t dead_state = 0;
    std::int32_t status = 0;
  };
  std::map<std::uint16_t, std::array<Output, 2>> keys;
  std::map<std::uint32_t, std::map<std::vector<std::uint16_t>, std::vector<std::uint16_t>>> compose;
  std::map<std::uint32_t, std::vector<std::uint16_t>> terminators;
};

namespace {

std::expected<KeyboardInputs::Parsed, std::string> parse_layout(std::string_view text) {
  using Parsed = KeyboardInputs::Parsed;
  auto json = base::json::parse(text);
  if (!json) return std::unexpected(json.error());
  Parsed parsed;
  try {
    base::json::expect_object(*json, "a key layout");
    for (const auto& [code_text, pair] : base::json::require(*json, "keys").items()) {
      auto code = static_cast<std::uint16_t>(std::stoul(code_text));
      base::json::expect_array(pair, "a pair of outputs");
      if (pair.size() != 2) base::json::fail(fmt::format("key {}: expected two outputs", code));
      std::array<Parsed::Output, 2> outs;
      for (std::size_t i = 0; i < 2; ++i) {
        const Json& o = pair[i];
        if (o.is_null()) continue;
        if (o.is_string()) {
          outs[i].units = utf16(o.get<std::string>());
        } else if (const Json* dead = base::json::find(o, "dead")) {
          outs[i].kind = Parsed::Output::Dead;
          outs[i].dead_state = base::json::get_u32(*dead);
          outs[i].units = utf16(base::json::get_string(base::json::require(o, "terminator")));
          parsed.terminators[outs[i].dead_state] = outs[i].units;
        } else if (const Json* units = base::json::find(o, "units")) {
          outs[i].kind = Parsed::Output::Units;
          for (const auto& u : *units) outs[i].units.push_back(base::json::get_u16(u));
        } else {
          outs[i].kind = Parsed::Output::Status;
          outs[i].status = base::json::get_i32(base::json::require(o, "status"));
        }
      }
      parsed.keys[code] = std::move(outs);
    }
    if (const Json* compose = base::json::find(*json, "compose")) {
      for (const auto& [state_text, table] : compose->items()) {
        auto state = static_cast<std::uint32_t>(std::stoul(state_text));
        for (const auto& [from, to] : table.items()) parsed.compose[state][utf16(from)] = utf16(to.get<std::string>());
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return parsed;
}

}  // namespace

std::expected<tis::LayoutData, std::string> key_layout_from_text(std::string_view json_text) {
  auto parsed = parse_layout(json_text);
  if (!parsed) return std::unexpected(parsed.error());
  tis::LayoutData data;
  data.bytes.assign(json_text.begin(), json_text.end());
  return data;
}

std::expected<tis::LayoutData, std::string> load_key_layout(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", path.string()));
  std::stringstream ss;
  ss << in.rdbuf();
  auto data = key_layout_from_text(ss.str());
  if (!data) return std::unexpected(fmt::format("{}: {}", path.string(), data.error()));
  return data;
}

KeyboardInputs::KeyboardInputs() = default;
KeyboardInputs::~KeyboardInputs() = default;

void KeyboardInputs::add_source(const std::string& name, InputSourceSpec spec) {
  std::lock_guard lock(mutex_);
  Source s{std::move(spec.id), std::nullopt};
  if (spec.layout) s.layout = std::make_shared<const tis::LayoutData>(std::move(*spec.layout));
  sources_[name] = std::move(s);
}

void KeyboardInputs::select(const std::string& selected, const std::string& layout, const std::string& ascii) {
  std::lock_guard lock(mutex_);
  selected_ = selected;
  layout_ = layout;
  ascii_ = ascii;
}

void KeyboardInputs::set_keyboard_type(std::uint32_t type) {
  std::lock_guard lock(mutex_);
  keyboard_type_ = type;
}

std::size_t KeyboardInputs::outstanding() const {
  std::lock_guard lock(mutex_);
  return refs_.size();
}

std::uint64_t KeyboardInputs::translate_calls() const {
  std::lock_guard lock(mutex_);
  return translates_;
}

std::optional<std::uint32_t> KeyboardInputs::last_keyboard_type() const {
  std::lock_guard lock(mutex_);
  return last_type_;
}

tis::SourceRef KeyboardInputs::copy(std::string KeyboardInputs::*which) {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(this->*which);
  if (it == sources_.end()) return 0;
  tis::SourceRef ref = next_ref_++;
  refs_[ref] = it->second;
  return ref;
}

tis::SourceRef KeyboardInputs::copy_current_keyboard_input_source() { return copy(&KeyboardInputs::selected_); }
tis::SourceRef KeyboardInputs::copy_current_keyboard_layout_input_source() { return copy(&KeyboardInputs::layout_); }
tis::SourceRef KeyboardInputs::copy_current_ascii_capable_keyboard_layout_input_source() { return copy(&KeyboardInputs::ascii_); }

void KeyboardInputs::release(tis::SourceRef source) {
  std::lock_guard lock(mutex_);
  if (refs_.erase(source) == 0) base::panic("sim: input source released twice or never copied");
}

tis::IdProperty KeyboardInputs::input_source_id(tis::SourceRef source) {
  std::lock_guard lock(mutex_);
  auto it = refs_.find(source);
  if (it == refs_.end()) base::panic("sim: input source used after release");
  return it->second.id;
}

std::optional<std::shared_ptr<const tis::LayoutData>> KeyboardInputs::unicode_key_layout_data(tis::SourceRef source) {
  std::lock_guard lock(mutex_);
  auto it = refs_.find(source);
  if (it == refs_.end()) base::panic("sim: input source used after release");
  return it->second.layout;
}

std::uint32_t KeyboardInputs::keyboard_type() {
  std::lock_guard lock(mutex_);
  return keyboard_type_;
}

tis::TranslateResult KeyboardInputs::key_translate(const tis::LayoutData& layout, std::uint16_t key_code,
                                                   std::uint16_t, std::uint32_t modifier_key_state,
                                                   std::uint32_t keyboard_type, std::uint32_t options,
                                                   std::uint32_t& dead_key_state, std::uint32_t max_length) {
  std::shared_ptr<const Parsed> parsed;
  {
    std::lock_guard lock(mutex_);
    ++translates_;
    last_type_ = keyboard_type;
    std::string key(layout.bytes.begin(), layout.bytes.end());
    auto it = parsed_.find(key);
    if (it == parsed_.end()) {
      auto p = parse_layout(key);
      if (!p) return tis::TranslateResult{-50, 0, {}};  // paramErr: not layout data
      it = parsed_.emplace(key, std::make_shared<const Parsed>(std::move(*p))).first;
    }
    parsed = it->second;
  }
  tis::TranslateResult result;
  auto emit = [&](const std::vector<std::uint16_t>& units, std::uint32_t reported) {
    result.length = reported;
    result.units.assign(units.begin(), units.begin() + std::min<std::size_t>(units.size(), max_length));
  };
  auto key = parsed->keys.find(key_code);
  if (key == parsed->keys.end()) {
    dead_key_state = 0;
    return result;
  }
  const Parsed::Output& out = key->second[(modifier_key_state & tis::MODIFIER_STATE_SHIFT) != 0 ? 1 : 0];
  if (out.kind == Parsed::Output::Status) {
    result.status = out.status;
    return result;
  }
  if (out.kind == Parsed::Output::Units) {
    emit(out.units, static_cast<std::uint32_t>(out.units.size()));
    return result;
  }
  bool no_dead = (options & tis::TRANSLATE_NO_DEAD_KEYS) != 0;
  if (dead_key_state != 0) {
    // A key after a dead key composes with it, or gives the accent and then itself.
    std::uint32_t state = std::exchange(dead_key_state, 0);
    std::vector<std::uint16_t> composed;
    auto table = parsed->compose.find(state);
    if (table != parsed->compose.end()) {
      auto hit = table->second.find(out.units);
      if (hit != table->second.end()) composed = hit->second;
    }
    if (composed.empty()) {
      auto term = parsed->terminators.find(state);
      if (term != parsed->terminators.end()) composed = term->second;
      composed.insert(composed.end(), out.units.begin(), out.units.end());
    }
    emit(composed, static_cast<std::uint32_t>(composed.size()));
    return result;
  }
  if (out.kind == Parsed::Output::Dead && !no_dead) {
    dead_key_state = out.dead_state;
    return result;
  }
  emit(out.units, static_cast<std::uint32_t>(out.units.size()));
  return result;
}

}  // namespace platform::sim
