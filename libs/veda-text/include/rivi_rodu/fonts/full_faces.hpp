#pragma once
// Font files added to every text system after construction (ARRIVED), with their count
// (COUNT) read before locking so an idle follow never locks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace typeset {
class Blob;
}

namespace rivi_rodu::fonts::full_faces {

// The number of arrived faces; grows after the face is visible.
std::atomic<std::uint64_t>& count();
// Appends a font file for every text system to register when it next follows.
void arrive(std::vector<std::uint8_t> bytes);
// The arrived files from `from` on, sharing their data.
std::vector<typeset::Blob> since(std::size_t from);

}  // namespace rivi_rodu::fonts::full_faces
