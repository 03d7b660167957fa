#pragma once
// Simulated user-defaults suites, system version and system sounds, held in memory.
#include <platform/defaults_suite.hpp>
#include <platform/sounds.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

class Suites final : public defaults::Suites {
 public:
  // Keys and their boolean values per suite; a suite that has no entry opens empty.
  void set(const std::string& suite, const std::string& key, std::optional<bool> value);
  std::optional<bool> get(const std::string& suite, const std::string& key) const;
  void refuse(const std::string& suite, bool refused);
  // Writes are taken but not kept: a read back still gives the old value.
  void ignore_writes(const std::string& suite, bool ignored);
  void fail_synchronize(bool fails) { sync_fails_ = fails; }
  int synchronized() const { return synchronized_; }

  std::unique_ptr<defaults::Suite> open(std::string_view name) override;

 private:
  friend class SimSuite;
  std::map<std::string, std::map<std::string, bool, std::less<>>, std::less<>> values_;
  std::set<std::string, std::less<>> refused_;
  std::set<std::string, std::less<>> ignored_;
  bool sync_fails_ = false;
  int synchronized_ = 0;
};

class SystemVersion final : public system::SystemVersion {
 public:
  explicit SystemVersion(system::Version v = {15, 2, 0}) : version_(v) {}
  void set(system::Version v) { version_ = v; }
  system::Version version() override { return version_; }

 private:
  system::Version version_;
};

// A recording sound: what was asked of it, in order ("stop", "volume 0.3", "play").
class Sound final : public sounds::Sound {
 public:
  bool playing() override { return playing_; }
  void stop() override;
  void set_volume(float volume) override;
  void play() override;
  void finish() { playing_ = false; }

  std::vector<std::string> calls;
  float volume = 1.0f;

 private:
  bool playing_ = false;
};

// Holds "Tink" and "Glass" unless told otherwise.
class Sounds final : public sounds::Sounds {
 public:
  Sounds();
  sounds::Sound* find(std::string_view name) override;
  Sound* sound(std::string_view name);
  void remove(std::string_view name);

 private:
  std::map<std::string, std::unique_ptr<Sound>, std::less<>> sounds_;
};

}  // namespace platform::sim
