#pragma once
// Opening links with the system's default application, and the errors of doing so.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform::workspace {
class UrlOpener;
}

namespace veda::open_url {

struct OpenUrlError {
  enum class Kind : std::uint8_t { Empty, Invalid, Scheme, OpenFailed };
  Kind kind = Kind::Invalid;
  std::string detail;  // Scheme: the scheme; OpenFailed: why
  std::string message() const;
  bool operator==(const OpenUrlError&) const = default;
};

// Only web and mail links and the app's own registered schemes are handed to the opener.
void register_scheme(std::string scheme);
// Checks a link for opening: not blank, and of an allowed scheme.
std::expected<void, OpenUrlError> check(std::string_view text);
// Every byte outside ASCII as "%" and two upper-case hexadecimal digits; ASCII unchanged.
std::string escape_non_ascii(std::string_view text);
// An absolute URL by RFC 3986: a scheme, ":", and only URI characters or %-escapes after it.
bool is_absolute_url(std::string_view text);
// Checks, escapes and opens one link.
std::expected<void, OpenUrlError> open(std::string_view text, ::platform::workspace::UrlOpener& opener);

// The process's opener; tests install their own.
::platform::workspace::UrlOpener& opener();
void set_opener(::platform::workspace::UrlOpener* opener);

}  // namespace veda::open_url
