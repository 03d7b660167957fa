#include <veda_staging/health.hpp>

#include <gpu/device.hpp>

namespace veda_staging::health {

std::expected<gpu::PollStatus, gpu::PollError> poll(gpu::Device& device, const gpu::PollType& type) {
  return device.poll(type);
}

}  // namespace veda_staging::health
