#pragma once
// Small helpers for the playground cases: a recording scene session and element queries.
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/playground/live.hpp>

#include <string>
#include <vector>

namespace playground_test {

namespace live = veda::playground::live;

// Records what the live state asks of the app-typed side.
struct Ops final : live::SceneOps {
  std::vector<std::string> calls;
  int real_state = 0;
  veda::states::StateRef real() override { return veda::states::StateRef::of(real_state); }
  void keep() override { calls.push_back("keep"); }
  void clear_scene() override { calls.push_back("clear"); }
  void build_scene(std::size_t story, std::size_t variant, double, double) override {
    calls.push_back("build " + std::to_string(story) + " " + std::to_string(variant));
  }
  void trigger_scene(std::size_t story, char32_t key, double) override {
    calls.push_back("trigger " + std::to_string(story) + " " + std::string(1, static_cast<char>(key)));
  }
};

inline live::Init scenes_init(std::vector<std::string> names) {
  live::Init init;
  init.scenes = std::move(names);
  return init;
}

inline const veda::el::El* find(const veda::el::El& e, std::string_view key) {
  if (e.key_text && *e.key_text == key) return &e;
  for (const auto& c : e.children)
    if (const auto* hit = find(c, key)) return hit;
  return nullptr;
}

inline void texts_of(const veda::el::El& e, std::vector<std::string>& out) {
  if (e.text) out.push_back(e.text->text);
  for (const auto& c : e.children) texts_of(c, out);
}
inline std::vector<std::string> texts(const veda::el::El& e) {
  std::vector<std::string> out;
  texts_of(e, out);
  return out;
}

inline std::string label_of(const veda::el::El& e) {
  return e.cold.present() && e.cold->label ? std::string(e.cold->label->view()) : std::string();
}

inline std::size_t count_prefix(const veda::el::El& e, std::string_view prefix) {
  std::size_t n = e.key_text && e.key_text->starts_with(prefix) ? 1 : 0;
  for (const auto& c : e.children) n += count_prefix(c, prefix);
  return n;
}

}  // namespace playground_test
