#pragma once
// The system's named sounds.
#include <functional>
#include <memory>
#include <optional>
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

// The freedesktop sound-theme event a system sound name plays as; none for a name the
// desktop has no equal for.
std::optional<std::string_view> event_id(std::string_view name);

// The desktop's sound theme through libcanberra. Without a sound device every sound stays
// silent and `log` hears it once. None when libcanberra cannot start at all.
std::unique_ptr<Sounds> open_theme_sounds(std::function<void(std::string_view)> log);

// The system's sounds: the desktop's theme, or a set that finds nothing when it cannot start.
Sounds& system_sounds();

}  // namespace platform::sounds
