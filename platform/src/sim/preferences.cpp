#include <platform/sim/preferences.hpp>

#include <fmt/format.h>

namespace platform::sim {

class SimSuite final : public defaults::Suite {
 public:
  SimSuite(Suites& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  bool present(std::string_view key) override {
    auto suite = owner_.values_.find(name_);
    return suite != owner_.values_.end() && suite->second.contains(key);
  }
  bool boolean(std::string_view key) override {
    auto suite = owner_.values_.find(name_);
    if (suite == owner_.values_.end()) return false;
    auto it = suite->second.find(key);
    return it != suite->second.end() && it->second;
  }
  void set_boolean(std::string_view key, bool value) override {
    if (owner_.ignored_.contains(name_)) return;
    owner_.values_[name_][std::string(key)] = value;
  }
  bool synchronize() override {
    if (owner_.sync_fails_) return false;
    ++owner_.synchronized_;
    return true;
  }

 private:
  Suites& owner_;
  std::string name_;
};

void Suites::set(const std::string& suite, const std::string& key, std::optional<bool> value) {
  if (value) {
    values_[suite][key] = *value;
  } else if (auto it = values_.find(suite); it != values_.end()) {
    it->second.erase(key);
  }
}

std::optional<bool> Suites::get(const std::string& suite, const std::string& key) const {
  auto it = values_.find(suite);
  if (it == values_.end()) return std::nullopt;
  auto k = it->second.find(key);
  if (k == it->second.end()) return std::nullopt;
  return k->second;
}

void Suites::refuse(const std::string& suite, bool refused) {
  if (refused) {
    refused_.insert(suite);
  } else {
    refused_.erase(suite);
  }
}

void Suites::ignore_writes(const std::string& suite, bool ignored) {
  if (ignored) {
    ignored_.insert(suite);
  } else {
    ignored_.erase(suite);
  }
}

std::unique_ptr<defaults::Suite> Suites::open(std::string_view name) {
  if (refused_.contains(name)) return nullptr;
  return std::make_unique<SimSuite>(*this, std::string(name));
}

void Sound::stop() {
  calls.emplace_back("stop");
  playing_ = false;
}

void Sound::set_volume(float v) {
  volume = v;
  calls.push_back(fmt::format("volume {}", v));
}

void Sound::play() {
  calls.emplace_back("play");
  playing_ = true;
}

Sounds::Sounds() {
  sounds_.emplace("Tink", std::make_unique<Sound>());
  sounds_.emplace("Glass", std::make_unique<Sound>());
}

sounds::Sound* Sounds::find(std::string_view name) { return sound(name); }

Sound* Sounds::sound(std::string_view name) {
  auto it = sounds_.find(name);
  return it == sounds_.end() ? nullptr : it->second.get();
}

void Sounds::remove(std::string_view name) {
  if (auto it = sounds_.find(name); it != sounds_.end()) sounds_.erase(it);
}

}  // namespace platform::sim
