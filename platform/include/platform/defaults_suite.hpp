#pragma once
// A named user-defaults suite (another domain than the application's own), and the running
// system's version.
#include <memory>
#include <optional>
#include <string_view>

namespace platform::defaults {

class Suite {
 public:
  virtual ~Suite() = default;
  // The key has a value of any kind.
  virtual bool present(std::string_view key) = 0;
  // The value read as a boolean; false when absent or not boolean-like.
  virtual bool boolean(std::string_view key) = 0;
  virtual void set_boolean(std::string_view key, bool value) = 0;
  // Writes pending changes out; false when the system refused.
  virtual bool synchronize() = 0;
};

class Suites {
 public:
  virtual ~Suites() = default;
  // None when the system refuses the suite.
  virtual std::unique_ptr<Suite> open(std::string_view name) = 0;
};

// This system's suites. Linux keeps no other application's defaults domains (macOS's own
// window-manager settings among them), so every suite is refused: nothing is read as set.
Suites& system_suites();

}  // namespace platform::defaults

namespace platform::system {

struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;
  bool operator==(const Version&) const = default;
};

class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  virtual Version version() = 0;
};

// The running system's version in macOS's numbering; Linux is no macOS release, so 0.0.0,
// which no version check takes for a recent one.
SystemVersion& running_version();

}  // namespace platform::system
