#include <platform/defaults_suite.hpp>

namespace platform::defaults {
namespace {

class NoSuites final : public Suites {
 public:
  std::unique_ptr<Suite> open(std::string_view) override { return nullptr; }
};

}  // namespace

Suites& system_suites() {
  static NoSuites none;
  return none;
}

}  // namespace platform::defaults

namespace platform::system {
namespace {

class NotMacos final : public SystemVersion {
 public:
  Version version() override { return {}; }
};

}  // namespace

SystemVersion& running_version() {
  static NotMacos version;
  return version;
}

}  // namespace platform::system
