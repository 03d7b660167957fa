#include <platform/sounds.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include <canberra.h>
#include <fmt/format.h>

namespace platform::sounds {
namespace {

// The one place macOS sound names meet the freedesktop theme's events.
constexpr std::pair<std::string_view, std::string_view> EVENTS[] = {
    {"Basso", "dialog-error"},          {"Blow", "window-attention"},  {"Bottle", "message-new-instant"},
    {"Frog", "dialog-warning"},         {"Funk", "dialog-warning"},    {"Glass", "complete"},
    {"Hero", "service-login"},          {"Morse", "dialog-information"}, {"Ping", "message-new-instant"},
    {"Pop", "bell"},                    {"Purr", "dialog-information"}, {"Sosumi", "bell"},
    {"Submarine", "window-question"},   {"Tink", "message"},
};

class Silent final : public Sounds {
 public:
  Sound* find(std::string_view) override { return nullptr; }
};

class ThemeSounds;

class ThemeSound final : public Sound {
 public:
  ThemeSound(ThemeSounds& set, std::string name, std::string event, std::uint32_t id)
      : set_(set), name_(std::move(name)), event_(std::move(event)), id_(id) {}
  bool playing() override { return playing_.load(); }
  void stop() override;
  void set_volume(float volume) override { volume_ = volume; }
  void play() override;

 private:
  static void finished(ca_context*, std::uint32_t, int, void* self) {
    static_cast<ThemeSound*>(self)->playing_.store(false);
  }

  ThemeSounds& set_;
  std::string name_;
  std::string event_;
  std::uint32_t id_;
  float volume_ = 1.0f;
  std::atomic<bool> playing_ = false;
};

class ThemeSounds final : public Sounds {
 public:
  ThemeSounds(ca_context* context, std::function<void(std::string_view)> log)
      : context_(context), log_(std::move(log)) {}
  ~ThemeSounds() override { ca_context_destroy(context_); }

  Sound* find(std::string_view name) override {
    auto event = event_id(name);
    if (!event) return nullptr;
    auto it = sounds_.find(name);
    if (it == sounds_.end()) {
      const auto id = static_cast<std::uint32_t>(sounds_.size() + 1);
      it = sounds_.emplace(std::string(name), std::make_unique<ThemeSound>(*this, std::string(name), std::string(*event), id)).first;
    }
    return it->second.get();
  }

  ca_context* context() const { return context_; }

  // Every name maps to an event the installed theme has, so a sound that cannot play means
  // no device: say so once, and try no more (each try costs the audio library's own noise).
  void failed(std::string_view name, int code) {
    if (muted_.exchange(true)) return;
    if (log_) log_(fmt::format("sounds: \"{}\" cannot play ({}); sounds stay silent", name, ca_strerror(code)));
  }
  bool muted() const { return muted_.load(); }

 private:
  ca_context* context_;
  std::function<void(std::string_view)> log_;
  std::atomic<bool> muted_ = false;
  std::map<std::string, std::unique_ptr<ThemeSound>, std::less<>> sounds_;
};

void ThemeSound::stop() {
  ca_context_cancel(set_.context(), id_);
  playing_.store(false);
}

void ThemeSound::play() {
  if (set_.muted()) return;
  ca_proplist* props = nullptr;
  if (ca_proplist_create(&props) != CA_SUCCESS) return;
  ca_proplist_sets(props, CA_PROP_EVENT_ID, event_.c_str());
  // The theme's volume is in decibels; 0 would be minus infinity.
  const double db = 20.0 * std::log10(std::max(static_cast<double>(volume_), 1e-4));
  char volume[32];
  std::snprintf(volume, sizeof volume, "%.2f", db);
  ca_proplist_sets(props, CA_PROP_CANBERRA_VOLUME, volume);
  playing_.store(true);
  const int rc = ca_context_play_full(set_.context(), id_, props, &ThemeSound::finished, this);
  ca_proplist_destroy(props);
  if (rc != CA_SUCCESS) {
    playing_.store(false);
    set_.failed(name_, rc);
  }
}

}  // namespace

std::optional<std::string_view> event_id(std::string_view name) {
  for (const auto& [from, to] : EVENTS) {
    if (from == name) return to;
  }
  return std::nullopt;
}

std::unique_ptr<Sounds> open_theme_sounds(std::function<void(std::string_view)> log) {
  ca_context* context = nullptr;
  if (ca_context_create(&context) != CA_SUCCESS) return nullptr;
  ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Velloran", nullptr);
  return std::make_unique<ThemeSounds>(context, std::move(log));
}

Sounds& system_sounds() {
  static std::unique_ptr<Sounds> sounds = [] {
    auto theme = open_theme_sounds([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fputc('\n', stderr);
    });
    return theme ? std::move(theme) : std::unique_ptr<Sounds>(std::make_unique<Silent>());
  }();
  return *sounds;
}

}  // namespace platform::sounds
