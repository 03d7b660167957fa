#include <veda_media/video/macos/asset.hpp>

#include <platform/media/av.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veda_media::video::macos::asset {

namespace {

std::expected<std::vector<std::byte>, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("can't read {}: {}", path, std::strerror(errno)));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("can't read {}: {}", path, std::strerror(errno)));
  std::vector<std::byte> out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

bool foreign_signature(std::span<const std::byte> b) {
  if (b.size() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  return std::memcmp(p, "OggS", 4) == 0 || (p[0] == 0x1A && p[1] == 0x45 && p[2] == 0xDF && p[3] == 0xA3);
}

}  // namespace

std::expected<std::optional<foreign::Wav>, std::string> decode_foreign(
    const Source& source, std::span<const std::pair<std::string, std::string>> headers, bool sniff,
    const foreign::FetchLimits& limits) {
  auto bytes = source.url ? foreign::fetch(source.text, headers, limits) : read_file(source.text);
  if (!bytes) {
    if (sniff) return std::nullopt;
    return std::unexpected(std::move(bytes.error()));
  }
  if (sniff && !foreign_signature(*bytes)) return std::nullopt;
  auto wav = foreign::Wav::decode(*bytes);
  if (!wav) return std::unexpected(std::move(wav.error()));
  return std::optional<foreign::Wav>(std::move(*wav));
}

namespace av = platform::media::av;

namespace {

bool url_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("\"<>\\^`{|}").find(char(c)) == std::string_view::npos;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(char(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string percent_encoded_path(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos)
      out.push_back(char(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using Facts = std::expected<Meta, std::string>;

double seconds_or_zero(double d) { return std::isfinite(d) ? d : 0; }

Facts facts(const av::Asset& a, bool sound) {
  if (sound) {
    if (!av::media_type_available(false)) return std::unexpected("AVMediaTypeAudio unavailable");
    if (auto e = av::load_error(a)) return std::unexpected(std::move(*e));
    if (av::tracks(a, false).empty())
      return std::unexpected("no playable audio track (unreachable, or a format AVFoundation can't read)");
    return Meta{seconds_or_zero(av::duration(a)), 1.0 / 30, std::nullopt, true};
  }
  if (!av::media_type_available(true)) return std::unexpected("AVMediaTypeVideo unavailable");
  if (auto e = av::load_error(a)) return std::unexpected(std::move(*e));
  const auto video = av::tracks(a, true);
  if (video.empty()) return std::unexpected("no playable video track");
  const auto& t = video.front();
  const auto& m = t.transform;
  const double w = std::round(std::abs(t.width * m[0] + t.height * m[2]));
  const double h = std::round(std::abs(t.width * m[1] + t.height * m[3]));
  if (!(w >= 1) || !(h >= 1)) return std::unexpected("video track has no size");
  const double min = std::isfinite(t.min_frame_duration) ? t.min_frame_duration : 0;
  const double frame = min > 0 ? min : t.nominal_rate > 0 ? 1 / t.nominal_rate : 1.0 / 30;
  return Meta{seconds_or_zero(av::duration(a)), frame, std::pair{std::uint32_t(w), std::uint32_t(h)}, has_sound(a)};
}

std::expected<std::pair<AssetRef, Meta>, std::string> open_wav(const foreign::Wav& wav, bool sound) {
  auto a = asset(Source{wav.path(), false}, {});
  if (!a) return std::unexpected(std::move(a.error()));
  auto m = facts(**a, sound);
  if (!m) return std::unexpected(std::move(m.error()));
  return std::pair{std::move(*a), *m};
}

}  // namespace

std::optional<Url> parse_url(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!url_char(static_cast<unsigned char>(text[i]))) return std::nullopt;
    if (text[i] == '%' && (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0)) return std::nullopt;
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Url u;
  u.text = text;
  u.scheme = lower(text.substr(0, colon));
  std::string_view rest = std::string_view(text).substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
      authority = authority.substr(0, authority.find(']') + 1);
    } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
      authority = authority.substr(0, port);
    }
    u.host = percent_decoded(authority);
  }
  const std::string_view path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  u.path = u.file() ? percent_decoded(path) : std::string(path);
  return u;
}

const ForeignCell::Value& ForeignCell::get(const Source& source, HeaderSpan headers, bool sniff) {
  std::call_once(once_, [&] {
    value_ = decode_foreign(source, headers, sniff);
    done_.store(true, std::memory_order_release);
  });
  return value_;
}

std::expected<Url, std::string> url(const Source& source) {
  if (source.url) {
    auto u = parse_url(source.text);
    if (!u) return std::unexpected(fmt::format("invalid URL: {}", source.text));
    if (u->file() && u->host && !u->host->empty() && lower(*u->host) != "localhost")
      return std::unexpected(fmt::format("unsupported file URL host: {}", *u->host));
    return *u;
  }
  struct stat st {};
  if (::stat(source.text.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(fmt::format("no such file: {}", source.text));
    return std::unexpected(fmt::format("can't open {}: {}", source.text, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("not a file: {}", source.text));
  std::error_code ec;
  auto absolute = std::filesystem::absolute(source.text, ec);
  const std::string path = ec ? source.text : absolute.lexically_normal().string();
  Url u;
  u.text = "file://" + percent_encoded_path(path);
  u.scheme = "file";
  u.host = std::string();
  u.path = path;
  return u;
}

std::expected<AssetRef, std::string> asset(const Source& source, HeaderSpan headers) {
  auto u = url(source);
  if (!u) return std::unexpected(std::move(u.error()));
  av::Options options;
  if (!u->file()) {
    options.headers.assign(headers.begin(), headers.end());
  } else {
    options.reference_restrictions = 0xFFFF;
    options.alias_references = false;
  }
  return av::url_asset(u->text, std::move(options));
}

std::expected<std::pair<AssetRef, Meta>, std::string> open(const Source& source, HeaderSpan headers, bool sound,
                                                           ForeignCell& foreign) {
  if (foreign_audio(source, sound)) {
    const auto& v = foreign.get(source, headers, false);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::unexpected("no Ogg or WebM audio");
    return open_wav(**v, sound);
  }
  auto a = asset(source, headers);
  if (!a) return std::unexpected(std::move(a.error()));
  auto m = facts(**a, sound);
  if (m) return std::pair{std::move(*a), *m};
  if (sound) {
    // The content decides: Ogg and WebM are recognised whatever the name says.
    const auto& v = foreign.get(source, headers, true);
    if (!v) return std::unexpected(v.error());
    if (*v) return open_wav(**v, sound);
  }
  return std::unexpected(std::move(m.error()));
}

std::expected<AssetRef, std::string> player_asset(const Source& source, HeaderSpan headers, const ForeignCell& foreign) {
  if (const auto* v = foreign.filled(); v && *v && **v) return asset(Source{(**v)->path(), false}, {});
  return asset(source, headers);
}

bool foreign_audio(const Source& source, bool sound) {
  if (!sound) return false;
  const auto e = extension(source);
  static constexpr std::string_view foreign_names[] = {"ogg", "oga", "opus", "webm", "mka", "mkv"};
  return e && std::find(std::begin(foreign_names), std::end(foreign_names), *e) != std::end(foreign_names);
}

std::optional<std::string> extension(const Source& source) {
  std::string_view name;
  std::string_view text = source.text;
  if (source.url) {
    text = text.substr(0, std::min(text.find_first_of("?#"), text.size()));
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    const auto slash = text.find('/', scheme + 3);
    if (slash == std::string_view::npos) return std::nullopt;
    text = text.substr(slash + 1);
  }
  const auto last = text.rfind('/');
  name = last == std::string_view::npos ? text : text.substr(last + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return lower(std::string(name.substr(dot + 1)));
}

bool has_sound(const av::Asset& a) { return av::media_type_available(false) && !av::tracks(a, false).empty(); }

native_surface::Orient orient(const av::Asset& a) {
  if (!av::media_type_available(true)) return {};
  const auto video = av::tracks(a, true);
  if (video.empty()) return {};
  const auto& m = video.front().transform;
  return native_surface::Orient::from_transform(m[0], m[1], m[2], m[3]);
}

av::Generator generator(const AssetRef& a, bool limit, double size) {
  av::Generator g;
  g.asset = a;
  g.applies_transform = true;
  g.tolerance_before = 0;
  g.tolerance_after = 0;
  if (limit) g.maximum_size = size;
  return g;
}

std::expected<native_surface::ByteFrame, std::string> image(const av::Generator& g, double at) {
  auto img = av::copy_image(g, at);
  if (!img) return std::unexpected(std::move(img.error()));
  if (img->width == 0 || img->height == 0) return std::unexpected("decoded an empty frame");
  native_surface::ByteFrame f;
  f.width = img->width;
  f.height = img->height;
  f.plane0.assign(std::size_t(img->width) * img->height * 4, std::byte{0});
  if (!av::draw_bgra(*img, f.plane0.data(), std::size_t(img->width) * 4)) return std::unexpected("CGBitmapContextCreate failed");
  f.bt709 = true;
  return f;
}

}  // namespace veda_media::video::macos::asset
