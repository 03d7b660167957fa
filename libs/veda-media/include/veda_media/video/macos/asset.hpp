#pragma once
// The asset functions of a media source on the platform player: URLs, facts, stills, and
// foreign audio decoded before the player can read it.
#include <veda_media/native_surface.hpp>
#include <veda_media/video/foreign.hpp>
#include <veda_media/video/phases.hpp>
#include <veda_media/video/source.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace platform::media::av {
class Asset;
struct Generator;
}

namespace veda_media::video::macos::asset {

using HeaderSpan = std::span<const std::pair<std::string, std::string>>;

// A URL in parts; `text` is what the platform gets.
struct Url {
  std::string text;
  std::string scheme;                // lower case
  std::optional<std::string> host;   // absent without "//"
  std::string path;                  // percent-decoded for file URLs
  bool file() const { return scheme == "file"; }
};
// Nothing when the text is not a URL.
std::optional<Url> parse_url(const std::string& text);

// Ogg or WebM audio fetched or read and decoded: a failure, nothing (with `sniff`, bytes that
// are neither, or that could not be had), or the decoded file.
std::expected<std::optional<foreign::Wav>, std::string> decode_foreign(
    const Source& source, HeaderSpan headers, bool sniff, const foreign::FetchLimits& limits = {});

// A source's decoded foreign audio, filled once even when threads race for it.
class ForeignCell {
 public:
  using Value = std::expected<std::optional<foreign::Wav>, std::string>;
  const Value& get(const Source& source, HeaderSpan headers, bool sniff);
  // The value when some call filled it.
  const Value* filled() const { return done_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::once_flag once_;
  std::atomic<bool> done_{false};
  Value value_{std::nullopt};
};

using AssetRef = std::shared_ptr<platform::media::av::Asset>;

std::expected<Url, std::string> url(const Source& source);
std::expected<AssetRef, std::string> asset(const Source& source, HeaderSpan headers);
std::expected<std::pair<AssetRef, Meta>, std::string> open(const Source& source, HeaderSpan headers, bool sound,
                                                           ForeignCell& foreign);
std::expected<AssetRef, std::string> player_asset(const Source& source, HeaderSpan headers, const ForeignCell& foreign);
bool foreign_audio(const Source& source, bool sound);
std::optional<std::string> extension(const Source& source);
bool has_sound(const platform::media::av::Asset& asset);
native_surface::Orient orient(const platform::media::av::Asset& asset);
platform::media::av::Generator generator(const AssetRef& asset, bool limit, double size);
std::expected<native_surface::ByteFrame, std::string> image(const platform::media::av::Generator& generator, double at);

inline constexpr double POSTER_LIMIT = 1920;

}  // namespace veda_media::video::macos::asset
