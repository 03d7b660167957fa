#include <base/json.hpp>
#include <base/utf8.hpp>
#include <velloran/workspace/id.hpp>

namespace velloran::workspace {

namespace {


// An optional "+" then digits, value at most 255.
std::optional<unsigned> byte_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

}  // namespace

std::string workspace_error(std::string_view shown) {
  return fmt::format("workspace must be 1 through 10 or A through Z, got {}", shown);
}

std::expected<WorkspaceId, std::string> WorkspaceId::make(std::uint8_t number) {
  if (number < 1 || number > 10) return std::unexpected(workspace_error(std::to_string(number)));
  return WorkspaceId(number);
}

std::expected<WorkspaceId, std::string> WorkspaceId::named(char32_t letter) {
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  if (letter >= 'A' && letter <= 'Z') return WorkspaceId(static_cast<std::uint8_t>(letter - 54));
  return std::unexpected(workspace_error(base::debug_quote_char(base::utf8::encode(letter))));
}

std::expected<WorkspaceId, std::string> WorkspaceId::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(workspace_error(base::debug_quote(text)));
  if (text != "+" && text != "-") {
    if (auto n = byte_number(text)) return make(static_cast<std::uint8_t>(*n));
  }
  char32_t cp = 0;
  std::size_t len = base::utf8::decode(text, 0, cp);
  if (len != 0 && len == text.size()) return named(cp);
  return std::unexpected(workspace_error(base::debug_quote(text)));
}

std::expected<WorkspaceId, std::string> WorkspaceId::from_integer(std::int64_t value) {
  if (value < 0 || value > 255)
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected a workspace number or name", value));
  return make(static_cast<std::uint8_t>(value));
}

std::string WorkspaceId::text() const {
  if (value_ <= 10) return std::to_string(value_);
  return std::string(1, static_cast<char>(value_ + 54));
}

base::json::Json write_json(const WorkspaceId& v) {
  if (v.is_numbered()) return base::json::Json(v.value());
  return base::json::Json(v.text());
}

void read_json(const base::json::Json& j, WorkspaceId& out) {
  std::expected<WorkspaceId, std::string> read = std::unexpected(std::string());
  if (j.is_number_integer()) {
    bool in_byte = j.is_number_unsigned() ? j.get<std::uint64_t>() <= 255
                                          : j.get<std::int64_t>() >= 0 && j.get<std::int64_t>() <= 255;
    if (!in_byte) base::json::fail(fmt::format("invalid value: {}, expected a workspace number or name",
                                               base::json::describe(j)));
    read = WorkspaceId::make(static_cast<std::uint8_t>(j.get<std::uint64_t>()));
  } else if (j.is_string()) {
    read = WorkspaceId::parse(j.get_ref<const std::string&>());
  } else {
    base::json::fail(fmt::format("invalid type: {}, expected a workspace number or name", base::json::describe(j)));
  }
  if (!read) base::json::fail(read.error());
  out = *read;
}

}  // namespace velloran::workspace

fmt::format_context::iterator fmt::formatter<velloran::workspace::WorkspaceId>::format(
    const velloran::workspace::WorkspaceId& v, fmt::format_context& ctx) const {
  return fmt::format_to(ctx.out(), "{}", v.text());
}
