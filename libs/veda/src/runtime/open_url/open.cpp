#include <veda/runtime/open_url/open.hpp>

#include <platform/url_opener.hpp>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace veda::open_url {
namespace {

std::mutex schemes_mutex;
std::vector<std::string>& registered() {
  static std::vector<std::string> schemes;
  return schemes;
}
std::atomic<::platform::workspace::UrlOpener*> installed{nullptr};

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The scheme before the first ":", when it is one by RFC 3986.
std::optional<std::string> scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !alpha(text[0])) return std::nullopt;
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string OpenUrlError::message() const {
  switch (kind) {
    case Kind::Empty: return "empty link";
    case Kind::Invalid: return "not a valid link";
    case Kind::Scheme: return fmt::format("links with the {}: scheme can't be opened", detail);
    case Kind::OpenFailed: return "couldn't open the link: " + detail;
  }
  return {};
}

void register_scheme(std::string scheme) {
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::lock_guard lock(schemes_mutex);
  for (const auto& s : registered())
    if (s == scheme) return;
  registered().push_back(std::move(scheme));
}

std::expected<void, OpenUrlError> check(std::string_view text) {
  if (trimmed(text).empty()) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Empty, {}});
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Invalid, {}});
  if (*scheme == "http" || *scheme == "https" || *scheme == "mailto") return {};
  std::lock_guard lock(schemes_mutex);
  for (const auto& s : registered())
    if (s == *scheme) return {};
  return std::unexpected(OpenUrlError{OpenUrlError::Kind::Scheme, *scheme});
}

std::string escape_non_ascii(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      out += fmt::format("%{:02X}", b);
  }
  return out;
}

bool is_absolute_url(std::string_view text) {
  if (!scheme_of(text)) return false;
  constexpr std::string_view OTHERS = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = text.find(':') + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !hex(text[i + 1]) || !hex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!alpha(c) && !digit(c) && OTHERS.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::expected<void, OpenUrlError> open(std::string_view text, ::platform::workspace::UrlOpener& opener) {
  if (auto allowed = check(text); !allowed) return allowed;
  const std::string url = escape_non_ascii(text);
  if (!is_absolute_url(url)) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Invalid, {}});
  if (!opener.open_url(url)) return std::unexpected(OpenUrlError{OpenUrlError::Kind::OpenFailed, "no app opened it"});
  return {};
}

::platform::workspace::UrlOpener& opener() {
  if (auto* o = installed.load()) return *o;
  return ::platform::workspace::desktop_opener();
}

void set_opener(::platform::workspace::UrlOpener* o) { installed.store(o); }

}  // namespace veda::open_url
