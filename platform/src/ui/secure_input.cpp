#include <platform/ui/secure_input.hpp>

namespace platform::ui {
namespace {

class NoSecureInput final : public SecureEventInput {
 public:
  bool enable() override { return false; }
  void disable() override {}
};

}  // namespace

std::unique_ptr<SecureEventInput> system_secure_event_input() { return std::make_unique<NoSecureInput>(); }

}  // namespace platform::ui
