#pragma once
// Any bytes as a foreign audio file: decoding fails with a message, or gives a WAV file whose
// header matches its samples. Memory the file declares is never taken on trust (the fuzzer's
// allocation limit catches what is).
#include <veda_media/video/foreign.hpp>

#include <cstdint>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace veda_media_fuzz {

inline std::expected<bool, std::string> check(std::string_view input) {
  auto broken = [](std::string what) { return std::unexpected(std::move(what)); };
  const auto* p = reinterpret_cast<const std::byte*>(input.data());
  auto wav = veda_media::video::foreign::Wav::decode(std::span<const std::byte>(p, input.size()));
  if (!wav) {
    if (wav.error().empty()) return broken("a failure without a message");
    return false;
  }
  std::ifstream in(wav->path(), std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(b.data() + 36, "data", 4) != 0)
    return broken("the file has no WAV header");
  const auto u = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(b[at + std::size_t(i)]) << (8 * i);
    return v;
  };
  const auto channels = u(22, 2), rate = u(24, 4), data = u(40, 4);
  if (channels == 0 || rate == 0) return broken("a WAV without channels or rate");
  if (u(4, 4) != data + 36 || b.size() != data + 44) return broken("the WAV sizes disagree with the file");
  if (u(28, 4) != rate * channels * 2 || u(32, 2) != channels * 2 || u(34, 2) != 16)
    return broken("the WAV format fields disagree");
  if (data == 0 || data % (channels * 2) != 0) return broken("the samples are not whole frames");
  return true;
}

}  // namespace veda_media_fuzz
