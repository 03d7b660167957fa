#pragma once
// The 2,000-node board the paint benchmarks draw: 100 filled, bordered cards of 19 labels.
#include <veda/el/el.hpp>
#include <veda/el/text_spec.hpp>

#include <string>

namespace bench_board {

constexpr int CARDS = 100, LEAVES = 19;

inline veda::el::El card_board() {
  veda::el::El root;
  root.style.flow = 1;
  root.visual.background = {0.9f, 0.9f, 0.92f, 1};
  for (int c = 0; c < CARDS; ++c) {
    veda::el::El card = veda::el::El().key(std::to_string(c)).radius(6).border({0.7f, 0.7f, 0.75f, 1}, 1);
    card.visual.background = {1, 1, 1, 1};
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      veda::el::El t = veda::el::text(std::to_string(c * LEAVES + l));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    root.push_child(std::move(card));
  }
  return root;
}

}  // namespace bench_board
