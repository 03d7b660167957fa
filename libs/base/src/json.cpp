#include <base/json.hpp>

#include <fmt/format.h>

#include <limits>
#include <set>

namespace base::json {

void fail(std::string message) { throw Error(std::move(message)); }

namespace {

std::string strip_nlohmann_prefix(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
  // Keys seen so far in each open object, innermost last.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  auto check = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start: open.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open.empty() && !open.back().insert(key).second) {
          duplicate = key;
          throw Error("duplicate field `" + key + "`");
        }
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Error& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(strip_nlohmann_prefix(e.what()));
  }
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void expect_object(const Json& v, std::string_view expected) {
  if (!v.is_object()) fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

void expect_array(const Json& v, std::string_view expected) {
  if (!v.is_array()) fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

const Json* find(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& require(const Json& object, std::string_view key) {
  expect_object(object, "a map");
  const Json* member = find(object, key);
  if (member == nullptr) fail(fmt::format("missing field `{}`", key));
  return *member;
}

namespace {

template <class T>
T integer(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    fail(fmt::format("invalid value: integer `{}`, expected {}", u, name));
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    bool fits;
    if constexpr (std::is_signed_v<T>) {
      fits = i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
             i <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
    } else {
      fits = i >= 0 && static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    }
    if (fits) return static_cast<T>(i);
    fail(fmt::format("invalid value: integer `{}`, expected {}", i, name));
  }
  fail(fmt::format("invalid type: {}, expected {}", describe(v), name));
}

}  // namespace

std::int32_t get_i32(const Json& v) { return integer<std::int32_t>(v, "i32"); }
std::int64_t get_i64(const Json& v) { return integer<std::int64_t>(v, "i64"); }
std::uint8_t get_u8(const Json& v) { return integer<std::uint8_t>(v, "u8"); }
std::uint16_t get_u16(const Json& v) { return integer<std::uint16_t>(v, "u16"); }
std::uint32_t get_u32(const Json& v) { return integer<std::uint32_t>(v, "u32"); }
std::uint64_t get_u64(const Json& v) { return integer<std::uint64_t>(v, "u64"); }

double get_f64(const Json& v) {
  if (!v.is_number()) fail(fmt::format("invalid type: {}, expected f64", describe(v)));
  return v.get<double>();
}

float get_f32(const Json& v) {
  if (!v.is_number()) fail(fmt::format("invalid type: {}, expected f32", describe(v)));
  return static_cast<float>(v.get<double>());
}

bool get_bool(const Json& v) {
  if (!v.is_boolean()) fail(fmt::format("invalid type: {}, expected a boolean", describe(v)));
  return v.get<bool>();
}

std::string get_string(const Json& v) {
  if (!v.is_string()) fail(fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

std::string tag(const Json& object, std::string_view key) {
  expect_object(object, "a map");
  const Json* member = find(object, key);
  if (member == nullptr) fail(fmt::format("missing field `{}`", key));
  return get_string(*member);
}

std::pair<std::string, const Json*> external_tag(const Json& v) {
  if (v.is_string()) return {v.get<std::string>(), nullptr};
  if (v.is_object() && v.size() == 1) return {v.begin().key(), &v.begin().value()};
  fail(fmt::format("invalid type: {}, expected an enum variant", describe(v)));
}

void unknown_variant(std::string_view got, std::initializer_list<std::string_view> expected) {
  std::string list;
  std::size_t i = 0;
  for (auto name : expected) {
    if (i > 0) list += (i + 1 == expected.size()) ? " or " : ", ";
    list += fmt::format("`{}`", name);
    ++i;
  }
  fail(fmt::format("unknown variant `{}`, expected {}", got, list));
}

}  // namespace base::json
