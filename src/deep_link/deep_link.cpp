#include <velloran/deep_link.hpp>

#include <fmt/format.h>

#include <array>
#include <vector>

namespace velloran::deep_link {

namespace {

constexpr std::string_view SCHEME = "velloran";
constexpr std::size_t MAX_SLUG_BYTES = 64;

constexpr std::array<std::string_view, 8> PANE_NAMES = {"general", "rules",  "workspaces", "shortcuts",
                                                        "labs",    "layout", "activity",   "whats-new"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool scheme_matches(std::string_view text) {
  if (text.size() != SCHEME.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != SCHEME[i]) return false;
  }
  return true;
}

struct FeatureRoute {
  std::string_view name;
  DeepLinkPane pane;
  enum Section : std::uint8_t { None, Fixed, Name } section;
  std::string_view fixed = {};
  bool lab = false;
};

// Feature names and where each opens.
constexpr std::array<FeatureRoute, 32> FEATURES = {{
    {"hud", DeepLinkPane::General, FeatureRoute::Fixed, "hud"},
    {"workspace-hud", DeepLinkPane::General, FeatureRoute::Fixed, "hud"},
    {"tiling", DeepLinkPane::General, FeatureRoute::Fixed, "tiling"},
    {"automatic-tiling", DeepLinkPane::General, FeatureRoute::Fixed, "tiling"},
    {"login", DeepLinkPane::General, FeatureRoute::Fixed, "login"},
    {"launch-at-login", DeepLinkPane::General, FeatureRoute::Fixed, "login"},
    {"setup", DeepLinkPane::General, FeatureRoute::Fixed, "setup-tour"},
    {"setup-tour", DeepLinkPane::General, FeatureRoute::Fixed, "setup-tour"},
    {"onboarding", DeepLinkPane::General, FeatureRoute::Fixed, "setup-tour"},
    {"updates", DeepLinkPane::General, FeatureRoute::Fixed, "updates"},
    {"update-channel", DeepLinkPane::General, FeatureRoute::Fixed, "updates"},
    {"config", DeepLinkPane::General, FeatureRoute::Fixed, "config"},
    {"menu-bar-icon", DeepLinkPane::General, FeatureRoute::Fixed, "menu-bar-icon"},
    {"mouse-follows-focus", DeepLinkPane::General, FeatureRoute::Fixed, "mouse-follows-focus"},
    {"pause-on-builtin-display", DeepLinkPane::General, FeatureRoute::Fixed, "pause-on-builtin-display"},
    {"rules", DeepLinkPane::Rules, FeatureRoute::None},
    {"app-rules", DeepLinkPane::Rules, FeatureRoute::Fixed, "rules"},
    {"workspaces", DeepLinkPane::Workspaces, FeatureRoute::None},
    {"monitors", DeepLinkPane::Workspaces, FeatureRoute::Name},
    {"displays", DeepLinkPane::Workspaces, FeatureRoute::Name},
    {"shortcuts", DeepLinkPane::Shortcuts, FeatureRoute::None},
    {"hotkeys", DeepLinkPane::Shortcuts, FeatureRoute::Name},
    {"keybindings", DeepLinkPane::Shortcuts, FeatureRoute::Name},
    {"gaps", DeepLinkPane::Layout, FeatureRoute::Name},
    {"layout", DeepLinkPane::Layout, FeatureRoute::Name},
    {"max-width", DeepLinkPane::Layout, FeatureRoute::Name},
    {"single-window-height", DeepLinkPane::Layout, FeatureRoute::Name},
    {"activity", DeepLinkPane::Activity, FeatureRoute::None},
    {"doctor", DeepLinkPane::Activity, FeatureRoute::Name},
    {"journal", DeepLinkPane::Activity, FeatureRoute::Name},
    {"playground", DeepLinkPane::Labs, FeatureRoute::Name, {}, true},
    {"scrolling-strip", DeepLinkPane::Labs, FeatureRoute::Name, {}, true},
}};

OpenTarget resolve_feature(const std::string& name) {
  for (const auto& route : FEATURES) {
    if (route.name != name) continue;
    OpenTarget target{.pane = route.pane};
    if (route.section == FeatureRoute::Fixed) target.section = std::string(route.fixed);
    if (route.section == FeatureRoute::Name) target.section = name;
    if (route.lab) target.lab = name;
    return target;
  }
  return OpenTarget{.section = name, .note = fmt::format("unknown feature '{}'; opening default Settings", name)};
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view pane_name(DeepLinkPane pane) { return PANE_NAMES[static_cast<std::size_t>(pane)]; }

std::optional<DeepLinkPane> parse_pane(std::string_view name) {
  for (std::size_t i = 0; i < PANE_NAMES.size(); ++i) {
    if (PANE_NAMES[i] == name) return static_cast<DeepLinkPane>(i);
  }
  if (name == "what-s-new") return DeepLinkPane::WhatsNew;
  return std::nullopt;
}

std::string_view message(DeepLinkError error) {
  switch (error) {
    case DeepLinkError::Empty: return "deep link is empty";
    case DeepLinkError::TooLong: return "deep link exceeds maximum length";
    case DeepLinkError::DisallowedCharacters: return "deep link contains disallowed characters";
    case DeepLinkError::WrongScheme: return "deep link must use the velloran:// scheme";
    case DeepLinkError::MissingHost: return "deep link is missing a target host";
    case DeepLinkError::InvalidHost: return "deep link host must use only [a-z0-9-]";
    case DeepLinkError::InvalidPathSegment: return "deep link path segment must use only [a-z0-9-]";
    case DeepLinkError::TooManySegments: return "deep link has too many path segments";
  }
  return "deep link is invalid";
}

std::optional<std::string> normalize_slug(std::string_view text) {
  if (text.empty() || text.size() > MAX_SLUG_BYTES || text.front() == '-' || text.back() == '-') return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::nullopt;
    out.push_back(lower(c));
  }
  return out;
}

DeepLink settings_link(std::string_view pane, std::optional<std::string> section) {
  SettingsPane which = std::string(pane);
  if (auto known = parse_pane(pane)) which = *known;
  return DeepLink::Settings{.pane = std::move(which), .section = std::move(section)};
}

std::expected<DeepLink, DeepLinkError> parse_url(std::string_view url) {
  if (url.empty()) return std::unexpected(DeepLinkError::Empty);
  if (url.size() > MAX_URL_BYTES) return std::unexpected(DeepLinkError::TooLong);
  if (is_control(url)) return std::unexpected(DeepLinkError::DisallowedCharacters);

  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || !scheme_matches(url.substr(0, sep))) {
    return std::unexpected(DeepLinkError::WrongScheme);
  }
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));

  std::size_t slash = rest.find('/');
  std::string_view host_text = rest.substr(0, slash);
  std::optional<std::string_view> path;
  if (slash != std::string_view::npos) path = rest.substr(slash + 1);
  if (host_text.empty()) return std::unexpected(DeepLinkError::MissingHost);
  auto host = normalize_slug(host_text);
  if (!host) return std::unexpected(DeepLinkError::InvalidHost);

  std::vector<std::string> segments;
  if (path) {
    std::string_view p = *path;
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    if (!p.empty()) {
      for (auto part : split(p, '/')) {
        auto slug = normalize_slug(part);
        if (!slug) return std::unexpected(DeepLinkError::InvalidPathSegment);
        segments.push_back(std::move(*slug));
      }
    }
  }

  const std::size_t n = segments.size();
  if (*host == "settings") {
    if (n == 0) return DeepLink(DeepLink::Settings{});
    if (n == 1) return settings_link(segments[0], std::nullopt);
    if (n == 2) return settings_link(segments[0], segments[1]);
    return std::unexpected(DeepLinkError::TooManySegments);
  }
  if (*host == "features") {
    if (n == 1) return DeepLink(DeepLink::Feature{segments[0]});
    if (n == 0) return DeepLink(DeepLink::UnknownHost{*host});
    return std::unexpected(DeepLinkError::TooManySegments);
  }
  if (*host == "labs") {
    if (n == 0) return DeepLink(DeepLink::Labs{});
    if (n == 1) return DeepLink(DeepLink::Labs{segments[0]});
    return std::unexpected(DeepLinkError::TooManySegments);
  }
  if (n <= 2) return DeepLink(DeepLink::UnknownHost{*host});
  return std::unexpected(DeepLinkError::TooManySegments);
}

std::expected<DeepLink, DeepLinkError> parse_input(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::unexpected(DeepLinkError::Empty);
  if (text.find("://") != std::string_view::npos) return parse_url(text);
  if (text.find(':') != std::string_view::npos || is_control(text)) return std::unexpected(DeepLinkError::WrongScheme);

  std::string_view word = text.substr(0, text.find('/'));
  std::string url = fmt::format("{}://{}", SCHEME, text);
  if (auto slug = normalize_slug(word)) {
    bool host = *slug == "labs" || *slug == "settings" || *slug == "features";
    if (!host && parse_pane(*slug)) url = fmt::format("{}://settings/{}", SCHEME, text);
  }
  return parse_url(url);
}

std::string DeepLink::canonical_url() const {
  struct Visitor {
    std::string operator()(const Settings& s) const {
      if (!s.pane) return fmt::format("{}://settings", SCHEME);
      std::string pane = std::holds_alternative<DeepLinkPane>(*s.pane)
                             ? std::string(pane_name(std::get<DeepLinkPane>(*s.pane)))
                             : std::get<std::string>(*s.pane);
      if (!s.section) return fmt::format("{}://settings/{}", SCHEME, pane);
      return fmt::format("{}://settings/{}/{}", SCHEME, pane, *s.section);
    }
    std::string operator()(const Feature& f) const { return fmt::format("{}://features/{}", SCHEME, f.name); }
    std::string operator()(const Labs& l) const {
      if (!l.name) return fmt::format("{}://labs", SCHEME);
      return fmt::format("{}://labs/{}", SCHEME, *l.name);
    }
    std::string operator()(const UnknownHost& u) const { return fmt::format("{}://{}", SCHEME, u.host); }
  };
  return std::visit(Visitor{}, value_);
}

OpenTarget DeepLink::resolve() const {
  struct Visitor {
    OpenTarget operator()(const Labs& l) const {
      return OpenTarget{.pane = DeepLinkPane::Labs, .section = l.name, .lab = l.name};
    }
    OpenTarget operator()(const Settings& s) const {
      if (!s.pane) return OpenTarget{.section = s.section};
      if (const auto* unknown = std::get_if<std::string>(&*s.pane)) {
        return OpenTarget{.section = s.section,
                          .note = fmt::format("unknown settings pane '{}'; opening default Settings", *unknown)};
      }
      DeepLinkPane pane = std::get<DeepLinkPane>(*s.pane);
      if (pane == DeepLinkPane::Labs) return OpenTarget{.pane = pane, .section = s.section, .lab = s.section};
      return OpenTarget{.pane = pane, .section = s.section};
    }
    OpenTarget operator()(const UnknownHost& u) const {
      return OpenTarget{.note = fmt::format("unknown deep link host '{}'; opening default Settings", u.host)};
    }
    OpenTarget operator()(const Feature& f) const { return resolve_feature(f.name); }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace velloran::deep_link
