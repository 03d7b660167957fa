#pragma once

// Events the window cases post to a running loop, as a person would cause them.
#include <SDL.h>

namespace window_cases {

// Asks the loop to close the window, as its close button would.
inline void push_close(Uint32 window_id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = window_id;
  SDL_PushEvent(&e);
}

}  // namespace window_cases
