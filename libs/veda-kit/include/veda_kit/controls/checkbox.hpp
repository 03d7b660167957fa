#pragma once
// The labelled on/off (and mixed) choice: a 16-point box with a mark, a label and an
// optional description; the whole row is the pressable checkbox.
#include <veda_kit/acts.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace veda_kit::controls::checkbox {

struct Checkbox {
  Acts acts;
  std::optional<std::string> label_text;
  std::optional<std::string> description_text;
  const tokens::kit::IconSpec* custom_icon = nullptr;  // replaces the check and dash marks
  bool checked = false;
  bool is_mixed = false;  // wins over checked
  bool hides_label = false;
  ControlState control_state = ControlState::Rest;

  static Checkbox make(bool checked) {
    Checkbox c;
    c.checked = checked;
    return c;
  }
  Checkbox label(std::string_view t) && {
    label_text = std::string(t);
    return std::move(*this);
  }
  Checkbox description(std::string_view t) && {
    description_text = std::string(t);
    return std::move(*this);
  }
  Checkbox mixed(bool on = true) && {
    is_mixed = on;
    return std::move(*this);
  }
  Checkbox icon(const tokens::kit::IconSpec& spec) && {
    custom_icon = &spec;
    return std::move(*this);
  }
  Checkbox hide_label(bool on = true) && {
    hides_label = on;
    return std::move(*this);
  }
  Checkbox state(ControlState s) && {
    control_state = s;
    return std::move(*this);
  }

  veda::el::El build(const Kit& kit) &&;
};

}  // namespace veda_kit::controls::checkbox
