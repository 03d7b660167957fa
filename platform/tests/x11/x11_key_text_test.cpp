// The text of each key press of the SDL2/X11 loop: SDL queues a press's text right behind its
// key event, so a press takes only the text event that follows it. Synthetic SDL event
// sequences (Shift around capitals, repeats) go through the loop on a real X server.
#include <gpu_test/xvfb.hpp>

#include <platform/ui/x11.hpp>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

class X11KeyText : public gpu_test::XvfbWindow {
 protected:
  const char* screen() const override { return "320x240x24"; }
};

struct Step {
  enum Kind { ShiftDown, ShiftUp, Press, Release, Repeat } kind;
  char ch = 0;  // the character the key types (Press, Repeat); its key (Release)
};

// SDL's events for the steps, as its X11 driver queues them with text input on.
std::vector<SDL_Event> sdl_events(const std::vector<Step>& steps, Uint32 window) {
  std::vector<SDL_Event> out;
  Uint16 mod = KMOD_NONE;
  for (const Step& s : steps) {
    SDL_Event e{};
    e.key.windowID = window;
    if (s.kind == Step::ShiftDown || s.kind == Step::ShiftUp) {
      const bool down = s.kind == Step::ShiftDown;
      mod = down ? KMOD_LSHIFT : KMOD_NONE;
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym = {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, mod, 0};
      out.push_back(e);
      continue;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(s.ch)));
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (lower - 'a'));
    const bool down = s.kind != Step::Release;
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = s.kind == Step::Repeat ? 1 : 0;
    e.key.keysym = {scancode, static_cast<SDL_Keycode>(lower), mod, 0};
    out.push_back(e);
    if (!down) continue;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = window;
    text.text.text[0] = s.ch;
    out.push_back(text);
  }
  return out;
}

// Records what each press typed and any text that came without a key.
struct Typing final : platform::ui::Handler {
  std::vector<Step> steps;
  std::shared_ptr<platform::ui::Window> window;
  std::string typed;      // each press's key and text, in order
  std::string unclaimed;  // text that no press of its key took
  std::string error;
  std::size_t keys = 0;
  int turns = 0;
  void resumed(platform::ui::Loop& loop) override {
    platform::ui::WindowAttributes a;
    a.title = "keys";
    a.inner_size = {200, 120};
    auto made = loop.create_window(a);
    if (!made) {
      error = made.error();
      loop.exit();
      return;
    }
    window = *made;
    SDL_StartTextInput();
    for (SDL_Event& e : sdl_events(steps, static_cast<Uint32>(window->id().value))) SDL_PushEvent(&e);
  }
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
    if (e.kind == platform::ui::WindowEvent::Kind::Key && e.key) {
      ++keys;
      // Each press's own text, the key it came with before it: "w:W".
      if (e.key->pressed && e.key->code != platform::ui::Code::ShiftLeft) {
        if (!typed.empty()) typed += ' ';
        typed += std::string(e.key->without_modifiers.text.view()) + ":" +
                 (e.key->text ? std::string(e.key->text->view()) : std::string());
      }
      if (e.key->code == platform::ui::Code::ShiftLeft && e.key->text) unclaimed += e.key->text->view();
    }
    if (e.kind == platform::ui::WindowEvent::Kind::Ime && e.ime &&
        e.ime->kind == platform::ui::ImeEvent::Kind::Commit)
      unclaimed += e.ime->text.view();
  }
  void user_event(platform::ui::Loop&, std::any) override {}
  // Once every key came (a turn takes what is queued; bounded, should one go missing).
  void about_to_wait(platform::ui::Loop& loop) override {
    if (keys >= steps.size() || ++turns > 100) loop.exit();
    else loop.set_control_flow(platform::ui::ControlFlow::poll());
  }
  void exiting(platform::ui::Loop&) override { SDL_StopTextInput(); }
};

TEST_F(X11KeyText, EachPressTakesOnlyTheTextBehindIt) {
  using K = Step::Kind;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* typed;
  };
  const Case cases[] = {
      {"Shift let go before the capital's key",
       {{K::ShiftDown}, {K::Press, 'W'}, {K::ShiftUp}, {K::Release, 'w'}, {K::Press, 'o'}, {K::Release, 'o'}},
       "w:W o:o"},
      {"Shift let go after it",
       {{K::ShiftDown}, {K::Press, 'H'}, {K::Release, 'h'}, {K::ShiftUp}, {K::Press, 'e'}, {K::Release, 'e'}},
       "h:H e:e"},
      {"Shift held over a run of capitals",
       {{K::ShiftDown}, {K::Press, 'W'}, {K::Release, 'w'}, {K::Press, 'X'}, {K::Release, 'x'}, {K::ShiftUp},
        {K::Press, 'y'}, {K::Release, 'y'}},
       "w:W x:X y:y"},
      {"a capital's key repeating",
       {{K::ShiftDown}, {K::Press, 'A'}, {K::Repeat, 'A'}, {K::Repeat, 'A'}, {K::ShiftUp}, {K::Release, 'a'},
        {K::Press, 'g'}, {K::Release, 'g'}},
       "a:A a:A a:A g:g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = platform::ui::x11::open();
    ASSERT_TRUE(opened) << opened.error();
    Typing typing;
    typing.steps = c.steps;
    auto ran = (*opened)->run(typing);
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(typing.error, "");
    EXPECT_EQ(typing.typed, c.typed);
    EXPECT_EQ(typing.unclaimed, "");
  }
}

}  // namespace
