#pragma once
// Test media encoded by GStreamer at test time (no media file is kept in the repository):
// two seconds of colour bars at 320 × 180 and 30 frames a second with a tone.
#include <cstddef>
#include <string>
#include <vector>

namespace media_test {

enum class Container { WebmVp8Vorbis, OggTheoraOpus };

// The file's path, made once per run in the temporary folder; empty when it cannot be made.
const std::string& test_movie(Container container);

// The first frame of the pattern as videotestsrc makes it, before encoding: BGRA rows.
std::vector<std::byte> source_frame();

// The bytes of a file.
std::vector<std::byte> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::byte>& bytes);

}  // namespace media_test
