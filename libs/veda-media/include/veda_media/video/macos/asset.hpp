#pragma once
// The asset functions of a media source on the platform player.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <veda_media/video/foreign.hpp>
#include <veda_media/video/source.hpp>

namespace veda_media::video::macos::asset {

// Ogg or WebM audio fetched or read and decoded: a failure, nothing (with `sniff`, bytes that
// are neither, or that could not be had), or the decoded file.
std::expected<std::optional<foreign::Wav>, std::string> decode_foreign(
    const Source& source, std::span<const std::pair<std::string, std::string>> headers, bool sniff,
    const foreign::FetchLimits& limits = {});

}  // namespace veda_media::video::macos::asset
