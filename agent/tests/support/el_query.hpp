#pragma once
// Reading built settings elements back in tests, and pressing them on a `Ui`: the kit's
// queries and the app's own.
#include <velloran_agent/ui.hpp>

#include <kit_test/el_query.hpp>

#include <veda/el/a11y.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/states.hpp>
#include <veda_layout/style.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent_test {

using veda::el::El;
using kit_test::at;
using kit_test::disabled;
using kit_test::find;
using kit_test::focusable;
using kit_test::has_press;
using kit_test::height;
using kit_test::label;
using kit_test::role;
using kit_test::style;
using kit_test::width;

// Follows a path of keys, each found below the previous one.
inline const El& at(const El& e, std::initializer_list<std::string_view> path) {
  const El* cur = &e;
  for (std::string_view key : path) {
    cur = find(*cur, key);
    if (!cur) {
      ADD_FAILURE() << "no element " << key;
      static const El none;
      return none;
    }
  }
  return *cur;
}
// Following a path of keys, each below the one before.
inline const El* find_path(const El& e, std::initializer_list<std::string_view> keys) {
  const El* cur = &e;
  for (std::string_view k : keys) {
    cur = find(*cur, k);
    if (!cur) return nullptr;
  }
  return cur;
}
inline std::vector<std::string> child_keys(const El& e) {
  std::vector<std::string> out;
  for (const El& c : e.children) out.push_back(c.key_text.value_or(""));
  return out;
}
inline std::string text_of(const El& e) { return e.text ? std::string(e.text->text) : std::string(); }
inline bool has_drag(const El& e) { return e.handlers.present() && static_cast<bool>(e.handlers->on_drag); }
// Every text below the element, depth first.
inline void texts(const El& e, std::vector<std::string>& out) {
  if (e.text) out.push_back(e.text->text);
  for (const El& c : e.children) texts(c, out);
}
inline std::vector<std::string> texts(const El& e) {
  std::vector<std::string> out;
  texts(e, out);
  return out;
}
// The segment labels of a kit segmented control, and the selected one.
inline std::vector<std::string> segments(const El& picker) {
  std::vector<std::string> out;
  for (std::size_t i = 0;; ++i) {
    const El* seg = find(picker, "segment" + std::to_string(i));
    if (!seg) return out;
    out.push_back(std::string(label(*seg)));
  }
}
inline std::optional<std::size_t> selected_segment(const El& picker) {
  for (std::size_t i = 0;; ++i) {
    const El* seg = find(picker, "segment" + std::to_string(i));
    if (!seg) return std::nullopt;
    if (seg->cold.present() && seg->cold->focus && seg->cold->focus->selected) return i;
  }
}

inline veda::states::States states(velloran_agent::Ui& ui) { return {veda::states::StateRef::of(ui), std::nullopt}; }

// Runs the element's press handler on the state; false when it has none.
inline bool press(const El& e, velloran_agent::Ui& ui) {
  if (!has_press(e)) return false;
  veda::el::Tx tx;
  (*e.handlers->on_press)(states(ui), tx);
  return true;
}
inline bool press(const El& root, std::string_view key, velloran_agent::Ui& ui) {
  const El* e = find(root, key);
  if (!e) ADD_FAILURE() << "no element " << key;
  return e && press(*e, ui);
}

inline void drag(const El& e, velloran_agent::Ui& ui, veda::el::handlers::Drag& d, veda::el::tx::Tx& tx) {
  ASSERT_TRUE(has_drag(e)) << "no drag handler";
  (*e.handlers->on_drag)(states(ui), d, tx);
}
inline void step(const El& e, velloran_agent::Ui& ui, std::int32_t steps) {
  ASSERT_TRUE(e.cold.present() && e.cold->focus && e.cold->focus->step) << "no step handler";
  veda::el::tx::Tx tx;
  (*e.cold->focus->step)(states(ui), steps, tx);
}
// Presses segment i of a kit segmented control.
inline void pick(const El& picker, std::size_t i, velloran_agent::Ui& ui) {
  const El* seg = find(picker, "segment" + std::to_string(i));
  ASSERT_NE(seg, nullptr) << "no segment " << i;
  ASSERT_TRUE(press(*seg, ui)) << "segment " << i << " has no press handler";
}

}  // namespace agent_test
