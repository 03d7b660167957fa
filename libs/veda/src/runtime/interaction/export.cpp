#include <veda/runtime/interaction/export.hpp>

#include <veda/runtime/commit/why.hpp>

#include <platform/process.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <type_traits>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace veda::tooling::interaction::exporter {

using nlohmann::json;

namespace {

double ms3(double ms) { return std::round(ms * 1000) / 1000; }
double ms_between(base::Instant later, base::Instant earlier) {
  return static_cast<double>(later.saturating_since(earlier).count()) / 1e6;
}

std::string hex(std::uint64_t v, int digits) { return fmt::format("{:0{}x}", v, digits); }

std::string why_names(std::uint16_t why) {
  return fmt::format("{}", fmt::join(runtime::commit::why::CommitWhy{why}.names(), ","));
}

json span(Ids& ids, std::pair<std::uint64_t, std::uint64_t> trace, std::uint64_t id, std::optional<std::uint64_t> parent,
          std::string_view name, base::Instant start, base::Instant end, json attributes) {
  json s = json::object();
  s["traceId"] = hex(trace.first, 16) + hex(trace.second, 16);
  s["spanId"] = hex(id, 16);
  if (parent) s["parentSpanId"] = hex(*parent, 16);
  s["name"] = name;
  s["kind"] = 1;
  s["startTimeUnixNano"] = std::to_string(ids.unix_nanos(start));
  s["endTimeUnixNano"] = std::to_string(ids.unix_nanos(std::max(start, end)));
  s["attributes"] = std::move(attributes);
  return s;
}

std::pair<std::uint64_t, std::uint64_t> trace_id(Ids& ids) {
  const std::uint64_t hi = ids.next();
  return {hi, ids.next()};
}

void stack_attrs(const Stacks& stacks, json& attrs) {
  attrs.push_back(kv("veda.samples", stacks.samples));
  attrs.push_back(kv("veda.samples_waiting", stacks.waiting));
  const auto [hot, stack] = stacks.names();
  for (std::size_t i = 0; i < hot.size(); ++i)
    attrs.push_back(kv(fmt::format("veda.hot.{}", i), fmt::format("{} ({}/{})", hot[i].first, hot[i].second, stacks.samples)));
  if (!stack.empty()) attrs.push_back(kv("veda.stack", fmt::format("{}", fmt::join(stack, "\n"))));
}

json integer(std::uint64_t v) { return json(v); }

}  // namespace

std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key, std::uint64_t m) {
  std::uint64_t v0 = 0x736f6d6570736575ull ^ key[0];
  std::uint64_t v1 = 0x646f72616e646f6dull ^ key[1];
  std::uint64_t v2 = 0x6c7967656e657261ull ^ key[0];
  std::uint64_t v3 = 0x7465646279746573ull ^ key[1];
  const auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  // One 8-byte block (the message, little-endian), then the length block.
  v3 ^= m;
  round();
  v0 ^= m;
  const std::uint64_t last = std::uint64_t{8} << 56;
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

class ProcessIds final : public Ids {
 public:
  ProcessIds() {
    if (::getrandom(key_.data(), sizeof key_, 0) != static_cast<ssize_t>(sizeof key_)) {
      // Without the kernel's randomness the ids only need to differ within the process.
      key_ = {static_cast<std::uint64_t>(::getpid()), static_cast<std::uint64_t>(base::real_clock().now().nanos)};
    }
    anchor_ = base::real_clock().now();
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    unix_ = since.count() > 0 ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count())
                              : 0;
  }
  std::uint64_t next() override {
    const std::uint64_t n = counter_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t id = siphash13(key_, n);
    return id == 0 ? 1 : id;
  }
  std::uint64_t unix_nanos(base::Instant at) override {
    if (at >= anchor_) return unix_ + static_cast<std::uint64_t>(at.saturating_since(anchor_).count());
    const auto back = static_cast<std::uint64_t>(anchor_.saturating_since(at).count());
    return back > unix_ ? 0 : unix_ - back;
  }

 private:
  std::array<std::uint64_t, 2> key_{};
  std::atomic<std::uint64_t> counter_{0};
  base::Instant anchor_;
  std::uint64_t unix_ = 0;
};

}  // namespace

Ids& process_ids() {
  static ProcessIds ids;
  return ids;
}

json kv(std::string_view key, const json& value) {
  json v = json::object();
  if (value.is_boolean()) v["boolValue"] = value;
  else if (value.is_number_float()) v["doubleValue"] = value;
  else if (value.is_number_integer()) v["intValue"] = value.dump();
  else if (value.is_string()) v["stringValue"] = value;
  else v["stringValue"] = value.dump();
  return json{{"key", key}, {"value", std::move(v)}};
}

json resource() {
  std::string name;
  if (const char* s = std::getenv("OTEL_SERVICE_NAME")) {
    std::string_view t = s;
    const auto from = t.find_first_not_of(" \t\n\r\f\v");
    if (from != std::string_view::npos) name = std::string(t.substr(from, t.find_last_not_of(" \t\n\r\f\v") - from + 1));
  }
  if (name.empty())
    if (auto exe = ::platform::process::executable_path()) name = std::filesystem::path(*exe).stem().string();
  if (name.empty()) name = "veda-app";
  json attrs = json::array();
  attrs.push_back(kv("service.name", name));
  attrs.push_back(kv("process.pid", ::platform::process::current_pid()));
  attrs.push_back(kv("veda.version", "0.0.1"));
  return json{{"attributes", std::move(attrs)}};
}

json frame_span(Ids& ids, const SlowFrame& f) {
  json attrs = json::array();
  attrs.push_back(kv("veda.work_ms", ms3(ms_between(f.ended, f.began))));
  attrs.push_back(kv("veda.nodes", integer(f.nodes)));
  attrs.push_back(kv("veda.cause", cause::name(f.cause)));
  if (f.reasons != 0) attrs.push_back(kv("veda.commit_why", why_names(f.reasons)));
  stack_attrs(f.stacks, attrs);
  const auto trace = trace_id(ids);
  return span(ids, trace, ids.next(), std::nullopt, "ui.frame", f.began, f.ended, std::move(attrs));
}

std::vector<json> slow_spans(Ids& ids, const Slow& s) {
  const auto trace = trace_id(ids);
  const std::uint64_t root = ids.next();
  json attrs = json::array();
  const std::string route = s.route ? *s.route : std::string(), control = s.control ? *s.control : std::string();
  attrs.push_back(kv("veda.route", route));
  attrs.push_back(kv("veda.control", control));
  attrs.push_back(kv("veda.action", s.action));
  attrs.push_back(kv("veda.signature", fmt::format("{} {} {}", route, control, s.action)));
  attrs.push_back(kv("veda.input_to_present_ms", ms3(ms_between(s.presented, s.first_input))));
  attrs.push_back(kv("veda.work_ms", ms3(ms_between(s.end, s.work_start))));
  attrs.push_back(kv("veda.nodes", integer(s.nodes)));
  attrs.push_back(kv("veda.reused_nodes", integer(s.reused)));
  attrs.push_back(kv("veda.commits", integer(s.commits)));
  attrs.push_back(kv("veda.shaped", integer(s.shaped)));
  if (s.why != 0) attrs.push_back(kv("veda.commit_why", why_names(s.why)));
  for (std::size_t i = 0; i < std::min<std::size_t>(3, s.rebuilt.size()); ++i)
    attrs.push_back(kv(fmt::format("veda.rebuilt.{}", i), fmt::format("{} ({})", s.rebuilt[i].first, s.rebuilt[i].second)));
  attrs.push_back(kv("veda.cause", cause::name(s.cause)));
  if (s.cpu_valid) attrs.push_back(kv("veda.cpu_ms", ms3(s.cpu_ms)));
  if (s.stacks) stack_attrs(*s.stacks, attrs);
  std::vector<json> spans;
  spans.push_back(span(ids, trace, root, std::nullopt, "ui.interaction", s.first_input, s.presented, std::move(attrs)));
  const auto child = [&](std::string_view name, base::Instant from, base::Instant to, json a) {
    if (from < to) spans.push_back(span(ids, trace, ids.next(), root, name, from, to, std::move(a)));
  };
  child("queue_wait", s.first_input, s.work_start, json::array());
  json update = json::array();
  update.push_back(kv("veda.handler_ms", ms3(s.handler_ms)));
  constexpr const char* PHASE_KEYS[] = {"veda.view_ms", "veda.commit_ms", "veda.layout_ms",
                                        "veda.text_ms", "veda.paint_ms",  "veda.apply_ms"};
  for (std::size_t i = 0; i < 6; ++i)
    if (s.phases[i] > 0) update.push_back(kv(PHASE_KEYS[i], ms3(s.phases[i])));
  child("update", s.work_start, s.built, std::move(update));
  child("encode", s.built, s.end, json::array());
  child("present_wait", s.end, s.presented, json::array());
  return spans;
}

json roll_span(Ids& ids, const rollup::Roll& r, base::Instant start, base::Instant end) {
  const auto percentile = [&](double q) {
    const std::uint64_t count = std::max<std::uint32_t>(r.count, 1);
    const auto target = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(r.count * q)), 1, count);
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < rollup::BUCKETS; ++i) {
      running += r.histogram[i];
      if (running >= target) return std::min(0.1 * std::pow(1.15, static_cast<double>(i)), r.max_ms);
    }
    return r.max_ms;
  };
  json attrs = json::array();
  attrs.push_back(kv("veda.route", r.route ? *r.route : std::string()));
  attrs.push_back(kv("veda.control", r.control ? *r.control : std::string()));
  attrs.push_back(kv("veda.action", r.action));
  attrs.push_back(kv("veda.count", integer(r.count)));
  attrs.push_back(kv("veda.slow", integer(r.slow)));
  attrs.push_back(kv("veda.scheduler_wait", integer(r.scheduler_wait)));
  attrs.push_back(kv("veda.p50_ms", ms3(percentile(0.5))));
  attrs.push_back(kv("veda.p98_ms", ms3(percentile(0.98))));
  attrs.push_back(kv("veda.max_ms", ms3(r.max_ms)));
  const auto trace = trace_id(ids);
  return span(ids, trace, ids.next(), std::nullopt, "ui.rollup", start, end, std::move(attrs));
}

std::string body(const json& res, std::vector<json> spans) {
  json scope = json::object();
  scope["scope"] = json{{"name", "veda.interaction"}};
  scope["spans"] = std::move(spans);
  json rs = json::object();
  rs["resource"] = res;
  rs["scopeSpans"] = json::array({std::move(scope)});
  json doc = json::object();
  doc["resourceSpans"] = json::array({std::move(rs)});
  return doc.dump();
}

void post(const gate::Endpoint& endpoint, std::string_view payload) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (endpoint.v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(endpoint.port);
    std::memcpy(&a->sin6_addr, endpoint.address.data(), 16);
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(endpoint.port);
    std::memcpy(&a->sin_addr, endpoint.address.data(), 4);
    len = sizeof(sockaddr_in);
  }
  const int fd = ::socket(endpoint.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  const auto done = [fd] { ::close(fd); };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (errno != EINPROGRESS) return done();
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 250) != 1) return done();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return done();
  }
  // Blocking again, each write and the read bounded by 2 s.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const timeval two{2, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two, sizeof two);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two, sizeof two);
  const std::string header = fmt::format(
      "POST /v1/traces HTTP/1.1\r\nHost: {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
      "close\r\n\r\n",
      endpoint.text(), payload.size());
  const auto write_all = [fd](std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  if (write_all(header) && write_all(payload)) {
    char answer[256];
    (void)::recv(fd, answer, sizeof answer, 0);
  }
  done();
}

struct Sender::Inner {
  gate::Endpoint endpoint;
  json resource;
  Ids& ids;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable posted;
  std::deque<Message> queue;
  std::uint64_t taken = 0;  // messages taken off the queue and posted
  std::uint64_t queued = 0;  // messages ever queued (kept or dropped)
  std::uint64_t dropped = 0;
  bool stop = false;
  bool running = false;
  std::thread thread;

  Inner(gate::Endpoint e, json r, Ids& i) : endpoint(e), resource(std::move(r)), ids(i) {}

  void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;  // what is still queued at the end is lost
      // More of a burst arrives within the pause and goes out in the same request.
      wake.wait_for(lock, BATCH, [&] { return stop; });
      std::deque<Message> batch = std::exchange(queue, {});
      const std::uint64_t upto = queued;
      lock.unlock();
      std::vector<json> spans;
      for (Message& m : batch)
        std::visit(
            [&](auto& v) {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, Slow>) {
                for (auto& s : slow_spans(ids, v)) spans.push_back(std::move(s));
              } else if constexpr (std::is_same_v<T, SlowFrame>) {
                spans.push_back(frame_span(ids, v));
              } else {
                for (const auto& r : v.rolls) spans.push_back(roll_span(ids, r, v.start, v.end));
              }
            },
            m.v);
      if (!spans.empty()) post(endpoint, body(resource, std::move(spans)));
      lock.lock();
      taken = upto;
      posted.notify_all();
    }
  }
};

Sender::Sender(gate::Endpoint endpoint, json res, Ids& ids)
    : inner_(std::make_shared<Inner>(endpoint, std::move(res), ids)) {
  try {
    inner_->thread = std::thread([inner = inner_.get()] {
      ::pthread_setname_np(::pthread_self(), "veda-interactions");
      inner->run();
    });
    inner_->running = true;
  } catch (const std::system_error&) {
    inner_->running = false;
  }
}

Sender::~Sender() {
  {
    std::lock_guard lock(inner_->mutex);
    inner_->stop = true;
  }
  inner_->wake.notify_all();
  if (inner_->thread.joinable()) inner_->thread.join();
}

bool Sender::running() const { return inner_->running; }

bool Sender::send(Message message) {
  if (!inner_->running) return false;
  {
    std::lock_guard lock(inner_->mutex);
    // A stalled collector must not let messages pile up: the oldest goes first.
    if (inner_->queue.size() >= CAPACITY) {
      inner_->queue.pop_front();
      ++inner_->dropped;
    }
    inner_->queue.push_back(std::move(message));
    ++inner_->queued;
  }
  inner_->wake.notify_all();
  return true;
}

void Sender::flush(std::chrono::milliseconds timeout) {
  if (!inner_->running) return;
  std::unique_lock lock(inner_->mutex);
  const std::uint64_t want = inner_->queued;
  inner_->posted.wait_for(lock, timeout, [&] { return inner_->taken >= want; });
}

std::uint64_t Sender::dropped() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->dropped;
}

namespace {

Sender* process_sender() {
  static Sender* sender = []() -> Sender* {
    const char* perf = std::getenv("VEDA_PERF");
    const char* otlp = std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT");
    const auto endpoint = gate::rule(perf ? std::optional<std::string_view>(perf) : std::nullopt,
                                     otlp ? std::optional<std::string_view>(otlp) : std::nullopt);
    if (!endpoint) return nullptr;
    // Lives until the process ends; its thread is never joined.
    auto* s = new Sender(*endpoint, resource(), process_ids());
    return s->running() ? s : nullptr;
  }();
  return sender;
}

std::atomic<Capture*> CAPTURE{nullptr};

}  // namespace

void capture(Capture* reader) { CAPTURE.store(reader); }

bool send(Message message) {
  if (Capture* reader = CAPTURE.load()) {
    (*reader)(std::move(message));
    return true;
  }
  Sender* s = process_sender();
  return s != nullptr && s->send(std::move(message));
}

void flush(std::chrono::milliseconds timeout) {
  if (Sender* s = process_sender()) s->flush(timeout);
}

}  // namespace veda::tooling::interaction::exporter
