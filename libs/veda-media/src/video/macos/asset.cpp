#include <veda_media/video/macos/asset.hpp>

#include <fmt/format.h>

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

}  // namespace veda_media::video::macos::asset
