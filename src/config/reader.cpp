// The strict reader of config.toml: one decoder per value form, one record decoder for
// every table. Unknown keys, wrong forms, unknown spellings and missing keys all fail,
// naming where and what was expected; only the first failure in file order is reported.
#include "reader.hpp"

#include <base/debug_format.hpp>
#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <limits>
#include <map>
#include <span>

namespace velloran::config::reader {

namespace {

using Status = std::expected<void, std::string>;

std::string position(const toml::source_region& region) {
  if (region.begin.line == 0) return "";
  return fmt::format(" (line {}, column {})", region.begin.line, region.begin.column);
}

std::string_view described(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string child_path(const std::string& path, std::string_view key) {
  std::string shown = is_bare_key(key) ? std::string(key) : base::debug_quote(key);
  return path.empty() ? shown : fmt::format("{}.{}", path, shown);
}

std::string prefix(const std::string& path) { return path.empty() ? std::string() : path + ": "; }

std::unexpected<std::string> wrong_type(const std::string& path, const toml::node& node, std::string_view expected) {
  return std::unexpected(
      fmt::format("{}expected {}, got {}{}", prefix(path), expected, described(node), position(node.source())));
}

// A table's entries in the order they appear in the file.
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return std::pair(x.line, x.column) < std::pair(y.line, y.column);
  });
  return entries;
}

template <class T>
struct Decoder;

template <>
struct Decoder<bool> {
  static std::string form() { return "a boolean"; }
  static Status read(const toml::node& node, const std::string& path, bool& out) {
    const auto* v = node.as_boolean();
    if (!v) return wrong_type(path, node, form());
    out = v->get();
    return {};
  }
};

template <>
struct Decoder<std::int64_t> {
  static std::string form() { return "an integer"; }
  static Status read(const toml::node& node, const std::string& path, std::int64_t& out) {
    const auto* v = node.as_integer();
    if (!v) return wrong_type(path, node, form());
    out = v->get();
    return {};
  }
};

template <>
struct Decoder<std::uint32_t> {
  static std::string form() { return "an unsigned 32-bit integer"; }
  static Status read(const toml::node& node, const std::string& path, std::uint32_t& out) {
    const auto* v = node.as_integer();
    if (!v) return wrong_type(path, node, form());
    const std::int64_t value = v->get();
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(
          fmt::format("{}expected {}, got {}{}", prefix(path), form(), value, position(node.source())));
    }
    out = static_cast<std::uint32_t>(value);
    return {};
  }
};

template <>
struct Decoder<std::string> {
  static std::string form() { return "a string"; }
  static Status read(const toml::node& node, const std::string& path, std::string& out) {
    const auto* v = node.as_string();
    if (!v) return wrong_type(path, node, form());
    out = v->get();
    return {};
  }
};

template <Choice E>
struct Decoder<E> {
  static std::string form() { return std::string(ChoiceInfo<E>::TYPE_NAME); }
  static Status read(const toml::node& node, const std::string& path, E& out) {
    const auto* v = node.as_string();
    if (!v) return wrong_type(path, node, form());
    if (auto value = from_spelling<E>(v->get())) {
      out = *value;
      return {};
    }
    std::string spellings;
    for (auto s : ChoiceInfo<E>::SPELLINGS) {
      if (!spellings.empty()) spellings += ", ";
      spellings += base::debug_quote(s);
    }
    return std::unexpected(fmt::format("{}unknown value {} of {}; expected one of {}{}", prefix(path),
                                       base::debug_quote(v->get()), form(), spellings, position(node.source())));
  }
};

template <>
struct Decoder<WorkspaceId> {
  static std::string form() { return "a workspace (an integer 1 to 10, or a string naming one)"; }
  static std::string many() { return "workspaces (integers 1 to 10, or strings naming one)"; }
  static Status read(const toml::node& node, const std::string& path, WorkspaceId& out) {
    std::expected<WorkspaceId, std::string> id;
    if (const auto* n = node.as_integer()) {
      id = WorkspaceId::from_integer(n->get());
    } else if (const auto* s = node.as_string()) {
      id = WorkspaceId::parse(s->get());
    } else {
      return wrong_type(path, node, form());
    }
    if (!id) return std::unexpected(fmt::format("{}{}{}", prefix(path), id.error(), position(node.source())));
    out = *id;
    return {};
  }
};

template <class T>
struct Decoder<std::optional<T>> {
  static std::string form() { return Decoder<T>::form(); }
  static Status read(const toml::node& node, const std::string& path, std::optional<T>& out) {
    T value{};
    if (auto s = Decoder<T>::read(node, path, value); !s) return s;
    out = std::move(value);
    return {};
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static std::string form() {
    if constexpr (requires { Decoder<T>::many(); }) {
      return fmt::format("an array of {}", Decoder<T>::many());
    } else {
      return fmt::format("an array of {}", Decoder<T>::form());
    }
  }
  static Status read(const toml::node& node, const std::string& path, std::vector<T>& out) {
    const auto* array = node.as_array();
    if (!array) return wrong_type(path, node, form());
    out.clear();
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      T value{};
      if (auto s = Decoder<T>::read((*array)[i], fmt::format("{}[{}]", path, i), value); !s) return s;
      out.push_back(std::move(value));
    }
    return {};
  }
};

template <>
struct Decoder<std::map<std::string, std::string>> {
  static std::string form() { return "a table of strings"; }
  static Status read(const toml::node& node, const std::string& path, std::map<std::string, std::string>& out) {
    const auto* table = node.as_table();
    if (!table) return wrong_type(path, node, form());
    out.clear();
    for (const auto& [key, value] : in_file_order(*table)) {
      std::string text;
      if (auto s = Decoder<std::string>::read(*value, child_path(path, key->str()), text); !s) return s;
      out.emplace(std::string(key->str()), std::move(text));
    }
    return {};
  }
};

// One key of a record: its name, whether it must be given, and how it is read.
template <class R>
struct FieldSpec {
  std::string_view key;
  bool required;
  Status (*read)(const toml::node&, const std::string&, R&);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

template <auto Member>
Status read_member(const toml::node& node, const std::string& path, typename MemberOf<decltype(Member)>::Record& r) {
  return Decoder<typename MemberOf<decltype(Member)>::Type>::read(node, path, r.*Member);
}

template <auto Member>
constexpr FieldSpec<typename MemberOf<decltype(Member)>::Record> field(std::string_view key, bool required = false) {
  return {key, required, &read_member<Member>};
}

// Specialised per record: NAME for messages and FIELDS in declaration order.
template <class R>
struct RecordSpec;

template <class R>
concept Record = requires {
  RecordSpec<R>::NAME;
  RecordSpec<R>::FIELDS;
};

template <class R>
Status read_record(const toml::table& table, const std::string& path, R& out) {
  const auto& fields = RecordSpec<R>::FIELDS;
  std::array<bool, std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>> seen{};
  for (const auto& [key, node] : in_file_order(table)) {
    const std::string_view name = key->str();
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.key == name; });
    if (it == fields.end()) {
      std::string accepted;
      for (const auto& f : fields) {
        if (!accepted.empty()) accepted += ", ";
        accepted += f.key;
      }
      return std::unexpected(fmt::format("{}unknown key {}; expected one of {}{}", prefix(path),
                                         base::debug_quote(name), accepted, position(key->source())));
    }
    seen[static_cast<std::size_t>(it - fields.begin())] = true;
    if (auto s = it->read(*node, child_path(path, name), out); !s) return s;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return std::unexpected(fmt::format("{}missing key {} in {}{}", prefix(path), base::debug_quote(fields[i].key),
                                         RecordSpec<R>::NAME, path.empty() ? "" : position(table.source())));
    }
  }
  return {};
}

template <Record R>
struct Decoder<R> {
  static std::string form() { return std::string(RecordSpec<R>::NAME); }
  static Status read(const toml::node& node, const std::string& path, R& out) {
    const auto* table = node.as_table();
    if (!table) return wrong_type(path, node, form());
    return read_record(*table, path, out);
  }
};

template <>
struct RecordSpec<RawGaps> {
  static constexpr std::string_view NAME = "struct RawGaps";
  static constexpr std::array FIELDS = {
      field<&RawGaps::inner>("inner"), field<&RawGaps::outer>("outer"),   field<&RawGaps::top>("top"),
      field<&RawGaps::bottom>("bottom"), field<&RawGaps::left>("left"), field<&RawGaps::right>("right"),
  };
};

template <>
struct RecordSpec<RawSettings> {
  static constexpr std::string_view NAME = "struct RawSettings";
  static constexpr std::array FIELDS = {
      field<&RawSettings::hud>("hud"),
      field<&RawSettings::hud_style>("hud_style"),
      field<&RawSettings::hud_position>("hud_position"),
      field<&RawSettings::layout>("layout"),
      field<&RawSettings::update_channel>("update_channel"),
      field<&RawSettings::mouse_follows_focus>("mouse_follows_focus"),
      field<&RawSettings::trackpad_swipe>("trackpad_swipe"),
      field<&RawSettings::menu_bar_icon>("menu_bar_icon"),
      field<&RawSettings::pause_on_builtin_display>("pause_on_builtin_display"),
      field<&RawSettings::single_window_max_width>("single_window_max_width"),
      field<&RawSettings::single_window_max_height>("single_window_max_height"),
      field<&RawSettings::workspace_order>("workspace_order"),
      field<&RawSettings::gaps>("gaps"),
  };
};

template <>
struct RecordSpec<labs::LabsConfig> {
  using L = labs::LabsConfig;
  static constexpr std::string_view NAME = "struct LabsConfig";
  static constexpr std::array FIELDS = {
      field<&L::scratchpad>("scratchpad"),
      field<&L::activity>("activity"),
      field<&L::portrait_edge_rows>("portrait_edge_rows"),
      field<&L::physical_displays>("physical_displays"),
      field<&L::recent_focus>("recent_focus"),
      field<&L::swipe_switch>("swipe_switch"),
      field<&L::empty_workspace_focus>("empty_workspace_focus"),
      field<&L::float_follows_display>("float_follows_display"),
      field<&L::workspace_steps>("workspace_steps"),
      field<&L::four_finger_swipe>("four_finger_swipe"),
      field<&L::single_window_height>("single_window_height"),
      field<&L::route_all_windows>("route_all_windows"),
      field<&L::menu_bar_icon_style>("menu_bar_icon_style"),
      field<&L::focus_follows_mouse>("focus_follows_mouse"),
  };
};

template <>
struct RecordSpec<RawWindowRule> {
  static constexpr std::string_view NAME = "struct RawWindowRule";
  static constexpr std::array FIELDS = {
      field<&RawWindowRule::bundle_id>("bundle_id"),
      field<&RawWindowRule::title>("title"),
      field<&RawWindowRule::title_contains>("title_contains"),
      field<&RawWindowRule::action>("action", true),
      field<&RawWindowRule::workspace>("workspace"),
      field<&RawWindowRule::windows>("windows"),
  };
};

template <>
struct RecordSpec<RawWorkspace> {
  static constexpr std::string_view NAME = "struct RawWorkspace";
  static constexpr std::array FIELDS = {
      field<&RawWorkspace::workspace>("workspace", true),
      field<&RawWorkspace::monitor>("monitor", true),
  };
};

template <>
struct RecordSpec<shortcuts::RawShortcuts> {
  using S = shortcuts::RawShortcuts;
  static constexpr std::string_view NAME = "struct RawShortcuts";
  static constexpr std::array FIELDS = {
      field<&S::defaults>("defaults"),
      field<&S::modifier>("modifier"),
      field<&S::bindings>("bindings"),
  };
};

template <>
struct RecordSpec<RawConfig> {
  static constexpr std::string_view NAME = "struct RawConfig";
  static constexpr std::array FIELDS = {
      field<&RawConfig::version>("version", true), field<&RawConfig::settings>("settings"),
      field<&RawConfig::labs>("labs"),             field<&RawConfig::rules>("rules"),
      field<&RawConfig::workspaces>("workspaces"), field<&RawConfig::shortcuts>("shortcuts"),
  };
};

}  // namespace

std::expected<RawConfig, std::string> read(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(fmt::format("TOML syntax error: {}{}", error.description(), position(error.source())));
  }
  RawConfig raw;
  if (auto s = read_record(root, std::string(), raw); !s) return std::unexpected(std::move(s.error()));
  return raw;
}

}  // namespace velloran::config::reader
