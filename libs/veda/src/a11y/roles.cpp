#include <veda/a11y/roles.hpp>
#include <veda/el/a11y.hpp>

#include <array>

namespace veda::a11y::roles {

namespace {

using axtree::Role;

// What a vocabulary word points at: a role, or one of the rules decided on the node.
enum class Rule : std::uint8_t { Role, Button, Icon, Separator, TextBox, None, Group, ScrollBar };

struct Target {
  Rule rule = Rule::Role;
  Role role = Role::Unknown;
};

constexpr Target R(Role r) { return {Rule::Role, r}; }
constexpr Target U(Rule u) { return {u, Role::Unknown}; }

// Parallel to el::a11y::ROLES, word for word.
constexpr std::array<Target, 82> TARGETS = {
    U(Rule::Group),       R(Role::Label),            U(Rule::Button),     U(Rule::Icon),
    R(Role::Image),       U(Rule::TextBox),          R(Role::Slider),     R(Role::ListBoxOption),
    R(Role::List),        R(Role::ListBox),          R(Role::Dialog),     R(Role::ListItem),
    R(Role::Heading),     R(Role::Tab),              R(Role::Region),     R(Role::Alert),
    R(Role::Label),       R(Role::Switch),           R(Role::Link),       R(Role::MenuItem),
    R(Role::RadioButton), R(Role::Menu),             R(Role::Status),     R(Role::Tree),
    R(Role::Main),        R(Role::Row),              R(Role::TreeItem),   R(Role::CheckBox),
    R(Role::Toolbar),     R(Role::RadioGroup),       R(Role::ProgressIndicator), R(Role::Note),
    R(Role::ComboBox),    R(Role::GridCell),         R(Role::Code),       R(Role::ColumnHeader),
    U(Rule::Separator),   R(Role::TabList),          R(Role::RadioButton), R(Role::Window),
    R(Role::Navigation),  R(Role::Grid),             U(Rule::None),       R(Role::Image),
    R(Role::Tooltip),     R(Role::Canvas),           R(Role::Document),   R(Role::Figure),
    R(Role::Table),       R(Role::Search),           U(Rule::TextBox),    R(Role::Complementary),
    R(Role::Blockquote),  R(Role::MenuItemCheckBox), R(Role::MenuItemRadio), U(Rule::ScrollBar),
    R(Role::SpinButton),  R(Role::TabPanel),         R(Role::Article),    R(Role::Terminal),
    R(Role::Banner),      R(Role::Form),             R(Role::ContentInfo), R(Role::AlertDialog),
    R(Role::Log),         U(Rule::Button),           U(Rule::Button),     U(Rule::Button),
    R(Role::RadioGroup),  R(Role::Heading),          R(Role::Label),      R(Role::Paragraph),
    R(Role::List),        R(Role::TreeGrid),         R(Role::RowGroup),   R(Role::Cell),
    R(Role::RowHeader),   R(Role::MenuBar),          R(Role::Timer),      R(Role::Meter),
    U(Rule::Separator),   U(Rule::None),
};
static_assert(TARGETS.size() == el::a11y::ROLES.size());

Resolved role(Role r) { return {Resolved::Kind::Role, r}; }
Resolved nothing() { return {Resolved::Kind::NoRole, Role::Unknown}; }

Resolved button_rule(const Marks& m) { return role(m.default_button ? Role::DefaultButton : Role::Button); }

Resolved unknown_word(const Marks& m) {
  if (m.pressable && m.focus_reachable) return role(Role::Button);
  if (m.modal) return role(Role::Dialog);
  if (m.scroll_view) return role(Role::ScrollView);
  if (m.has_text) return role(Role::Label);
  if (m.draws_image && (m.named || m.keyed)) return role(Role::Image);
  return role(Role::Group);
}

Resolved group_rule(const Marks& m) {
  if (m.modal) return role(Role::Dialog);
  if (m.pressable && m.focus_reachable) return button_rule(m);
  if (m.scroll_view) return role(Role::ScrollView);
  if (m.has_text) return role(Role::Label);
  if (m.named || m.keyed) return role(m.draws_image ? Role::Image : Role::Group);
  return nothing();
}

}  // namespace

Resolved map(std::string_view word, const Marks& m) {
  if (m.text_input) {
    if (m.secret) return role(Role::PasswordInput);
    if (word == "combobox") return role(Role::EditableComboBox);
    if (word == "spinbutton") return role(Role::SpinButton);
    if (word == "searchbox") return role(Role::SearchInput);
    return role(m.multi_line ? Role::MultilineTextInput : Role::TextInput);
  }
  const auto index = el::a11y::role_index(word);
  if (index == el::a11y::ROLE_OUTSIDE) return unknown_word(m);
  const Target t = TARGETS[index];
  switch (t.rule) {
    case Rule::Role: return role(t.role);
    case Rule::Button: return button_rule(m);
    case Rule::Icon: return m.named || m.keyed ? role(Role::Image) : nothing();
    case Rule::Separator: return m.pressable ? role(Role::Splitter) : nothing();
    case Rule::TextBox: return m.keyed ? role(Role::Group) : nothing();
    case Rule::None: return {Resolved::Kind::NoneWord, Role::Unknown};
    case Rule::Group: return group_rule(m);
    case Rule::ScrollBar: return unknown_word(m);
  }
  return nothing();
}

std::optional<axtree::Live> live_default(std::string_view word) {
  if (word == "alert") return axtree::Live::Assertive;
  if (word == "status" || word == "log") return axtree::Live::Polite;
  return std::nullopt;
}

Meta ak_meta(Role r) {
  if (axtree::typed_input(r)) return {"textbox", false, false, false};
  //            word            content  selectable  presentational
  switch (r) {
    case Role::Cell: return {"gridcell", true, false, false};
    case Role::Image: return {"img", false, false, false};
    case Role::Link: return {"link", false, false, true};
    case Role::Row: return {"row", true, true, false};
    case Role::ListItem: return {"listitem", true, true, false};
    case Role::TreeItem: return {"treeitem", true, true, false};
    case Role::ListBoxOption: return {"option", true, true, true};
    case Role::MenuItem: return {"menuitem", false, false, true};
    case Role::MenuListOption: return {"option", false, true, false};
    case Role::CheckBox: return {"checkbox", false, false, true};
    case Role::RadioButton: return {"radio", false, false, true};
    case Role::TextInput:
    case Role::MultilineTextInput:
    case Role::SearchInput:
    case Role::PasswordInput:
    case Role::Terminal: return {"textbox", false, false, false};
    case Role::Button: return {"button", false, false, true};
    case Role::DefaultButton: return {"button", true, false, true};
    case Role::RowHeader:
    case Role::ColumnHeader:
    case Role::Alert:
    case Role::Status:
    case Role::Tooltip: return {"group", true, false, false};
    case Role::Switch: return {"switch", true, false, true};
    case Role::AlertDialog: return {"alertdialog", false, false, false};
    case Role::ComboBox:
    case Role::EditableComboBox: return {"combobox", false, false, false};
    case Role::Dialog: return {"dialog", false, false, false};
    case Role::GridCell: return {"gridcell", true, true, false};
    case Role::Heading: return {"heading", true, false, false};
    case Role::MenuItemCheckBox: return {"menuitemcheckbox", true, false, true};
    case Role::MenuItemRadio: return {"menuitemradio", true, false, true};
    case Role::Region: return {"region", false, false, false};
    case Role::Slider: return {"slider", false, false, false};
    case Role::SpinButton: return {"spinbutton", false, false, false};
    case Role::Tab: return {"tab", true, true, true};
    default: return {};
  }
}

}  // namespace veda::a11y::roles
