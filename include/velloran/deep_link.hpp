#pragma once
// velloran:// links: strict parsing of URLs, a lenient form for typed input, the canonical
// text of a link, and what the settings window opens for it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velloran::deep_link {

// The settings panes, in their order.
enum class DeepLinkPane : std::uint8_t { General, Rules, Workspaces, Shortcuts, Labs, Layout, Activity, WhatsNew };

// The canonical name of a pane: "general" ... "whats-new".
std::string_view pane_name(DeepLinkPane pane);
// A canonical pane name, or "what-s-new"; matched exactly.
std::optional<DeepLinkPane> parse_pane(std::string_view name);

// What the settings window opens. No pane means the default Settings pane.
struct OpenTarget {
  std::optional<DeepLinkPane> pane = {};
  std::optional<std::string> section = {};
  std::optional<std::string> lab = {};   // set only for labs targets
  std::optional<std::string> note = {};  // why a link fell back to the default pane, for the log

  bool operator==(const OpenTarget&) const = default;
};

// A pane of a settings link: a known pane or a name that names none.
using SettingsPane = std::variant<DeepLinkPane, std::string>;

class DeepLink {
 public:
  struct Settings {
    std::optional<SettingsPane> pane;
    std::optional<std::string> section = {};
    bool operator==(const Settings&) const = default;
  };
  struct Feature {
    std::string name;
    bool operator==(const Feature&) const = default;
  };
  struct Labs {
    std::optional<std::string> name;
    bool operator==(const Labs&) const = default;
  };
  struct UnknownHost {
    std::string host;
    bool operator==(const UnknownHost&) const = default;
  };
  using Value = std::variant<Settings, Feature, Labs, UnknownHost>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  DeepLink(T&& value) : value_(std::forward<T>(value)) {}

  const Value& value() const { return value_; }

  // "velloran://settings/layout/gaps" and the like; always lower case.
  std::string canonical_url() const;
  // The place to open, with a note when the link names nothing that exists.
  OpenTarget resolve() const;

  bool operator==(const DeepLink&) const = default;

 private:
  Value value_;
};

enum class DeepLinkError : std::uint8_t {
  Empty,
  TooLong,
  DisallowedCharacters,
  WrongScheme,
  MissingHost,
  InvalidHost,
  InvalidPathSegment,
  TooManySegments,
};

// The user-facing message of an error.
std::string_view message(DeepLinkError error);

inline constexpr std::size_t MAX_URL_BYTES = 2048;

// A URL of the velloran:// scheme, checked strictly.
std::expected<DeepLink, DeepLinkError> parse_url(std::string_view url);
// Typed text: a URL, or a short form such as "layout/gaps".
std::expected<DeepLink, DeepLinkError> parse_input(std::string_view text);
// The text in lower case when it is 1 to 64 bytes of [A-Za-z0-9-] not starting or ending with "-".
std::optional<std::string> normalize_slug(std::string_view text);
// A settings link to the named pane (known or not) and section.
DeepLink settings_link(std::string_view pane, std::optional<std::string> section);

}  // namespace velloran::deep_link
