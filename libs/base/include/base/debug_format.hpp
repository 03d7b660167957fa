#pragma once
// The debug text of records as log lines embed them: `Name { field: value }`,
// `Name(value)`, `Some(..)`, `None`, quoted strings with escapes, `[a, b]`.
// A record gets it by a fmt::formatter that calls write_struct or write_tuple.
#include <fmt/format.h>

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

// The string in double quotes with \t \r \n \\ \" \0 and \u{..} escapes.
std::string debug_quote(std::string_view text);
// One character (given as its UTF-8 bytes) in single quotes, escaped alike but for \'.
std::string debug_quote_char(std::string_view character);
// A float as the debug form prints it: always with a fraction or exponent ("1.0", "0.5").
std::string debug_float(double value);

template <class T>
struct Debug {
  const T& value;
};
// Wraps a value so that `{}` prints its debug form.
template <class T>
Debug<T> debug(const T& value) {
  return Debug<T>{value};
}

template <class T>
struct Field {
  std::string_view name;
  const T& value;
};
// A named field for write_struct.
template <class T>
Field<T> field(std::string_view name, const T& value) {
  return Field<T>{name, value};
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class Out, class T>
Out write_debug(Out out, const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    auto q = debug_quote(std::string_view(value));
    return std::copy(q.begin(), q.end(), out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return fmt::format_to(out, "{}", value ? "true" : "false");
  } else if constexpr (std::is_floating_point_v<T>) {
    auto f = debug_float(static_cast<double>(value));
    return std::copy(f.begin(), f.end(), out);
  } else if constexpr (detail::is_optional<T>::value) {
    if (!value) return fmt::format_to(out, "None");
    out = fmt::format_to(out, "Some(");
    out = write_debug(out, *value);
    return fmt::format_to(out, ")");
  } else if constexpr (detail::is_vector<T>::value) {
    out = fmt::format_to(out, "[");
    bool first = true;
    for (const auto& item : value) {
      if (!first) out = fmt::format_to(out, ", ");
      first = false;
      out = write_debug(out, item);
    }
    return fmt::format_to(out, "]");
  } else {
    return fmt::format_to(out, "{}", value);
  }
}

// `Name { a: 1, b: 2 }`, or just `Name` with no fields.
template <class Out, class... F>
Out write_struct(Out out, std::string_view name, const Field<F>&... fields) {
  out = fmt::format_to(out, "{}", name);
  if constexpr (sizeof...(F) > 0) {
    out = fmt::format_to(out, " {{ ");
    bool first = true;
    auto one = [&](const auto& f) {
      if (!first) out = fmt::format_to(out, ", ");
      first = false;
      out = fmt::format_to(out, "{}: ", f.name);
      out = write_debug(out, f.value);
    };
    (one(fields), ...);
    out = fmt::format_to(out, " }}");
  }
  return out;
}

// `Name(a, b)`.
template <class Out, class... T>
Out write_tuple(Out out, std::string_view name, const T&... values) {
  out = fmt::format_to(out, "{}(", name);
  bool first = true;
  auto one = [&](const auto& v) {
    if (!first) out = fmt::format_to(out, ", ");
    first = false;
    out = write_debug(out, v);
  };
  (one(values), ...);
  return fmt::format_to(out, ")");
}

// Base of debug formatters: accepts only the empty format spec.
struct DebugFormatter {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
};

}  // namespace base

template <class T>
struct fmt::formatter<base::Debug<T>> : base::DebugFormatter {
  template <class Ctx>
  auto format(const base::Debug<T>& d, Ctx& ctx) const {
    return base::write_debug(ctx.out(), d.value);
  }
};
