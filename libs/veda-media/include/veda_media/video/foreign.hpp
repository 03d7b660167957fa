#pragma once
// Ogg and Matroska/WebM audio, which the platform player cannot read, decoded to a 16-bit PCM
// WAV file in a private folder of the user's; the file goes with its `Wav`.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veda_media::video::foreign {

class Wav {
 public:
  static std::expected<Wav, std::string> decode(std::span<const std::byte> bytes);
  Wav(Wav&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Wav& operator=(Wav&& other) noexcept;
  ~Wav();
  const std::string& path() const { return path_; }

 private:
  explicit Wav(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// "veda-audio" in the user's runtime folder (XDG_RUNTIME_DIR), else cache folder: made 0700,
// and refused unless it is a folder of this user's, not a link, that no one else can enter.
std::expected<std::string, std::string> folder();

// Removes this program's decoded files ("{pid}-{n}.wav") older than `age` from the folder;
// nothing else there is touched.
void clean(const std::string& folder, std::chrono::seconds age);

// Limits of a remote fetch; each failure names the limit it hit.
struct FetchLimits {
  std::chrono::seconds connect{15};
  std::chrono::seconds total{120};
  std::uint64_t max_bytes = 512ull << 20;
};

// The body of an http or https URL, each header sent as given; a status outside 200..299 is
// "HTTP {code}".
std::expected<std::vector<std::byte>, std::string> fetch(const std::string& url,
                                                        std::span<const std::pair<std::string, std::string>> headers,
                                                        const FetchLimits& limits = {});

}  // namespace veda_media::video::foreign
