#include <velloran/updater/protocol.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "utf8.hpp"
#include <base/os_error.hpp>

namespace velloran::updater::protocol {

using nlohmann::json;

namespace {

using base::os_error_text;

constexpr std::size_t MAX_TEXT_CHARS = 2048;
constexpr std::uint64_t MAX_SAFE_INTEGER = 9'007'199'254'740'991ULL;  // 2^53 - 1

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

bool is_identifier(std::string_view s) {
  if (s.empty() || s.size() > 32 || !is_lower(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return is_lower(c) || is_digit(c) || c == '-'; });
}

bool is_version(std::string_view s) {
  if (s.empty() || s.size() > 128 || s[0] == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

// A string of `min` to `max` scalar values, none a control character, and (when asked)
// none white space.
std::optional<std::string> bounded_string(const json& v, std::size_t min, std::size_t max, bool refuse_space) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  auto chars = utf8::decode(s);
  if (!chars || chars->size() < min || chars->size() > max) return std::nullopt;
  for (char32_t c : *chars) {
    if (utf8::is_control(c)) return std::nullopt;
    if (refuse_space && utf8::is_white_space(c)) return std::nullopt;
  }
  return s;
}

bool is_sha256(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

// "macos-arm64": one to four segments; the first of [a-z0-9], the rest may hold "_".
bool is_target_key(std::string_view key) {
  std::size_t segments = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = key.find('-', start);
    std::string_view seg = key.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (seg.empty()) return false;
    bool first = segments == 0;
    for (char c : seg) {
      if (!(is_lower(c) || is_digit(c) || (!first && c == '_'))) return false;
    }
    if (++segments > 4) return false;
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
  }
}

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<Target> target_of(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const json* url = member(v, "url");
  const json* size = member(v, "size");
  const json* sha = member(v, "sha256");
  if (!url || !size || !sha) return std::nullopt;
  auto url_text = text(*url);
  if (!url_text) return std::nullopt;
  auto size_value = integer(*size, 0, MAX_SAFE_INTEGER);
  if (!size_value) return std::nullopt;
  if (!sha->is_string() || !is_sha256(sha->get_ref<const std::string&>())) return std::nullopt;
  return Target{*url_text, sha->get<std::string>(), *size_value};
}

std::optional<Manifest> parse_checked(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  // 1. schema
  const json* schema = member(doc, "schema");
  if (!schema || !schema->is_number_unsigned() || schema->get<std::uint64_t>() != 1) return std::nullopt;
  // 2. release and its targets
  const json* rel = member(doc, "release");
  if (!rel || !rel->is_object()) return std::nullopt;
  const json* targets = member(*rel, "targets");
  if (!targets || !targets->is_object()) return std::nullopt;
  Manifest m;
  Release& r = m.release;
  for (auto it = targets->begin(); it != targets->end(); ++it) {
    auto t = target_of(it.value());
    if (!t) return std::nullopt;
    r.targets.emplace_back(it.key(), std::move(*t));
  }
  // 3. version, rollout, required
  const json* ver = member(*rel, "version");
  auto ver_text = ver ? version(*ver) : std::nullopt;
  if (!ver_text) return std::nullopt;
  r.version = *ver_text;
  const json* rollout = member(*rel, "rollout_percent");
  auto rollout_value = rollout ? integer(*rollout, 0, 100) : std::nullopt;
  if (!rollout_value) return std::nullopt;
  r.rollout_percent = static_cast<std::uint32_t>(*rollout_value);
  if (const json* req = member(*rel, "required")) {
    if (!req->is_boolean()) return std::nullopt;
    r.required = req->get<bool>();
  }
  // 4. distributions
  const json* dists = member(*rel, "distributions");
  if (!dists || !dists->is_array()) return std::nullopt;
  for (const auto& d : *dists) {
    auto dist = distribution(d);
    if (!dist) return std::nullopt;
    r.distributions.push_back(std::move(*dist));
  }
  // 5. notes
  if (const json* notes = member(*rel, "notes_url")) {
    auto url = https_url(*notes);
    if (!url) return std::nullopt;
    r.notes_url = std::move(url);
  }
  // 6. release-wide rules
  if (!check_release(r)) return std::nullopt;
  // 7. top level
  for (auto [key, out] : {std::pair{"app", &m.app}, {"artifact", &m.artifact}, {"channel", &m.channel}}) {
    const json* v = member(doc, key);
    if (!v || !v->is_string() || !is_identifier(v->get_ref<const std::string&>())) return std::nullopt;
    *out = v->get<std::string>();
  }
  const json* seq = member(doc, "sequence");
  auto seq_value = seq ? integer(*seq, 1, MAX_SAFE_INTEGER) : std::nullopt;
  if (!seq_value) return std::nullopt;
  m.sequence = *seq_value;
  const json* published = member(doc, "published_at");
  if (!published || !text(*published)) return std::nullopt;
  return m;
}

}  // namespace

const Target* Release::target(std::string_view key) const {
  for (const auto& [k, t] : targets) {
    if (k == key) return &t;
  }
  return nullptr;
}

std::optional<std::string> text(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  auto chars = utf8::decode(s);
  if (!chars || chars->size() > MAX_TEXT_CHARS) return std::nullopt;
  return s;
}

std::optional<std::uint64_t> integer(const json& value, std::uint64_t low, std::uint64_t high) {
  std::uint64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    n = static_cast<std::uint64_t>(i);
  } else if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d) || d < 0 || std::floor(d) != d) return std::nullopt;
    if (d >= 18446744073709551616.0) return std::nullopt;  // beyond u64: fails the upper bound
    n = static_cast<std::uint64_t>(d);
  } else {
    return std::nullopt;
  }
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::optional<std::string> version(const json& value) {
  if (!value.is_string() || !is_version(value.get_ref<const std::string&>())) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> https_url(const json& value) {
  auto s = text(value);
  if (!s || s->size() < 9 || !s->starts_with("https://")) return std::nullopt;
  auto chars = utf8::decode(*s);
  if (!chars || std::any_of(chars->begin(), chars->end(), utf8::is_white_space)) return std::nullopt;
  return s;
}

std::optional<Distribution> distribution(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const json* kind = member(value, "kind");
  if (!kind || !kind->is_string() || !is_identifier(kind->get_ref<const std::string&>())) return std::nullopt;
  Distribution d{kind->get<std::string>(), std::nullopt, std::nullopt};
  if (d.kind == INSTALL_KIND) return d;
  if (const json* v = member(value, "version")) {
    d.version = version(*v);
    if (!d.version) return std::nullopt;
  }
  if (const json* c = member(value, "command")) {
    d.command = bounded_string(*c, 1, 512, false);
    if (!d.command) return std::nullopt;
  }
  for (const char* key : {"package", "formula", "cask", "id", "bucket", "attribute", "repository"}) {
    if (const json* p = member(value, key)) {
      if (!bounded_string(*p, 1, 256, true)) return std::nullopt;
    }
  }
  return d;
}

bool check_release(const Release& release) {
  std::set<std::string_view> kinds;
  for (const auto& d : release.distributions) {
    if (!kinds.insert(d.kind).second) return false;
  }
  if (release.targets.size() > 64) return false;
  return std::all_of(release.targets.begin(), release.targets.end(),
                     [](const auto& entry) { return is_target_key(entry.first); });
}

std::optional<Manifest> parse(std::string_view body) {
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return parse_checked(doc);
}

Decision decide(std::string_view app, std::string_view artifact, std::string_view channel, std::string_view body,
                const Install& install) {
  auto manifest = parse(body);
  if (!manifest) return Rejected{"malformed"};
  return decide(app, artifact, channel, *manifest, install);
}

Decision decide(std::string_view app, std::string_view artifact, std::string_view channel, const Manifest& m,
                const Install& install) {
  if (m.app != app) return Rejected{"wrong_app"};
  if (m.artifact != artifact) return Rejected{"wrong_artifact"};
  if (m.channel != channel) return Rejected{"wrong_channel"};
  const Release& r = m.release;
  std::string candidate = r.version;
  const Target* target = nullptr;
  const Distribution* dist = nullptr;
  if (install.kind == "unknown") {
    // Neither targets nor distributions apply.
  } else if (install.kind == INSTALL_KIND) {
    target = r.target(install.target);
    if (!target) return NoUpdate{"no_target"};
  } else {
    auto it = std::find_if(r.distributions.begin(), r.distributions.end(),
                           [&](const Distribution& d) { return d.kind == install.kind; });
    if (it == r.distributions.end()) return NoUpdate{"distribution_unlisted"};
    if (!it->version) return NoUpdate{"distribution_pending"};
    dist = &*it;
    candidate = *it->version;
  }
  bool up_to_date = (target && install.installed_sha256) ? target->sha256 == *install.installed_sha256
                                                          : candidate == install.version;
  if (up_to_date) return NoUpdate{"up_to_date"};
  UpdateReason reason;
  if (install.build_channel && *install.build_channel != channel) {
    reason = UpdateReason::ChannelSwitch;
  } else if (r.required) {
    reason = UpdateReason::Required;
  } else if (install.bucket < r.rollout_percent) {
    reason = UpdateReason::Rollout;
  } else {
    return NoUpdate{"rollout_deferred"};
  }
  if (target) return Update{candidate, target->url, target->sha256, target->size, reason};
  return ViaDistribution{candidate, install.kind, dist ? dist->command : std::nullopt, r.notes_url, reason};
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  constexpr std::string_view SCHEME = "https://";
  if (!base.starts_with(SCHEME)) return std::nullopt;
  std::string_view rest = base.substr(SCHEME.size());
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view base_path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);

  if (reference.find("://") != std::string_view::npos) {
    std::string prefix = fmt::format("{}{}/", SCHEME, authority);
    if (!reference.starts_with(prefix)) return std::nullopt;
    // Slashes right after the authority are empty segments, not the start of another host.
    std::string_view path = reference.substr(prefix.size());
    while (path.starts_with('/')) path.remove_prefix(1);
    return resolve_url(base, "/" + std::string(path));
  }
  if (reference.starts_with("//")) return std::nullopt;
  // No percent-decoding happens here, so an escaped ".." would slip past the prefix check.
  if (reference.find_first_of("#?\\%") != std::string_view::npos) return std::nullopt;
  auto chars = utf8::decode(reference);
  if (!chars) return std::nullopt;
  for (char32_t c : *chars) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || utf8::is_white_space(c)) return std::nullopt;
  }

  std::vector<std::string_view> segments;
  auto split = [](std::string_view s, auto&& each) {
    std::size_t start = 0;
    while (true) {
      std::size_t at = s.find('/', start);
      each(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
  };
  // Empty segments are dropped: kept, "a//b" would resolve to an address this function
  // then refuses, or one whose path holds "://", so results would not resolve to themselves.
  if (reference.starts_with("/")) {
    reference.remove_prefix(1);
  } else {
    split(base_path, [&](std::string_view seg) { segments.push_back(seg); });
    segments.pop_back();
    std::erase(segments, std::string_view{});
  }
  bool ok = true;
  split(reference, [&](std::string_view piece) {
    if (!ok || piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (segments.empty()) {
        ok = false;
      } else {
        segments.pop_back();
      }
      return;
    }
    segments.push_back(piece);
  });
  if (!ok) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) joined += '/';
    joined += segments[i];
  }
  return fmt::format("{}{}/{}", SCHEME, authority, joined);
}

std::string manifest_url(std::string_view base, std::string_view channel) {
  return fmt::format("{}/{}/{}/{}.json", base, APP, ARTIFACT, channel);
}

std::string file_prefix(std::string_view base) { return fmt::format("{}/{}/files/", base, APP); }

bool is_release_file(std::string_view base, std::string_view url) { return url.starts_with(file_prefix(base)); }

namespace {


std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::expected<std::uint32_t, std::string> rollout_bucket(const std::filesystem::path& updates_dir) {
  auto path = updates_dir / "bucket";
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream content;
      content << in.rdbuf();
      if (!in.bad()) {
        if (auto n = parse_u32(utf8::trim(content.view()))) return *n % 100;
      }
    }
  }
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  unsigned char bytes[4];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  std::string line = fmt::format("{}\n", value);
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return std::unexpected(os_error_text(errno));
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(out, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(out);
      return std::unexpected(os_error_text(err));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(out) != 0) return std::unexpected(os_error_text(errno));
  return value % 100;
}

}  // namespace velloran::updater::protocol
