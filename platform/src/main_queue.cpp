#include <platform/main_queue.hpp>

#include <deque>
#include <mutex>
#include <utility>

namespace platform::main_queue {
namespace {

struct Item {
  void* context;
  Work work;
};

struct Queue {
  std::mutex mutex;
  std::deque<Item> items;
};

// Never destroyed: work still queued at exit (posted by an input thread after the last
// drain) stays reachable instead of reading as a leak once the queue's storage is gone.
Queue& queue() {
  static Queue& q = *new Queue;
  return q;
}

}  // namespace

void submit(void* context, Work work) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.items.push_back({context, work});
}

std::size_t drain() {
  Queue& q = queue();
  std::deque<Item> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
  }
  for (const Item& item : batch) item.work(item.context);
  return batch.size();
}

}  // namespace platform::main_queue
