#pragma once
// Polling a device so that finished work runs its callbacks.
#include <veda_staging/records.hpp>

#include <gpu/records.hpp>

#include <expected>

namespace gpu {
class Device;
}

namespace veda_staging::health {

// Polls (waiting or not, as `type` says); the device's status or its error.
std::expected<gpu::PollStatus, gpu::PollError> poll(gpu::Device& device, const gpu::PollType& type);

}  // namespace veda_staging::health
