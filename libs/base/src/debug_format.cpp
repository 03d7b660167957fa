#include <base/debug_format.hpp>

#include <cmath>

namespace base {

namespace {

std::string quoted(std::string_view text, char delimiter) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(delimiter);
  for (unsigned char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"':
      case '\'':
        if (static_cast<char>(c) == delimiter) out.push_back('\\');
        out.push_back(static_cast<char>(c));
        break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back(delimiter);
  return out;
}

}  // namespace

std::string debug_quote(std::string_view text) { return quoted(text, '"'); }
std::string debug_quote_char(std::string_view character) { return quoted(character, '\''); }

std::string debug_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", value);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace base
