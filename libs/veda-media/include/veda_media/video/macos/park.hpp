#pragma once
// Players of sources nobody watches are parked; beyond four, the oldest are torn down.
#include <veda_media/video/shared.hpp>

#include <cstddef>
#include <memory>

namespace veda_media::video::macos::park {

inline constexpr std::size_t KEEP = 4;

// Parks the source (not playing, not seeking) and evicts the oldest beyond KEEP.
void park(const std::shared_ptr<Shared>& source);
void unpark(const Shared& source);
// Parked sources alive, oldest first.
std::size_t parked();

}  // namespace veda_media::video::macos::park
