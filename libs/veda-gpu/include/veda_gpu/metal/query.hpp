#pragma once
// Timestamp query sets on Metal counter sample buffers.
#include <veda_gpu/metal/resource.hpp>

namespace veda_gpu::metal {

struct QueryRaw {
  std::shared_ptr<mtl::CounterSampleBuffer> raw;
};

class QuerySet final : public gpu::QuerySet {
 public:
  QuerySet(mtl::Device& device, const gpu::QuerySetDescriptor& descriptor);
  const std::shared_ptr<QueryRaw>& raw() const { return raw_; }
  const std::string& label() const override { return label_; }
  bool is_valid() const override { return true; }
  std::uint32_t count() const override { return count_; }

 private:
  std::shared_ptr<QueryRaw> raw_;
  std::string label_;
  std::uint32_t count_ = 0;
};

}  // namespace veda_gpu::metal
