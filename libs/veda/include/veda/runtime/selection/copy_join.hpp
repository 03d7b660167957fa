#pragma once
// Joins copied pieces of text with the separators a reader expects: a tab between pieces on
// one line, line feeds between lines, and list markers before items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veda::el::text_spec {
struct TextSpec;
}

namespace veda::runtime::selection::selectable::copy_join {

struct CopyJoin {
  std::string text;
  std::uint64_t pieces = 0;
  std::uint64_t first_prefix_len = 0;
  std::uint8_t last_breaks_after = 0;

  // Appends one piece; true when `limit` bytes were reached and the piece was cut or left out.
  bool push(const el::text_spec::TextSpec& spec, std::uint64_t start, std::uint64_t end, std::string_view piece,
            bool tab, std::optional<std::uint64_t> limit);
  // The joined text; a single piece comes without its prefix.
  std::string finish();
};

}  // namespace veda::runtime::selection::selectable::copy_join
