#include <base/json.hpp>

#include <fmt/format.h>

#include <limits>
#include <utility>
#include <vector>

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

// Builds the tree bottom-up: the members of every open container wait on one stack and
// each container is made once, at its close, with its exact size, so a document costs one
// allocation per container rather than a reallocation per doubling. A key is refused when
// the open object already holds it.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  struct Scratch {
    std::vector<Json> values;
    std::vector<std::string> keys;  // beside each value: its key, empty in arrays
    std::vector<std::size_t> open;  // where each open container's members start
    std::vector<bool> is_object;
  };

  explicit StrictBuilder(Scratch& s) : s_(s) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(number_integer_t v) { return add(v); }
  bool number_unsigned(number_unsigned_t v) { return add(v); }
  bool number_float(number_float_t v, const string_t&) { return add(v); }
  bool string(string_t& v) { return add(std::move(v)); }
  bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    s_.open.push_back(s_.values.size());
    s_.is_object.push_back(true);
    return true;
  }
  bool key(string_t& k) {
    for (std::size_t i = s_.open.back(); i < s_.keys.size(); ++i) {
      if (s_.keys[i] == k) {
        error_ = "duplicate field `" + k + "`";
        return false;
      }
    }
    // The member's place, filled by its value.
    s_.keys.push_back(std::move(k));
    s_.values.emplace_back();
    return true;
  }
  bool end_object() {
    const std::size_t first = s_.open.back();
    Json object(Json::value_t::object);
    auto& members = *object.get_ptr<Json::object_t*>();
    members.reserve(s_.values.size() - first);
    for (std::size_t i = first; i < s_.values.size(); ++i)
      members.emplace_back(std::move(s_.keys[i]), std::move(s_.values[i]));
    return close(first, std::move(object));
  }
  bool start_array(std::size_t) {
    s_.open.push_back(s_.values.size());
    s_.is_object.push_back(false);
    return true;
  }
  bool end_array() {
    const std::size_t first = s_.open.back();
    Json array(Json::value_t::array);
    auto& items = *array.get_ptr<Json::array_t*>();
    items.reserve(s_.values.size() - first);
    for (std::size_t i = first; i < s_.values.size(); ++i) items.emplace_back(std::move(s_.values[i]));
    return close(first, std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    error_ = strip_nlohmann_prefix(e.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  template <class V>
  bool add(V&& v) {
    if (!s_.is_object.empty() && s_.is_object.back()) {
      s_.values.back() = Json(std::forward<V>(v));
    } else {
      s_.keys.emplace_back();
      s_.values.emplace_back(std::forward<V>(v));
    }
    return true;
  }
  bool close(std::size_t first, Json&& container) {
    s_.values.erase(s_.values.begin() + static_cast<std::ptrdiff_t>(first), s_.values.end());
    s_.keys.erase(s_.keys.begin() + static_cast<std::ptrdiff_t>(first), s_.keys.end());
    s_.open.pop_back();
    s_.is_object.pop_back();
    return add(std::move(container));
  }

  Scratch& s_;
  std::string error_;
};

// Kept per thread so small documents allocate only their own tree; given back after a
// large one.
void reset(StrictBuilder::Scratch& s) {
  constexpr std::size_t kKeep = 1024;
  s.values.clear();
  s.keys.clear();
  s.open.clear();
  s.is_object.clear();
  if (s.values.capacity() > kKeep) {
    s.values.shrink_to_fit();
    s.keys.shrink_to_fit();
  }
  if (s.open.capacity() > kKeep) {
    s.open.shrink_to_fit();
    s.is_object.shrink_to_fit();
  }
}

std::expected<Json, std::string> parse_strict(std::string_view text) {
  thread_local StrictBuilder::Scratch scratch;
  reset(scratch);
  StrictBuilder builder(scratch);
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::json::input_format_t::json, true)) {
    std::string error = builder.error();
    reset(scratch);
    return std::unexpected(std::move(error));
  }
  Json root = std::move(scratch.values.front());
  reset(scratch);
  return root;
}

}  // namespace

std::expected<Json, std::string> parse(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return parsed;
  // The library's reader takes a NUL byte for the end of the text, so a value followed by
  // one parses whatever comes after it. A NUL within a string is refused above, so one
  // left here stands after the value: the text with it made a byte the reader refuses
  // gives the usual trailing-characters error, at the NUL's offset.
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return parsed;
  std::string marked(text.substr(0, nul + 1));
  marked[nul] = '\x01';
  auto refused = parse_strict(marked);
  if (refused) return std::unexpected(std::string("unexpected NUL byte after the value"));
  std::string message = std::move(refused.error());
  if (auto at = message.rfind("<U+0001>"); at != std::string::npos) message.replace(at, 8, "<U+0000>");
  return std::unexpected(std::move(message));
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
