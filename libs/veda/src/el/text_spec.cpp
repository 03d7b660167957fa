#include <veda/el/text_spec.hpp>

#include <base/secret.hpp>

namespace veda::el::text_spec {
namespace {

// The whole buffer, the inline one of a short string included.
void wipe_string(std::string& s) { base::wipe(s.data(), s.capacity()); }

}  // namespace

TextCold::TextCold() = default;
TextCold::TextCold(const TextCold&) = default;
TextCold& TextCold::operator=(const TextCold&) = default;
TextCold::~TextCold() = default;

TextSpec::TextSpec() = default;
TextSpec::TextSpec(const TextSpec&) = default;
TextSpec& TextSpec::operator=(const TextSpec&) = default;

TextSpec::~TextSpec() {
  if (!secure) return;
  wipe_string(text);
  if (source_map) wipe_string(source_map->source);
}

}  // namespace veda::el::text_spec
