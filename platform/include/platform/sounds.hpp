#pragma once
// The system's named sounds.
#include <string_view>

namespace platform::sounds {

class Sound {
 public:
  virtual ~Sound() = default;
  virtual bool playing() = 0;
  virtual void stop() = 0;
  virtual void set_volume(float volume) = 0;
  virtual void play() = 0;
};

class Sounds {
 public:
  virtual ~Sounds() = default;
  // None when the system has no sound of that name. The sound stays owned by the set.
  virtual Sound* find(std::string_view name) = 0;
};

// The system's sounds; Linux has none, so every look-up finds nothing.
Sounds& system_sounds();

}  // namespace platform::sounds
