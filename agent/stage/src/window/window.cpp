#include <velloran_stage/window.hpp>

#include <velloran_stage/window/mail.hpp>
#include <velloran_stage/window/notes.hpp>
#include <velloran_stage/window/safari.hpp>
#include <velloran_stage/window/terminal.hpp>

#include "../build.hpp"

#include <veda/el/visuals.hpp>

#include <string>

namespace velloran_stage {

using demo::Mode;
using demo::Pose;

std::string_view name(Mode mode) {
  switch (mode) {
    case Mode::Tiled: return "Tiled";
    case Mode::Floated: return "Floated";
    default: return "Fullscreen";
  }
}

std::string_view name(Pose pose) {
  switch (pose) {
    case Pose::Tiled: return "Tiled";
    case Pose::Lifted: return "Lifted";
    default: return "Behind";
  }
}

namespace window {
namespace {

using namespace build;
using veda::el::visuals::Shadow;

Color window_color(std::string_view app) {
  if (app == "com.apple.Safari") return oklch(0.145f, 0.004f, 60);
  if (app == "com.apple.Terminal") return oklcha(0.17f, 0.006f, 270, 0.93f);
  if (app == "com.apple.Notes") return oklch(0.205f, 0.002f, 80);
  return oklch(0.205f, 0.003f, 265);
}

El content(std::string_view app, bool active, Pose pose) {
  if (app == "com.apple.Safari") return safari::safari(active, pose == Pose::Lifted);
  if (app == "com.apple.Terminal") return terminal::terminal(active);
  if (app == "com.apple.Notes") return notes::notes(active);
  return mail::mail(active);
}

}  // namespace

El window(const MockWindow& m, float hairline) {
  const bool fullscreen = m.mode != Mode::Tiled && m.mode != Mode::Floated;
  const bool behind = m.pose == Pose::Behind;
  const bool lifted = m.pose == Pose::Lifted;

  float x = m.frame[0] * 444 + 8;
  float y = m.frame[1] * 256 + 22;
  float width = m.frame[2] * 444 - 8;
  float height = m.frame[3] * 256 - 8;
  if (behind) {
    // A narrow card whose top shows above the front window.
    x += 12;
    width -= 24;
    height = 13;
  } else if (m.pose == Pose::Tiled && fullscreen) {
    y += 5;
    height -= 5;
  }

  const std::string key = m.reduce_motion ? "w-" + std::string(m.app) + "-" + std::string(name(m.mode)) + "-" +
                                                std::string(name(m.pose))
                                          : "w-" + std::string(m.app);
  const Color color = window_color(m.app);

  El e = size(at(keyed(key), x, y), width, height).clip_rounded(8);
  e.visual.background = color;
  e = std::move(e).border_gradient(white(behind ? 0.3f : 0.17f), white(0.1f), hairline);
  const Color accent = oklch(0.82f, 0.08f, 250);
  const Color outline = lifted ? white(0.2f) : with_alpha(accent, m.focused && !behind ? 0.32f : 0);
  e = std::move(e).outline(outline, 1, 0);
  // Every pose has all seven layers, so a change of pose animates alphas only.
  const float l = lifted ? 1 : 0;
  for (const Shadow& s : {Shadow{0, 0, 0, hairline, black(0.7f)}, Shadow{0, 1, 2, 0, black(0.4f)},
                          Shadow{0, 4, 12, 0, black(0.34f * (1 - l))}, Shadow{0, 10, 30, 0, black(0.22f * (1 - l))},
                          Shadow{0, 4, 10, 0, black(0.38f * l)}, Shadow{0, 14, 28, 0, black(0.46f * l)},
                          Shadow{0, 28, 56, 0, black(0.36f * l)}})
    e = std::move(e).box_shadow(s);
  e = fading(std::move(e)).a11y_hidden();
  if (!m.reduce_motion) e = std::move(e).motion(0.36f, 0.14f);

  // The content of a window that goes behind disappears quickly; only its frame shows.
  El chrome = h_full(w_full(content(m.app, m.focused && !behind, m.pose).key("chrome")));
  chrome.visual.opacity = behind ? 0 : 1;
  chrome = std::move(chrome).opacity_motion(behind ? spring(0.1f, 0) : spring(0.36f, 0.14f));
  e.push_child(std::move(chrome));

  // Content running past the bottom edge fades into the window.
  El fade = h(keyed("fade"), 18);
  fade.style.set_absolute_inset({Dim::length(0), Dim::length(0), Dim::automatic(), Dim::length(0)});
  fade.visual.background = with_alpha(color, 0);
  e.push_child(std::move(fade).gradient(with_alpha(color, 0), color));

  El veil = cover(keyed("veil"));
  if (behind)
    veil.visual.background = white(0.09f);
  else if (!m.focused)
    veil.visual.background = black(m.mode == Mode::Floated ? 0.34f : 0.2f);
  e.push_child(std::move(veil));
  return e;
}

}  // namespace window
}  // namespace velloran_stage
