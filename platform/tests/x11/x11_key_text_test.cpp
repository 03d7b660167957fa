// The text of each key press of the SDL2/X11 loop: SDL queues a press's text right behind its
// key event, so a press takes only the text event that follows it. Synthetic SDL event
// sequences (Shift around capitals, repeats) go through the loop on a real X server.
#include <gpu_test/xvfb.hpp>

#include <platform/ui/x11.hpp>

#include <gtest/gtest.h>

#include <SDL.h>

#include <cctype>
#include <optional>
#include <utility>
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

// A small window with text input on; none (the loop ended, `error` says why) when it cannot open.
std::shared_ptr<platform::ui::Window> text_window(platform::ui::Loop& loop, const char* title, std::string& error) {
  platform::ui::WindowAttributes a;
  a.title = title;
  a.inner_size = {200, 120};
  auto made = loop.create_window(a);
  if (!made) {
    error = made.error();
    loop.exit();
    return nullptr;
  }
  SDL_StartTextInput();
  return *made;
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
    window = text_window(loop, "keys", error);
    if (!window) return;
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

// An input method's composition as SDL reports it: editing events with the caret's character
// offset, a long composition on the heap (TEXTEDITING_EXT), then the text it settled on.
struct Composing final : platform::ui::Handler {
  struct Edit {
    Uint32 type;
    std::string text;
    int start = 0;
    int length = 0;
  };
  std::vector<Edit> edits;
  std::size_t expected = 0;  // Ime events the edits should give
  std::shared_ptr<platform::ui::Window> window;
  std::vector<platform::ui::ImeEvent> seen;
  std::string error;
  int turns = 0;
  void resumed(platform::ui::Loop& loop) override {
    window = text_window(loop, "compose", error);
    if (!window) return;
    const auto id = static_cast<Uint32>(window->id().value);
    for (const Edit& edit : edits) {
      SDL_Event e{};
      e.type = edit.type;
      if (edit.type == SDL_TEXTINPUT) {
        e.text.windowID = id;
        SDL_strlcpy(e.text.text, edit.text.c_str(), sizeof e.text.text);
      } else if (edit.type == SDL_TEXTEDITING_EXT) {
        e.editExt = {SDL_TEXTEDITING_EXT, 0, id, SDL_strdup(edit.text.c_str()), edit.start, edit.length};
      } else {
        e.edit.windowID = id;
        SDL_strlcpy(e.edit.text, edit.text.c_str(), sizeof e.edit.text);
        e.edit.start = edit.start;
        e.edit.length = edit.length;
      }
      SDL_PushEvent(&e);
    }
  }
  void new_events(platform::ui::Loop&, const platform::ui::StartCause&) override {}
  void window_event(platform::ui::Loop&, platform::ui::WindowId, const platform::ui::WindowEvent& e) override {
    if (e.kind == platform::ui::WindowEvent::Kind::Ime && e.ime) seen.push_back(*e.ime);
  }
  void user_event(platform::ui::Loop&, std::any) override {}
  void about_to_wait(platform::ui::Loop& loop) override {
    // A few turns past the expected events, so an extra one would be seen too.
    if ((seen.size() >= expected && ++turns > 3) || ++turns > 100) loop.exit();
    else loop.set_control_flow(platform::ui::ControlFlow::poll());
  }
  void exiting(platform::ui::Loop&) override { SDL_StopTextInput(); }
};

TEST_F(X11KeyText, CompositionShowsAsMarkedTextAndCommitsOnce) {
  using platform::ui::ImeEvent;
  using Cursor = std::optional<std::pair<std::size_t, std::size_t>>;
  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += "\xe6\x97\xa5";  // 20 × U+65E5, 60 bytes
  const std::vector<Composing::Edit> edits = {
      {SDL_TEXTEDITING, "\xe3\x81\xab", 1, 0},                    // に, caret after it
      {SDL_TEXTEDITING, "\xe3\x81\xab\xe3\x81\xbb", 1, 0},     // にほ, caret moved back
      {SDL_TEXTEDITING, "\xe6\x97\xa5\xe6\x9c\xac", 0, 2},     // 日本, the whole clause
      {SDL_TEXTEDITING_EXT, long_text, 19, 1},                       // longer than the event holds
      {SDL_TEXTINPUT, "\xe6\x97\xa5\xe6\x9c\xac"},             // settled on 日本
      {SDL_TEXTEDITING, "", 0, 0},                                   // the closing empty edit
  };
  struct Want {
    ImeEvent::Kind kind;
    std::string text;
    Cursor cursor;
  };
  const Want want[] = {
      {ImeEvent::Kind::Preedit, "\xe3\x81\xab", std::pair{3u, 3u}},
      {ImeEvent::Kind::Preedit, "\xe3\x81\xab\xe3\x81\xbb", std::pair{3u, 3u}},
      {ImeEvent::Kind::Preedit, "\xe6\x97\xa5\xe6\x9c\xac", std::pair{0u, 6u}},
      {ImeEvent::Kind::Preedit, long_text, std::pair{57u, 60u}},
      {ImeEvent::Kind::Commit, "\xe6\x97\xa5\xe6\x9c\xac", std::nullopt},
  };
  auto opened = platform::ui::x11::open();
  ASSERT_TRUE(opened) << opened.error();
  Composing composing;
  composing.edits = edits;
  composing.expected = std::size(want);
  auto ran = (*opened)->run(composing);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(composing.error, "");
  ASSERT_EQ(composing.seen.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(composing.seen[i].kind, want[i].kind);
    EXPECT_EQ(composing.seen[i].text.view(), want[i].text);
    EXPECT_EQ(composing.seen[i].cursor, want[i].cursor);
  }
}

}  // namespace
