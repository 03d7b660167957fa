#include <platform/sounds.hpp>

namespace platform::sounds {
namespace {

class Silent final : public Sounds {
 public:
  Sound* find(std::string_view) override { return nullptr; }
};

}  // namespace

Sounds& system_sounds() {
  static Silent silent;
  return silent;
}

}  // namespace platform::sounds
