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

void TextSpec::replace_content(std::string next) {
  wipe_string(text);
  text = std::move(next);
  shape_key.reset();
}

TextSpec::~TextSpec() {
  if (!secure) return;
  wipe_string(text);
  if (source_map) wipe_string(source_map->source);
}

}  // namespace veda::el::text_spec

#include <veda/el/el.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>

#include <base/utf8.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/layout/run.hpp>

#include <algorithm>
#include <cmath>

namespace veda::el {
namespace {

bool is_text_input(const El& el) { return el.cold.present() && el.cold->input; }

// Lets elided and faded text become narrower than its content.
void shrinkable(El& el) {
  el.style.set_flex_shrink(1.0f);
  el.style.set_min_width(flexgrid::Dim::length(0));
}

// One bullet per character: how a single-line secret is shown.
std::string bullets_for(std::string_view secret) {
  std::string out;
  for (std::size_t i = 0; i < secret.size();) {
    char32_t cp = 0;
    const std::size_t n = base::utf8::decode(secret, i, cp);
    i += n == 0 ? 1 : n;
    out += "\xe2\x80\xa2";
  }
  return out;
}

}  // namespace

El El::font(const zevo_zovi::tok::TextStyle& s) && {
  if (text) text.make_mut().style = s;
  if (is_text_input(*this)) sync_input_rich();
  return std::move(*this);
}

El El::wrap() && {
  if (text) text.make_mut().wrap = true;
  return std::move(*this);
}

El El::align(TextAlign a) && {
  if (text) text.make_mut().align = static_cast<std::uint8_t>(a);
  return std::move(*this);
}

El& El::set_elide(Elide mode) & {
  if (is_text_input(*this)) return *this;
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    spec.max_lines.reset();
    spec.elide = true;
    spec.fade_truncate = false;
    spec.elide_mode = static_cast<std::uint8_t>(mode);
  }
  shrinkable(*this);
  return *this;
}

El El::truncate_fade_width(float width) && {
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    spec.max_lines.reset();
    spec.elide = false;
    spec.fade_truncate = true;
    spec.fade_width = std::isnan(width) ? 0.0f : std::max(width, 0.0f);
  }
  shrinkable(*this);
  return std::move(*this);
}

El El::truncate_fade() && { return std::move(*this).truncate_fade_width(1.5f); }

El El::single_line() && {
  if (!cold.present()) return std::move(*this);
  auto& rare = cold.deref_mut();
  if (!rare.input) return std::move(*this);
  auto& input = *rare.input;
  input.single_line = true;
  if (input.edit) input.edit->line_mode = dudo_veru::LineMode::Single;
  if (text) {
    auto& spec = text.make_mut();
    spec.wrap = false;
    spec.secure_shaping = false;
    if (input.edit && input.edit->secure && !input.edit->revealed) {
      spec.replace_content(bullets_for(input.edit->text.view()));
    }
  }
  return std::move(*this);
}

El El::rich_style(const dudo_veru::model::RichStyle& s) && {
  if (is_text_input(*this)) {
    cold.deref_mut().input->rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(s);
    sync_input_rich();
  } else if (text) {
    text.make_mut().cold.deref_mut().rich_style = zevo_zovi::Boxed<dudo_veru::model::RichStyle>::make(s);
  }
  return std::move(*this);
}

El El::advance_in(const std::shared_ptr<const rivi_rodu::layout::run::Run>& run, std::uint64_t start) && {
  if (text) text.make_mut().cold.deref_mut().advance_in = text_spec::AdvanceIn{run, start};
  return std::move(*this);
}

// Text inputs rebuild their shown runs from the editor; elements without one have none.
void El::sync_input_rich() {}

}  // namespace veda::el
