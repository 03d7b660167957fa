#pragma once
// The accessibility tree's records: node identifiers, roles, actions, the node record with
// its properties, flags, children and text-run fields, the tree update a provider sends
// (records, an optional tree description, the focus) and the action request an assistive
// tool makes. Providers build records; the tree and the adapters read them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace axtree {

// A node's identifier, chosen by the provider; 0 is never a node.
using NodeId = std::uint64_t;

enum class Role : std::uint8_t {
  Unknown,
  Window,
  Group,
  Button,
  DefaultButton,
  Label,
  Image,
  Splitter,
  ScrollView,
  TextInput,
  MultilineTextInput,
  SearchInput,
  PasswordInput,
  EditableComboBox,
  TextRun,
  Slider,
  ListBoxOption,
  MenuListOption,
  List,
  ListBox,
  Dialog,
  AlertDialog,
  ListItem,
  Heading,
  Tab,
  TabList,
  TabPanel,
  Region,
  Alert,
  Status,
  Switch,
  Link,
  MenuItem,
  MenuItemCheckBox,
  MenuItemRadio,
  Menu,
  MenuBar,
  RadioButton,
  RadioGroup,
  CheckBox,
  Tree,
  TreeItem,
  TreeGrid,
  Main,
  Row,
  RowGroup,
  RowHeader,
  ColumnHeader,
  Cell,
  GridCell,
  Grid,
  Table,
  Toolbar,
  ProgressIndicator,
  Meter,
  Note,
  ComboBox,
  SpinButton,
  Code,
  Navigation,
  Tooltip,
  Canvas,
  Document,
  Figure,
  Search,
  Complementary,
  Blockquote,
  Article,
  Terminal,
  Banner,
  Form,
  ContentInfo,
  Log,
  Paragraph,
  Timer,
  DateInput,
  DateTimeInput,
  WeekInput,
  MonthInput,
  TimeInput,
  EmailInput,
  NumberInput,
  PhoneNumberInput,
  UrlInput,
};
inline constexpr std::size_t ROLE_COUNT = static_cast<std::size_t>(Role::UrlInput) + 1;

// The text inputs for one kind of value: dates and times, e-mail, numbers, telephone, URLs.
constexpr bool typed_input(Role r) { return r >= Role::DateInput && r <= Role::UrlInput; }

enum class Action : std::uint8_t {
  Click,
  Focus,
  Expand,
  Collapse,
  Increment,
  Decrement,
  ReplaceSelectedText,
  SetTextSelection,
  SetValue,
  ScrollUp,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
  SetScrollOffset,
  ScrollIntoView,
  ShowContextMenu,
};
inline constexpr std::size_t ACTION_COUNT = static_cast<std::size_t>(Action::ShowContextMenu) + 1;
// "click", "set_value" and so on, for logs.
const char* action_name(Action action);

enum class Flag : std::uint8_t { Modal, Disabled, ReadOnly, Busy, ClipsChildren };

enum class Toggled : std::uint8_t { False, True, Mixed };
enum class Live : std::uint8_t { Off, Polite, Assertive };
enum class SortDirection : std::uint8_t { Ascending, Descending };
enum class TextDirection : std::uint8_t { LeftToRight, RightToLeft };

struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A 2-D affine map [a, b, c, d, e, f]: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  Point apply(Point p) const { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }
  // This map after `inner`: apply(inner.apply(p)).
  Affine after(const Affine& inner) const;
  bool operator==(const Affine&) const = default;
};

// A place in text: a node (a text-run child or the text node itself) and a character index
// in it (a byte offset when the node is not a run).
struct TextPosition {
  NodeId node = 0;
  std::size_t character_index = 0;
  bool operator==(const TextPosition&) const = default;
};

struct TextSelection {
  TextPosition anchor;
  TextPosition focus;
  bool operator==(const TextSelection&) const = default;
};

// One node record. Unset properties are absent; flags and actions are bit sets.
struct Node {
  Role role = Role::Unknown;
  std::uint32_t actions = 0;
  std::uint8_t flags = 0;
  std::vector<NodeId> children;

  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<std::string> author_id;
  std::optional<std::string> class_name;  // the platform's class name of the element
  std::optional<std::string> keyboard_shortcut;
  std::optional<std::string> placeholder;
  std::optional<std::string> url;
  std::optional<double> numeric_value;
  std::optional<double> min_numeric_value;
  std::optional<double> max_numeric_value;
  std::optional<double> numeric_value_step;
  std::optional<std::size_t> level;
  std::optional<std::size_t> position_in_set;
  std::optional<std::size_t> size_of_set;
  std::optional<bool> expanded;
  std::optional<bool> selected;
  std::optional<Toggled> toggled;
  bool invalid = false;
  std::optional<Live> live;
  std::optional<SortDirection> sort_direction;
  std::optional<NodeId> active_descendant;
  std::optional<Affine> transform;
  std::optional<Rect> bounds;
  std::optional<double> scroll_x;
  std::optional<double> scroll_x_min;
  std::optional<double> scroll_x_max;
  std::optional<double> scroll_y;
  std::optional<double> scroll_y_min;
  std::optional<double> scroll_y_max;

  // Text runs: the value is the run's text; per character its UTF-8 length, its position
  // from the run's left edge and its width; word starts as character indices.
  std::optional<TextDirection> text_direction;
  std::optional<NodeId> previous_on_line;
  std::optional<NodeId> next_on_line;
  std::vector<std::uint8_t> character_lengths;
  std::vector<float> character_positions;
  std::vector<float> character_widths;
  std::vector<std::uint8_t> word_starts;
  std::optional<TextSelection> text_selection;

  bool has(Action a) const { return (actions >> static_cast<unsigned>(a)) & 1u; }
  void add(Action a) { actions |= 1u << static_cast<unsigned>(a); }
  bool is(Flag f) const { return (flags >> static_cast<unsigned>(f)) & 1u; }
  void set(Flag f) { flags = static_cast<std::uint8_t>(flags | 1u << static_cast<unsigned>(f)); }
  bool operator==(const Node&) const = default;
};

// What names the provider: the root, the toolkit's name and version.
struct TreeDescription {
  NodeId root = 0;
  std::string toolkit_name;
  std::string toolkit_version;
  bool operator==(const TreeDescription&) const = default;
};

// Records to replace or add, in order; a first update carries the description.
struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes;
  std::optional<TreeDescription> tree;
  NodeId focus = 0;
};

// How far a scroll request goes: one item (a line) or a page.
enum class ScrollUnit : std::uint8_t { Item, Page };

// The data some requests carry: a text (replace selected text, set value), a number (set
// value), a scroll unit (scroll by), a point (set scroll offset), a selection (set text
// selection).
using ActionData = std::variant<std::string, double, ScrollUnit, Point, TextSelection>;

struct ActionRequest {
  Action action = Action::Click;
  NodeId target = 0;
  std::optional<ActionData> data;
  bool operator==(const ActionRequest&) const = default;
};

}  // namespace axtree
