#pragma once
// Any bytes as a run of tree updates through the adapter, to a simulated assistive tool:
// nodes listing themselves, their ancestors or each other's children, text runs whose
// character lengths disagree with their texts, selections anywhere. After every update the
// tool's walk meets each element once, hit tests and text questions return, and a selected
// range lies inside the text.
#include <axtree/macos/adapter.hpp>
#include <platform/sim/assistive_tool.hpp>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace axtree_fuzz {

namespace as = ::platform::accessibility_serving;

struct Bytes {
  std::string_view data;
  std::size_t at = 0;
  std::uint8_t next() { return at < data.size() ? static_cast<std::uint8_t>(data[at++]) : 0; }
  bool done() const { return at >= data.size(); }
};

inline axtree::NodeId id_of(std::uint8_t b) { return 1 + b % 12; }

inline axtree::Node node(Bytes& in, axtree::NodeId self) {
  using axtree::Role;
  static constexpr Role ROLES[] = {Role::Window, Role::Group, Role::Button, Role::TextInput, Role::TextRun};
  static constexpr std::string_view TEXTS[] = {"", "ab", "\xC3\xA9", "h\xF0\x9F\x98\x80", "\xE2\x82\xAC!", "\xC3"};
  axtree::Node n;
  const std::uint8_t b = in.next();
  n.role = ROLES[b % std::size(ROLES)];
  for (int k = in.next() % 5; k > 0; --k) n.children.push_back(id_of(in.next()));
  if (b & 0x08) {
    const double x = in.next(), y = in.next();
    n.bounds = axtree::Rect{x, y, x + in.next() % 64, y + in.next() % 64};
  }
  if (b & 0x10) {
    const double scale = 0.5 + in.next() % 4 * 0.5;
    n.transform = axtree::Affine{{scale, 0, 0, scale, double(in.next() % 32), double(in.next() % 32)}};
  }
  if (n.role == Role::TextRun) {
    n.value = std::string(TEXTS[in.next() % std::size(TEXTS)]);
    for (int k = in.next() % 5; k > 0; --k) n.character_lengths.push_back(in.next() % 6);
  }
  if (n.role == Role::TextInput || (b & 0x20)) {
    n.add(axtree::Action::SetTextSelection);
    const auto at = [&] {
      const std::uint8_t p = in.next();
      const axtree::NodeId on = p & 1 ? self : id_of(p >> 1);
      return axtree::TextPosition{on, std::size_t(in.next() % 10)};
    };
    const auto anchor = at();
    n.text_selection = axtree::TextSelection{anchor, at()};
  }
  if (b & 0x40) n.add(axtree::Action::Click);
  return n;
}

inline axtree::TreeUpdate update(Bytes& in, bool first) {
  axtree::TreeUpdate u;
  if (first) {
    u.tree = axtree::TreeDescription{1, "Fuzz", "1"};
    u.nodes.emplace_back(1, node(in, 1));
  }
  for (int k = in.next() % 6; k > 0; --k) {
    const axtree::NodeId id = id_of(in.next());
    u.nodes.emplace_back(id, node(in, id));
  }
  u.focus = id_of(in.next());
  return u;
}

inline std::expected<bool, std::string> check(std::string_view input) {
  auto broken = [](std::string what) { return std::unexpected(std::move(what)); };
  Bytes in{input};
  auto view = std::make_shared<as::InProcessView>("VedaView", as::Frame{0, 0, 300, 300}, 2);
  auto adapter = axtree::macos::SubclassingAdapter::install(
      view, [] { return std::optional<axtree::TreeUpdate>(); }, [](axtree::ActionRequest) {});
  if (!adapter) return broken("the adapter did not install");
  platform::sim::AssistiveTool tool{view};
  (void)tool.request_tree();
  for (int round = 0; round < 8 && (round == 0 || !in.done()); ++round) {
    const auto u = update(in, round == 0);
    if (!adapter->update_if_active([&] { return u; })) return broken("an update was not taken");
    if (round == 0 && !tool.request_tree()) continue;  // a first update without a root record
    const auto all = tool.walk();
    std::set<as::ElementId> seen;
    for (const auto& e : all)
      if (!seen.insert(e.id).second) return broken("the walk met an element twice");
    if (all.size() > 13) return broken("the walk met more elements than were sent");
    for (int k = 0; k < 3; ++k) (void)view->server()->hit({double(in.next()), double(in.next())});
    (void)tool.focused();
    for (const auto& e : all) {
      as::TextQuestion q;
      q.selector = as::Selector::NumberOfCharacters;
      const auto count = tool.ask(e.id, q);
      if (!count || !count->number) continue;
      q.selector = as::Selector::SelectedTextRange;
      const auto range = tool.ask(e.id, q);
      if (range && range->range &&
          (range->range->location < 0 || range->range->length < 0 ||
           range->range->location + range->range->length > *count->number))
        return broken("a selected range runs past the text");
      q.selector = as::Selector::SelectedText;
      (void)tool.ask(e.id, q);
      q.selector = as::Selector::StringForRange;
      q.range = {std::int64_t(in.next() % 8) - 1, std::int64_t(in.next() % 8) - 1};
      (void)tool.ask(e.id, q);
      q.selector = as::Selector::SetSelectedTextRange;
      (void)tool.ask(e.id, q);
    }
  }
  return true;
}

}  // namespace axtree_fuzz
