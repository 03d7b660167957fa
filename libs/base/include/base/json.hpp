#pragma once
// Strict JSON: duplicate keys, trailing characters and out-of-range integers are
// refused. Records give their forms as two ADL functions in their own namespace:
//   base::json::Json write_json(const T&);
//   void read_json(const base::json::Json&, T&);   // throws base::json::Error
// and callers go through encode/decode, which turn errors into values.
#include <base/json_fwd.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::json {

// A reading error; thrown only inside decoders and caught by decode/read_value.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(std::string message);

// Parses one JSON text; refuses duplicate object keys and trailing characters.
std::expected<Json, std::string> parse(std::string_view text);
// The compact form: no blanks, no line breaks, keys in insertion order.
std::string dump(const Json& value);

// What a value is, for error messages: `string "x"`, `integer `5``, `map`...
std::string describe(const Json& value);

void expect_object(const Json& value, std::string_view expected);
void expect_array(const Json& value, std::string_view expected);
// The member, or Error "missing field `key`".
const Json& require(const Json& object, std::string_view key);
// The member, or nullptr when absent.
const Json* find(const Json& object, std::string_view key);

std::int32_t get_i32(const Json& v);
std::int64_t get_i64(const Json& v);
std::uint8_t get_u8(const Json& v);
std::uint16_t get_u16(const Json& v);
std::uint32_t get_u32(const Json& v);
std::uint64_t get_u64(const Json& v);
double get_f64(const Json& v);
float get_f32(const Json& v);
bool get_bool(const Json& v);
std::string get_string(const Json& v);

// The "state"-style tag of an internally tagged object.
std::string tag(const Json& object, std::string_view key);
// An externally tagged value: "Name" (no payload) or {"Name": payload}.
std::pair<std::string, const Json*> external_tag(const Json& value);
[[noreturn]] void unknown_variant(std::string_view got, std::initializer_list<std::string_view> expected);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
T read(const Json& v);

template <class T>
Json write(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return Json(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Json(std::string(std::string_view(value)));
  } else if constexpr (is_optional<T>::value) {
    return value ? write(*value) : Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(write(item));
    return out;
  } else if constexpr (is_pair<T>::value) {
    Json out = Json::array();
    out.push_back(write(value.first));
    out.push_back(write(value.second));
    return out;
  } else {
    return write_json(value);
  }
}

template <class T>
T read(const Json& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return get_bool(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return get_i32(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return get_i64(v);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return get_u8(v);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return get_u16(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return get_u32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return get_u64(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return get_f64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return get_f32(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return get_string(v);
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) return std::nullopt;
    return read<typename T::value_type>(v);
  } else if constexpr (is_vector<T>::value) {
    expect_array(v, "a sequence");
    T out;
    out.reserve(v.size());
    std::size_t index = 0;
    for (const auto& item : v) {
      try {
        out.push_back(read<typename T::value_type>(item));
      } catch (const Error& e) {
        fail("[" + std::to_string(index) + "]: " + e.what());
      }
      ++index;
    }
    return out;
  } else if constexpr (is_pair<T>::value) {
    expect_array(v, "a pair");
    if (v.size() != 2) fail("invalid length " + std::to_string(v.size()) + ", expected a pair of 2 elements");
    return T{read<typename T::first_type>(v[0]), read<typename T::second_type>(v[1])};
  } else {
    T out{};
    read_json(v, out);
    return out;
  }
}

// Reads a required member, naming the key in any error.
template <class T>
T field(const Json& object, std::string_view key) {
  const Json& member = require(object, key);
  try {
    return read<T>(member);
  } catch (const Error& e) {
    fail(std::string(key) + ": " + e.what());
  }
}

// Reads a member that may be absent; absent gives the fallback.
template <class T>
T field_or(const Json& object, std::string_view key, T fallback) {
  const Json* member = find(object, key);
  if (member == nullptr) return fallback;
  try {
    return read<T>(*member);
  } catch (const Error& e) {
    fail(std::string(key) + ": " + e.what());
  }
}

// A JSON value read as T, the error as text.
template <class T>
std::expected<T, std::string> read_value(const Json& v) {
  try {
    return read<T>(v);
  } catch (const Error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// A JSON text read strictly as T.
template <class T>
std::expected<T, std::string> decode(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return read_value<T>(*parsed);
}

// T written compactly.
template <class T>
std::string encode(const T& value) {
  return dump(write(value));
}

}  // namespace base::json
