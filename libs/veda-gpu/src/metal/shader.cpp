#include <veda_gpu/metal/shader.hpp>

#include <blake3/blake3.hpp>

namespace veda_gpu::metal::shader {

std::array<std::uint8_t, 32> source_hash(std::string_view text) {
  blake3::Hasher hasher;
  // The pieces between CRLF pairs stream in with one LF between them, without a second copy.
  for (;;) {
    const auto at = text.find("\r\n");
    if (at == std::string_view::npos) break;
    hasher.update(text.substr(0, at)).update("\n");
    text.remove_prefix(at + 2);
  }
  hasher.update(text);
  return hasher.finalize();
}

}  // namespace veda_gpu::metal::shader
