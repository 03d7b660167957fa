#include <velloran_stage/window/safari.hpp>

#include <velloran_stage/glyphs.hpp>
#include <velloran_stage/window.hpp>

#include "../build.hpp"

#include <array>
#include <utility>

namespace velloran_stage::window::safari {
namespace {

using namespace build;
using zevo_zovi::shape::Shape;

Color amber() { return oklch(0.79f, 0.16f, 62); }
Color dim_icon() { return oklch(0.5f, 0.004f, 265); }
Color icon_color(bool active) { return active ? oklch(0.78f, 0.004f, 265) : dim_icon(); }

// A text block that wraps and centres its lines.
El centred_text(std::string_view key, std::string_view text, const zevo_zovi::tok::TextStyle& style, Color color) {
  return w_full(veda::el::text(text).key(key).font(style).color(color).align(veda::el::TextAlign::Center).wrap());
}

El toolbar(bool active) {
  const Color icon = icon_color(active);
  El bar = fill(gap(pad_x(h(w_full(row_c(keyed("toolbar"))), 22), 8), 6), oklch(0.255f, 0.003f, 285));
  bar.push_child(lights(active));
  bar.push_child(glyphs::sidebar("sidebar", icon).ml(2));
  El history = gap(row_c(keyed("history")), 4);
  history.push_child(glyphs::chevron("back", icon, false));
  // There is no forward history.
  history.push_child(glyphs::chevron("forward", dim_icon(), true));
  bar.push_child(std::move(history));
  bar.push_child(space("lead"));

  El address = fill(gap(pad_x(h(max_w(grow(row_c(keyed("address")), 6), 130), 12.5f), 4), 2.5f), white(0.075f));
  address = std::move(address).radius(4);
  address.push_child(grow(keyed("lead"), 1));
  address.push_child(glyphs::lock("lock", oklch(0.62f, 0.004f, 265)));
  address.push_child(veda::el::text("mosswick.app/dictate")
                         .key("host")
                         .font(font(4.5f, 500, 6))
                         .color(white(active ? 0.88f : 0.55f)));
  address.push_child(grow(keyed("trail"), 1));
  address.push_child(glyphs::refresh("refresh", oklch(0.6f, 0.004f, 265)));
  bar.push_child(std::move(address));

  bar.push_child(space("trail"));
  bar.push_child(glyphs::share("share", icon));
  Shape plus = Shape{}
                   .line({3.5f, 0.8f}, {3.5f, 6.2f}, true, icon, 0.7f)
                   .line({0.8f, 3.5f}, {6.2f, 3.5f}, true, icon, 0.7f);
  bar.push_child(glyphs::glyph("new-tab", std::move(plus), 7, 7));
  bar.push_child(glyphs::tabs("tabs", icon));
  return bar;
}

El tabs(bool active) {
  const auto tab = [active](std::string_view key, El favicon, std::string_view title, bool current) {
    El t = gap(pad_x(h(grow(w(main_centred(row_c(keyed(key))), 0), 1), 10), 5), 3);
    t = std::move(t).radius(3);
    if (current) t.visual.background = oklch(0.28f, 0.003f, 285);
    t.push_child(std::move(favicon));
    const float alpha = current ? (active ? 0.86f : 0.6f) : 0.42f;
    t.push_child(words("title", title, font(4.5f, 500, 6), white(alpha)));
    return t;
  };
  const auto tile = [](Color c) { return fill(size(keyed("favicon"), 4.5f, 4.5f), c).radius(1.2f); };

  El bar = fill(gap(pad_x(h(w_full(row_c(keyed("tab-bar"))), 14), 4), 2), oklch(0.195f, 0.003f, 285));
  bar = std::move(bar).border_sides(0, 0, 1, 0, black(0.55f));
  bar.push_child(tab("tab0", glyphs::mosswick_mark("favicon", white(0.85f), amber(), 5), "Mosswick \u2014 Voice to Text",
                     true));
  bar.push_child(tab("tab1", tile(oklch(0.32f, 0.03f, 265)), "Velloran \u2014 For your windows", false));
  bar.push_child(tab("tab2", tile(oklch(0.62f, 0.15f, 45)), "Drywall Anchors, 15 lb (4-Pack)", false));
  return bar;
}

El dictation() {
  El card = fill(gap(pad(max_w(w_full(col_c(keyed("dictation"))), 178), 6, 6, 6, 6), 6), white(0.035f));
  card = std::move(card).mt(10).radius(6).border(white(0.09f), 0.5f);

  El field = fill(gap(pad_x(h(w_full(row_c(keyed("field"))), 13), 5), 3), oklch(0.2f, 0.004f, 60));
  field = std::move(field).radius(6.5f).border(white(0.1f), 0.5f);
  El avatar = fill(size(keyed("avatar"), 6, 6), oklch(0.6f, 0.1f, 230));
  field.push_child(std::move(avatar).radius(3).gradient(oklch(0.68f, 0.1f, 220), oklch(0.5f, 0.12f, 250)));
  field.push_child(words("said", "Can we move standup to 2:15?", font(5.5f, 450, 7), white(0.86f)));
  field.push_child(fill(size(keyed("caret"), 0.7f, 6), amber()));
  card.push_child(std::move(field));

  El capsule = fill(gap(pad_x(h(row_c(keyed("capsule")), 11), 5), 3), oklch(0.1f, 0.004f, 60));
  capsule = std::move(capsule).radius(5.5f).border(white(0.14f), 0.5f);
  El live = fill(size(keyed("live"), 3, 3), amber()).radius(1.5f);
  capsule.push_child(std::move(live).box_shadow({0, 0, 4, 0, with_alpha(amber(), 0.7f), false}));
  static constexpr std::array<float, 15> LEVELS{0.25f, 0.5f, 0.8f, 0.45f, 1.0f, 0.7f, 0.35f, 0.9f,
                                                0.6f,  0.3f, 0.75f, 0.5f, 0.2f, 0.4f, 0.15f};
  Shape wave;
  const Color ink = oklch(0.93f, 0.03f, 70);
  for (std::size_t i = 0; i < LEVELS.size(); ++i) {
    const float x = 0.6f + 1.5f * static_cast<float>(i);
    const float reach = 0.4f + 2.2f * LEVELS[i];
    wave = std::move(wave).line({x, 3 - reach}, {x, 3 + reach}, true, ink, 0.75f);
  }
  capsule.push_child(glyphs::glyph("wave", std::move(wave), 22, 6));
  capsule.push_child(words("hint", "Listening", font(4.5f, 500, 5.5f), white(0.6f)));
  card.push_child(std::move(capsule));
  return card;
}

El features(bool lifted) {
  const auto feature = [](std::string_view key, std::string_view title, std::string_view blurb) {
    El col = gap(grow(w(column(keyed(key)), 0), 1), 1.5f);
    col.push_child(fill(size(keyed("rule"), 8, 0.8f), with_alpha(amber(), 0.8f)).radius(0.4f));
    col.push_child(words("title", title, font(4.9f, 620, 6.5f), white(0.88f)));
    col.push_child(w_full(veda::el::text(blurb).key("blurb").font(font(4.2f, 430, 5.8f)).color(white(0.46f)).wrap()));
    return col;
  };
  El row = gap(max_w(w_full(keyed("features")), 200), 9).mt(12);
  // Fades out while the window floats and back when it returns to its place.
  row.visual.opacity = lifted ? 0 : 1;
  row = std::move(row).opacity_motion(spring(0.36f, 0.14f));
  row.push_child(feature("private", "On your Mac", "Transcribed on device. Nothing leaves it."));
  row.push_child(feature("anywhere", "In any app", "Types wherever your cursor is."));
  row.push_child(feature("quick", "Instant", "Words on screen as you finish speaking."));
  return row;
}

}  // namespace

El page(bool lifted) {
  El page = pad_x(grow(w_full(col_c(keyed("page"))), 1), 12);

  El glow = cover(keyed("glow"));
  page.push_child(std::move(glow).radial_gradient(0.5f, 0.3f, 150, 92,
                                                  {{0, with_alpha(amber(), 0.2f)},
                                                   {0.35f, with_alpha(amber(), 0.11f)},
                                                   {0.7f, with_alpha(amber(), 0.03f)},
                                                   {1, with_alpha(amber(), 0)}}));

  El nav = gap(h(w_full(row_c(keyed("nav"))), 18), 7);
  El wordmark = gap(row_c(keyed("wordmark")), 2.5f);
  wordmark.push_child(glyphs::mosswick_mark("mark", white(0.92f), amber(), 7.5f));
  wordmark.push_child(words("name", "Mosswick", font(6.2f, 680, 8, -0.1f), white(0.95f)));
  nav.push_child(std::move(wordmark));
  nav.push_child(space("space"));
  for (const auto& [key, text] : {std::pair{"features", "Features"}, {"pricing", "Pricing"}, {"download", "Download"}})
    nav.push_child(words(key, text, font(4.6f, 500, 6), white(0.58f)));
  page.push_child(std::move(nav));

  El eyebrow = fill(gap(pad_x(h(row_c(keyed("eyebrow")), 9), 4.5f), 2.5f), white(0.04f));
  eyebrow = std::move(eyebrow).mt(10).radius(4.5f).border(white(0.1f), 0.5f);
  eyebrow.push_child(fill(size(keyed("dot"), 2.5f, 2.5f), amber()).radius(1.25f));
  eyebrow.push_child(
      words("label", "Mosswick 2 is here \u2014 see what\u2019s new", font(4.5f, 500, 5.5f), white(0.7f)));
  page.push_child(std::move(eyebrow));

  page.push_child(
      centred_text("headline", "Speak. It appears.", font(15, 680, 16, -0.5f), white(0.97f)).mt(6));
  El lede = max_w(w_full(keyed("lede-box")), 150).mt(4);
  lede.push_child(centred_text("lede", "Hold a key, say it, let go. Your words land in any app.",
                               font(5.4f, 430, 7.4f), white(0.56f)));
  page.push_child(std::move(lede));

  El actions = gap(row_c(keyed("actions")), 5).mt(8);
  El download = fill(gap(pad_x(h(row_c(keyed("download")), 12), 6.5f), 2.5f), white(0.95f)).radius(6);
  download.push_child(glyphs::apple("apple", black(0.88f), 5));
  download.push_child(words("label", "Download for Mac", font(4.8f, 620, 6), black(0.88f)));
  actions.push_child(std::move(download));
  El github = fill(pad_x(h(row_c(keyed("github")), 12), 6.5f), white(0.05f)).radius(6).border(white(0.16f), 0.5f);
  github.push_child(words("label", "View on GitHub", font(4.8f, 620, 6), white(0.86f)));
  actions.push_child(std::move(github));
  page.push_child(std::move(actions));

  page.push_child(
      centred_text("meta", "macOS 14+ \u00b7 Free & Open Source", font(4.2f, 430, 5.8f), white(0.36f)).mt(4));
  page.push_child(dictation());
  page.push_child(features(lifted));
  return page;
}

El safari(bool active, bool lifted) {
  El root = column(El());
  root.push_child(toolbar(active));
  root.push_child(tabs(active));
  root.push_child(page(lifted));
  return root;
}

}  // namespace velloran_stage::window::safari
