#include <veda_gpu/metal/encode.hpp>
#include <veda_gpu/metal/store.hpp>
#include <veda_gpu/metal/submit.hpp>
#include <veda_gpu/metal/surface.hpp>

#include <base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace veda_gpu::metal {

// ---- the submission state ----

std::shared_ptr<mtl::CommandBuffer> Shared::command_buffer() {
  auto cb = queue->command_buffer_with_unretained_references();
  if (!cb) expected_object("a Metal command buffer");
  return cb;
}

void Shared::commit_pending(State& s, std::uint64_t value, std::shared_ptr<mtl::CommandBuffer> cb,
                            KeepList keep, std::shared_ptr<mtl::Drawable> drawable) {
  cb->encode_signal_event(event, value);
  cb->commit();
  s.pending.push_back({std::move(keep), std::move(cb), value, std::move(drawable)});
}

void Shared::commit_uploads(State& s) {
  if (!s.uploads) return;
  auto batch = std::move(*s.uploads);
  s.uploads.reset();
  batch.blit->end_encoding();
  batch.blit.reset();
  commit_pending(s, next_value(s), std::move(batch.cb), std::move(batch.keep), nullptr);
}

void Shared::commit_held(State& s) {
  if (!s.held) return;
  auto held = std::move(*s.held);
  s.held.reset();
  commit_pending(s, held.value, std::move(held.cb), std::move(held.keep), nullptr);
}

void Shared::upload(const std::function<void(mtl::BlitEncoder&)>& step, Handle first, Handle second) {
  std::lock_guard lock(mutex);
  auto& s = state;
  if (!s.uploads) {
    Uploads batch;
    batch.cb = command_buffer();
    batch.blit = batch.cb->blit_command_encoder();
    if (!batch.blit) expected_object("a Metal blit encoder");
    if (!s.spares.empty()) {
      batch.keep = std::move(s.spares.back());
      s.spares.pop_back();
    } else {
      batch.keep.reserve(8);
    }
    s.uploads = std::move(batch);
  }
  step(*s.uploads->blit);
  if (first) s.uploads->keep.push_back(std::move(first));
  if (second) s.uploads->keep.push_back(std::move(second));
}

void Shared::pace() {
  std::uint64_t oldest = 0;
  {
    std::lock_guard lock(mutex);
    if (state.presented.size() < 2) return;
    oldest = state.presented.front();
    state.presented.pop_front();
  }
  if (event->signaled_value() >= oldest) return;
  // A late GPU costs a frame, not a hang: acquisition goes on after a second.
  (void)event->wait_until_signaled_value(oldest, 1000);
}

void Shared::after(gpu::Callback callback, bool map) {
  std::lock_guard lock(mutex);
  state.callbacks.push_back({state.last, std::move(callback), map});
}

void Shared::flush() {
  std::lock_guard lock(mutex);
  commit_held(state);
}

KeepList Shared::keep_list() {
  std::lock_guard lock(mutex);
  if (state.spares.empty()) {
    KeepList keep;
    keep.reserve(32);
    return keep;
  }
  auto keep = std::move(state.spares.back());
  state.spares.pop_back();
  return keep;
}

void Shared::store_spare(KeepList&& keep) {
  if (keep.capacity() == 0) return;
  keep.clear();
  if (state.spares.size() < SPARE_KEEP_LISTS) state.spares.push_back(std::move(keep));
}

void Shared::recycle(KeepList&& keep) {
  keep.clear();
  if (keep.capacity() == 0) return;
  std::lock_guard lock(mutex);
  store_spare(std::move(keep));
}

std::uint64_t Shared::retire_inner(bool all) {
  const std::uint64_t limit = all ? std::numeric_limits<std::uint64_t>::max() : event->signaled_value();
  KeepList emptied;
  std::unique_lock lock(mutex);
  for (;;) {
    store_spare(std::move(emptied));
    emptied = KeepList();
    if (state.pending.empty()) break;
    auto& oldest = state.pending.front();
    if (oldest.value > limit) break;
    const auto status = oldest.cb->status();
    if (status != mtl::Status::Completed && status != mtl::Status::Error) break;
    Pending entry = std::move(oldest);
    state.pending.pop_front();
    state.retired = std::max(state.retired, entry.value);
    if (status == mtl::Status::Error) {
      state.failed.push_back(entry.value);
      if (state.failed.size() > 16) state.failed.erase(state.failed.begin());
    }
    lock.unlock();
    entry.cb.reset();
    entry.drawable.reset();
    entry.keep.clear();
    emptied = std::move(entry.keep);
    lock.lock();
  }
  const std::uint64_t retired = state.retired;
  for (;;) {
    if (state.callbacks.empty() || state.callbacks.front().value > retired) break;
    Due due = std::move(state.callbacks.front());
    state.callbacks.pop_front();
    // Maps due at a value whose command buffer failed must not report the work as done.
    const bool failed = due.map && std::ranges::find(state.failed, due.value) != state.failed.end();
    lock.unlock();
    if (due.callback) {
      gpu::CallbackResult result;
      if (failed) {
        result.status = gpu::CallbackStatus::Error;
        result.message = fmt::format("the GPU work before this map (signal {}) failed", due.value);
      }
      due.callback(result);
    }
    lock.lock();
  }
  return retired;
}

std::expected<gpu::PollStatus, WaitError> Shared::poll(const gpu::PollType& type) {
  if (!type.wait) {
    retire_inner(false);
    std::lock_guard lock(mutex);
    const bool empty = state.retired >= state.last && state.pending.empty() && !state.held &&
                       state.callbacks.empty();
    return empty ? gpu::PollStatus::QueueEmpty : gpu::PollStatus::Poll;
  }
  std::uint64_t last = 0;
  {
    std::lock_guard lock(mutex);
    last = state.last;
    if (!type.submission_index || *type.submission_index <= last) commit_held(state);
  }
  const std::uint64_t target = type.submission_index.value_or(last);
  if (target > last) return std::unexpected(WaitError{gpu::PollError::WrongSubmissionIndex, target, last});
  bool waited = false;
  if (type.timeout_ns) {
    if (*type.timeout_ns == 0) {
      if (retire_inner(false) < target) return std::unexpected(WaitError{gpu::PollError::Timeout, target, last});
      waited = true;
    } else {
      const std::uint64_t ns = *type.timeout_ns;
      std::uint64_t ms = std::max<std::uint64_t>(ns / 1000000, 1);
      if (event->signaled_value() < target && !event->wait_until_signaled_value(target, ms))
        return std::unexpected(WaitError{gpu::PollError::Timeout, target, last});
    }
  }
  if (!waited) {
    for (;;) {
      std::shared_ptr<mtl::CommandBuffer> running;
      {
        std::lock_guard lock(mutex);
        for (auto& entry : state.pending) {
          if (entry.value > target) break;
          const auto status = entry.cb->status();
          if (status != mtl::Status::Completed && status != mtl::Status::Error) {
            running = entry.cb;
            break;
          }
        }
      }
      if (!running) break;
      running->wait_until_completed();
    }
    retire_inner(true);
  }
  std::lock_guard lock(mutex);
  const bool busy = !state.pending.empty() || state.held || !state.callbacks.empty();
  return busy ? gpu::PollStatus::WaitSucceeded : gpu::PollStatus::QueueEmpty;
}

Shared::~Shared() {
  {
    std::lock_guard lock(mutex);
    commit_held(state);
    commit_uploads(state);
  }
  for (;;) {
    std::shared_ptr<mtl::CommandBuffer> running;
    {
      std::lock_guard lock(mutex);
      for (auto& entry : state.pending) {
        const auto status = entry.cb->status();
        if (status != mtl::Status::Completed && status != mtl::Status::Error) {
          running = entry.cb;
          break;
        }
      }
    }
    if (!running) break;
    running->wait_until_completed();
  }
  retire_inner(true);
}

// ---- the queue ----

gpu::SubmissionIndex MetalQueue::submit(std::vector<std::shared_ptr<gpu::CommandBuffer>> buffers) {
  auto& shared = *shared_;
  std::uint64_t index = 0;
  std::vector<Due> due;
  {
    std::lock_guard lock(shared.mutex);
    auto& s = shared.state;
    shared.commit_held(s);
    shared.commit_uploads(s);
    for (auto& buffer : buffers) {
      auto* native = dynamic_cast<MetalCommandBuffer*>(buffer.get());
      if (!native) continue;
      auto recorded = native->take();
      if (!recorded) continue;
      if (!recorded->cb) {
        // Nothing was encoded; its callbacks wait for the work submitted so far.
        for (auto& d : recorded->on_done) {
          d.value = s.last;
          due.push_back(std::move(d));
        }
        if (recorded->keep.capacity() && s.spares.size() < SPARE_KEEP_LISTS) s.spares.push_back(std::move(recorded->keep));
        continue;
      }
      shared.commit_held(s);
      shared.recording.fetch_sub(1, std::memory_order_acq_rel);
      const auto value = shared.next_value(s);
      if (recorded->drawable) {
        s.held = Held{std::move(recorded->cb), value, std::move(recorded->keep)};
      } else {
        shared.commit_pending(s, value, std::move(recorded->cb), std::move(recorded->keep), nullptr);
      }
      for (auto& d : recorded->on_done) {
        d.value = value;
        due.push_back(std::move(d));
      }
    }
    index = s.last;
    for (auto& d : due) s.callbacks.push_back(std::move(d));
  }
  buffers.clear();
  shared.retire_inner(false);
  return index;
}

void MetalQueue::write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
  if (data.empty()) return;
  auto* native = dynamic_cast<MetalBuffer*>(&buffer);
  if (!native) expected_object("a Metal buffer");
  native->store()->write_buffer(*shared_, offset, data);
}

void MetalQueue::write_texture(const gpu::ImageCopyTexture& destination, std::span<const std::byte> data,
                               const gpu::TextureDataLayout& layout, const gpu::Extent3d& size) {
  if (data.size() < layout.offset)
    base::panic(fmt::format("texture data of {} bytes is shorter than its offset {}", data.size(), layout.offset));
  if (data.size() == layout.offset || size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0)
    return;
  auto* texture = dynamic_cast<MetalTexture*>(destination.texture.get());
  if (!texture) expected_object("a Metal texture");
  auto raw = texture->raw();
  auto staging = BufferRaw::with_bytes(*shared_, data.subspan(layout.offset));
  const BufferLayout copy{0, layout.bytes_per_row, layout.rows_per_image};
  shared_->upload(
      [&](mtl::BlitEncoder& blit) {
        buffer_to_texture(blit, staging->raw, staging->size, copy, *raw, destination.mip_level,
                          destination.origin, size);
      },
      staging, raw);
}

void MetalQueue::on_submitted_work_done(gpu::Callback callback) { shared_->after(std::move(callback), false); }

void present(MetalOutput& output) {
  if (!output.drawable || !output.shared) return;
  auto& shared = *output.shared;
  std::shared_ptr<mtl::CommandBuffer> cb;
  {
    std::lock_guard lock(shared.mutex);
    auto& s = shared.state;
    std::uint64_t value = 0;
    KeepList keep;
    if (s.held) {
      cb = std::move(s.held->cb);
      value = s.held->value;
      keep = std::move(s.held->keep);
      s.held.reset();
    } else {
      cb = shared.command_buffer();
      value = shared.next_value(s);
    }
    if (!output.transaction) cb->present_drawable(output.drawable);
    shared.commit_pending(s, value, cb, std::move(keep), output.drawable);
    s.presented.push_back(value);
  }
  if (output.transaction) {
    cb->wait_until_scheduled();
    output.drawable->present();
  }
}

}  // namespace veda_gpu::metal

namespace veda_gpu {
bool native(const gpu::Queue& queue) { return dynamic_cast<const metal::MetalQueue*>(&queue) != nullptr; }
}  // namespace veda_gpu
