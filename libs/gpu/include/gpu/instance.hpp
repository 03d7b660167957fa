// Instances and adapters: where devices come from.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gpu/records.hpp>

namespace gpu {

class Device;
class Surface;

// An adapter: one physical device (or a software one) of a backend.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual AdapterInfo info() const = 0;
  virtual Features features() const = 0;
  virtual Limits limits() const = 0;
  virtual TextureFormatFeatures texture_format_features(TextureFormat format) const = 0;
  virtual bool is_surface_supported(const Surface& surface) const = 0;
  // A device with exactly the limits asked (WebGPU's defaults unless told); an error text when
  // a feature or limit is beyond the adapter or the device cannot be made.
  virtual std::expected<std::shared_ptr<Device>, std::string> request_device(
      const DeviceDescriptor& descriptor) = 0;
};

// The entry point of an implementation.
class Instance {
 public:
  virtual ~Instance() = default;
  virtual std::expected<std::shared_ptr<Adapter>, std::string> request_adapter(
      const RequestAdapterOptions& options) = 0;
  virtual std::vector<std::shared_ptr<Adapter>> enumerate_adapters() = 0;
  virtual std::expected<std::shared_ptr<Surface>, std::string> create_surface(
      const SurfaceTarget& target) = 0;
};

}  // namespace gpu
