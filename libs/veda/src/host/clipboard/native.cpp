// The clipboard worker and the windows' clients of it.
#include <veda/host/clipboard/native.hpp>

#include <veda/host/clipboard/core.hpp>
#include <veda/host/clipboard/macos.hpp>
#include <platform/pasteboard.hpp>

#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace veda::clipboard {
namespace {

namespace pb = ::platform::pasteboard;

// The plain face of the native clipboard, opened lazily, and the rich face for the rest.
class NativeBackend final : public Backend {
 public:
  std::optional<pb::PlainClipboard> plain;

  bool open() {
    if (!plain) plain = pb::PlainClipboard::open(nullptr);
    return plain.has_value();
  }
  std::optional<std::string> set_text(std::string_view text, bool exclude) override {
    if (auto e = plain->set_text(text, exclude)) return std::move(e->message);
    return std::nullopt;
  }
  std::optional<dudo_veru::Wiped> get_text() override { return plain->get_text(nullptr); }
  bool clear() override { return !plain->clear(); }
  std::optional<std::string> write_rich(const ClipboardContent& content) override { return macos::write(content); }
  std::optional<ClipboardContent> read_rich(std::uint8_t forms) override { return macos::read(forms >= 2); }
  std::int64_t change_count() override { return pb::change_count(); }
};

struct WorkerState {
  std::mutex mutex;
  std::shared_ptr<base::Channel<Request>> requests;
  std::optional<std::pair<std::thread, std::shared_ptr<base::Channel<bool>>>> thread;
  const base::Clock* clock = nullptr;
};

WorkerState& nv_worker() {
  static WorkerState w;
  return w;
}

// A write the worker cannot take: its slot and its window hear "no clipboard".
void nv_no_clipboard(const ClipboardWrite& write, const std::optional<Notify>& notify) {
  Core::failed(write, notify, "no clipboard");
}

}  // namespace

void native::send(Request request) {
  if (auto ch = native::requests()) {
    ch->try_send(std::move(request));
    return;
  }
  // No worker could be started: a write still reports its failure; the rest is dropped.
  if (auto* w = std::get_if<Request::Write>(&request.v)) nv_no_clipboard(w->write, w->notify);
}

namespace native {

std::shared_ptr<base::Channel<Request>> requests() {
  auto& w = nv_worker();
  const std::lock_guard lock(w.mutex);
  if (w.requests) return w.requests;
  auto channel = std::make_shared<base::Channel<Request>>();
  auto done = std::make_shared<base::Channel<bool>>();
  const base::Clock* clock = w.clock ? w.clock : &base::real_clock();
  try {
    std::thread t([channel, done, clock] {
      pthread_setname_np(pthread_self(), "veda-clipboard");
      run_worker(channel, *clock);
      done->try_send(true);
    });
    w.thread.emplace(std::move(t), std::move(done));
  } catch (const std::system_error& e) {
    // The program goes on without a clipboard; the next request tries again.
    std::fprintf(stderr, "veda: clipboard worker could not start: %s\n", e.what());
    return nullptr;
  }
  w.requests = std::move(channel);
  return w.requests;
}

bool started() {
  auto& w = nv_worker();
  const std::lock_guard lock(w.mutex);
  return w.requests != nullptr;
}

void set_clock(const base::Clock& clock) {
  auto& w = nv_worker();
  const std::lock_guard lock(w.mutex);
  w.clock = &clock;
}

void run_worker(std::shared_ptr<base::Channel<Request>> requests, const base::Clock& clock) {
  Core core;
  NativeBackend backend;
  for (;;) {
    std::optional<Request> request;
    if (core.hold) {
      auto wait = std::chrono::duration_cast<base::Duration>(std::chrono::milliseconds(250));
      if (core.timer) wait = std::min(wait, core.timer->first.saturating_since(clock.now()));
      request = requests->recv_for(wait);
    } else {
      request = requests->recv();
    }
    if (backend.plain) core.tick_at(backend, clock.now());
    if (!request) {
      if (requests->closed()) break;
      continue;
    }
    if (std::holds_alternative<Request::Shutdown>(request->v)) break;
    if (std::holds_alternative<Request::Clear>(request->v) && !core.hold) continue;
    if (!backend.open()) {
      if (auto* w = std::get_if<Request::Write>(&request->v)) nv_no_clipboard(w->write, w->notify);
      continue;
    }
    core.handle(backend, std::move(*request), clock.now());
  }
  // A concealed copy still on the pasteboard leaves with the worker.
  if (backend.plain && core.hold) core.apply(backend, secret::HoldEvent{secret::HoldEvent::Clear{core.unchanged(backend)}});
}

void shutdown() {
  auto& w = nv_worker();
  std::optional<std::pair<std::thread, std::shared_ptr<base::Channel<bool>>>> thread;
  std::shared_ptr<base::Channel<Request>> channel;
  {
    const std::lock_guard lock(w.mutex);
    if (!w.thread) return;
    thread = std::move(w.thread);
    w.thread.reset();
    // A later request starts a fresh worker rather than writing to one that is gone.
    channel = std::exchange(w.requests, nullptr);
  }
  channel->try_send(Request{Request::Shutdown{}});
  if (thread->second->recv_for(std::chrono::milliseconds(250))) thread->first.join();
  else thread->first.detach();  // a worker stuck in the pasteboard is left behind
  // A system clipboard's content outlives the process only in a clipboard manager.
  pb::hand_over();
}

}  // namespace native

void Client::read_for(Purpose purpose) { native::send(Request{Request::Read{reply_tx, std::move(purpose), wake}}); }

}  // namespace veda::clipboard
