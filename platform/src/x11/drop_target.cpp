#include "x11/drop_target.hpp"

#include "x11/selection_read.hpp"

#include <base/secret.hpp>
#include <base/utf8.hpp>

#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <mutex>
#include <thread>

namespace platform::x11::drop_target {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t XDND_VERSION = 5;

enum A : std::uint8_t {
  AWARE,
  PROXY,
  ENTER,
  POSITION,
  STATUS,
  LEAVE,
  DROP,
  FINISHED,
  SELECTION,
  TYPE_LIST,
  ACTION_COPY,
  URI_LIST,
  IMAGE_PNG,
  UTF8_STRING,
  TEXT_PLAIN_UTF8,
  INCR,
  TRANSFER,
  ATOM_COUNT,
};
constexpr const char* ATOM_NAMES[ATOM_COUNT] = {
    "XdndAware",      "XdndProxy",     "XdndEnter",        "XdndPosition",
    "XdndStatus",     "XdndLeave",     "XdndDrop",         "XdndFinished",
    "XdndSelection",  "XdndTypeList",  "XdndActionCopy",   "text/uri-list",
    "image/png",      "UTF8_STRING",   "text/plain;charset=utf-8", "INCR",
    "VELLORAN_DROP",
};

// The drag over one of our windows, from its XdndEnter to its XdndLeave or XdndDrop.
struct Drag {
  xcb_window_t source = 0;
  xcb_window_t window = 0;
  std::vector<xcb_atom_t> types;
  bool lists(xcb_atom_t type) const { return std::find(types.begin(), types.end(), type) != types.end(); }
  bool read = false;  // the offer was worked out at the first position
  bool accepted = false;
  Offer offer;
  News where;
};

class XcbTarget final : public Target {
 public:
  XcbTarget(std::function<void(News)> post, std::function<bool()> refusing, Options options)
      : post_(std::move(post)), refusing_(std::move(refusing)), options_(options) {}
  ~XcbTarget() override {
    if (thread_.joinable()) {
      stop_ = true;
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    if (handed_fd_ >= 0) close(handed_fd_);
    for (auto* ev : handed_) free(ev);
    if (c_) xcb_disconnect(c_);
  }
  std::optional<std::string> connect();
  void start() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "velloran-drop");
      run();
    });
  }
  void adopt(std::uint64_t window) override {
    const auto w = static_cast<xcb_window_t>(window);
    {
      std::lock_guard lock(adopted_mutex_);
      adopted_.insert(w);
    }
    // XCB's requests may come from any thread.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_[AWARE], XCB_ATOM_ATOM, 32, 1, &XDND_VERSION);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_[PROXY], XCB_ATOM_WINDOW, 32, 1, &win_);
    xcb_flush(c_);
  }
  void hand(const std::array<std::uint8_t, 32>& message) override {
    auto* ev = static_cast<xcb_generic_event_t*>(malloc(sizeof(xcb_generic_event_t)));
    if (!ev) return;
    std::memset(ev, 0, sizeof *ev);
    std::memcpy(ev, message.data(), message.size());
    {
      std::lock_guard lock(handed_mutex_);
      // A flood waits behind what the thread has not read yet, within bounds.
      if (handed_.size() >= MAX_HANDED) {
        free(ev);
        return;
      }
      handed_.push_back(ev);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(handed_fd_, &one, sizeof one);
  }

 private:
  static constexpr std::size_t MAX_HANDED = 4096;
  void run();
  void take_handed();
  void dispatch(xcb_generic_event_t* ev);
  xcb_generic_event_t* wait_for(const std::function<bool(xcb_generic_event_t*)>& match, selection::Deadline deadline);
  void send(xcb_window_t to, A type, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4);
  void entered(const xcb_client_message_event_t& m);
  void positioned(const xcb_client_message_event_t& m);
  void dropped(const xcb_client_message_event_t& m);
  void work_out(xcb_timestamp_t time);
  std::optional<std::string> read(A target, std::initializer_list<xcb_atom_t> types, xcb_timestamp_t time,
                                  selection::Deadline end);
  bool ours(xcb_window_t w) {
    std::lock_guard lock(adopted_mutex_);
    return adopted_.contains(w);
  }

  std::function<void(News)> post_;
  std::function<bool()> refusing_;
  Options options_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0, win_ = 0;
  xcb_atom_t atoms_[ATOM_COUNT] = {};
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex adopted_mutex_;
  std::set<xcb_window_t> adopted_;
  // Events that came while a conversion waited, handled after it.
  std::deque<xcb_generic_event_t*> later_;
  std::optional<Drag> drag_;
  // Messages other connections handed over, read by the thread between its waits.
  std::mutex handed_mutex_;
  std::deque<xcb_generic_event_t*> handed_;
  int handed_fd_ = -1;
};

std::optional<std::string> XcbTarget::connect() {
  int screen_number = 0;
  c_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c_)) return "cannot open the X display";
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return "the X display has no screen";
  root_ = it.data->root;
  if (!x11::selection::intern(c_, ATOM_NAMES, atoms_)) return "the X display refused the drop target's atoms";
  win_ = xcb_generate_id(c_);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  // A proxy names itself, so a source knows it is one.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, atoms_[PROXY], XCB_ATOM_WINDOW, 32, 1, &win_);
  xcb_flush(c_);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  handed_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0 || handed_fd_ < 0) return "the drop target's wake descriptor could not be made";
  return std::nullopt;
}

void XcbTarget::take_handed() {
  std::uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(handed_fd_, &count, sizeof count);
  std::deque<xcb_generic_event_t*> taken;
  {
    std::lock_guard lock(handed_mutex_);
    taken.swap(handed_);
  }
  for (auto* ev : taken) later_.push_back(ev);
}

void XcbTarget::run() {
  while (!stop_) {
    take_handed();
    while (!later_.empty()) {
      xcb_generic_event_t* ev = later_.front();
      later_.pop_front();
      dispatch(ev);
      free(ev);
    }
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      dispatch(ev);
      free(ev);
    }
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) break;
    if (!later_.empty()) continue;
    if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) {
      dispatch(ev);
      free(ev);
      continue;
    }
    pollfd fds[3] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_fd_, POLLIN, 0}, {handed_fd_, POLLIN, 0}};
    poll(fds, 3, -1);
  }
  for (auto* ev : later_) free(ev);
  later_.clear();
}

xcb_generic_event_t* XcbTarget::wait_for(const std::function<bool(xcb_generic_event_t*)>& match,
                                         selection::Deadline deadline) {
  for (;;) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if (match(ev)) return ev;
      later_.push_back(ev);
    }
    xcb_flush(c_);
    if (xcb_connection_has_error(c_) || stop_) return nullptr;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(left));
  }
}

void XcbTarget::send(xcb_window_t to, A type, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = to;
  m.type = atoms_[type];
  // The window the drag is over speaks, not the proxy.
  m.data.data32[0] = drag_ ? drag_->window : 0;
  m.data.data32[1] = l1;
  m.data.data32[2] = l2;
  m.data.data32[3] = l3;
  m.data.data32[4] = l4;
  xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c_);
}

std::optional<std::string> XcbTarget::read(A target, std::initializer_list<xcb_atom_t> types, xcb_timestamp_t time,
                                           selection::Deadline end) {
  const selection::Reader reader{
      .connection = c_,
      .window = win_,
      .property = atoms_[TRANSFER],
      .incr = atoms_[INCR],
      .max_bytes = options_.max_bytes,
      .step_timeout = options_.step_timeout,
      .wait_for = [this](const std::function<bool(xcb_generic_event_t*)>& match, selection::Deadline d) {
        return wait_for(match, d);
      },
  };
  return selection::convert(reader, atoms_[SELECTION], atoms_[target], std::span(types.begin(), types.size()), time,
                            end);
}

void XcbTarget::entered(const xcb_client_message_event_t& m) {
  drag_.emplace();
  drag_->source = m.data.data32[0];
  drag_->window = m.window;
  const std::uint32_t flags = m.data.data32[1];
  const std::uint32_t version = flags >> 24;
  if (version < 3 || version > XDND_VERSION) {  // older than anything still spoken, or newer than ours
    drag_.reset();
    return;
  }
  if (flags & 1) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, drag_->source, atoms_[TYPE_LIST], XCB_ATOM_ATOM, 0, 256), nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
      drag_->types.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
  } else {
    for (int i = 2; i < 5; ++i)
      if (m.data.data32[i] != XCB_NONE) drag_->types.push_back(m.data.data32[i]);
  }
}

// What the drag offers, decided once: the files of its uri-list (read now, for the hover),
// else a picture, else text.
void XcbTarget::work_out(xcb_timestamp_t time) {
  Drag& d = *drag_;
  d.read = true;
  const auto has = [&](A a) { return d.lists(atoms_[a]); };
  if (has(URI_LIST)) {
    if (auto list = read(URI_LIST, {atoms_[URI_LIST]}, time, Clock::now() + options_.total_timeout)) {
      for (const std::string_view uri : selection::file_entries(*list)) d.offer.file_uris.emplace_back(uri);
    }
  }
  if (!d.offer.file_uris.empty()) return;
  if (has(IMAGE_PNG)) d.offer.png = true;
  else if (has(UTF8_STRING) || has(TEXT_PLAIN_UTF8)) d.offer.text = true;
}

void XcbTarget::positioned(const xcb_client_message_event_t& m) {
  if (!drag_ || drag_->source != m.data.data32[0] || drag_->window != m.window) return;
  Drag& d = *drag_;
  const xcb_timestamp_t time = m.data.data32[3];
  if (!d.read) work_out(time);
  d.accepted = !d.offer.empty() && !(refusing_ && refusing_());
  // Where the pointer is in the window, and how tall the window is.
  const auto rx = static_cast<std::int16_t>(m.data.data32[2] >> 16), ry = static_cast<std::int16_t>(m.data.data32[2] & 0xFFFF);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, root_, d.window, rx, ry), nullptr);
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, d.window), nullptr);
  d.where.window = d.window;
  if (t) {
    d.where.x = t->dst_x;
    d.where.y = t->dst_y;
  }
  if (g) d.where.height = g->height;
  free(t);
  free(g);
  // Every move is wanted (bit 1): the drop target under the pointer may change anywhere.
  send(d.source, STATUS, d.accepted ? 3u : 2u, 0, 0, d.accepted ? atoms_[ACTION_COPY] : XCB_NONE);
  if (!d.accepted) return;
  News n = d.where;
  n.kind = News::Kind::Updated;
  n.offer = d.offer;
  post_(std::move(n));
}

void XcbTarget::dropped(const xcb_client_message_event_t& m) {
  if (!drag_ || drag_->source != m.data.data32[0] || drag_->window != m.window) return;
  Drag& d = *drag_;
  bool done = false;
  if (d.accepted) {
    const xcb_timestamp_t time = m.data.data32[2];
    const auto end = Clock::now() + options_.total_timeout;
    News n = d.where;
    n.kind = News::Kind::Performed;
    n.offer = d.offer;
    if (n.offer.png) {
      n.offer.bytes = read(IMAGE_PNG, {atoms_[IMAGE_PNG]}, time, end);
    } else if (n.offer.text) {
      // Only the names the drag lists: asking for one it lacks after a refused transfer by
      // pieces would clear the property the source's next piece stands in, so it sends another.
      std::optional<std::string> text;
      if (d.lists(atoms_[UTF8_STRING])) text = read(UTF8_STRING, {atoms_[UTF8_STRING]}, time, end);
      if (!text && d.lists(atoms_[TEXT_PLAIN_UTF8]))
        text = read(TEXT_PLAIN_UTF8, {atoms_[TEXT_PLAIN_UTF8], atoms_[UTF8_STRING]}, time, end);
      if (text && !base::utf8::is_valid(*text)) {
        base::wipe(text->data(), text->size());
        text.reset();
      }
      n.offer.bytes = std::move(text);
    }
    done = !n.offer.file_uris.empty() || n.offer.bytes.has_value();
    // A drop whose data never came ends like a drag that left.
    if (!done) n = News{News::Kind::Exited, d.window, d.where.x, d.where.y, d.where.height, {}};
    post_(std::move(n));
  }
  send(d.source, FINISHED, done ? 1u : 0u, done ? atoms_[ACTION_COPY] : XCB_NONE, 0, 0);
  drag_.reset();
}

void XcbTarget::dispatch(xcb_generic_event_t* ev) {
  if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return;
  const auto& m = *reinterpret_cast<const xcb_client_message_event_t*>(ev);
  if (m.format != 32 || !ours(m.window)) return;
  if (m.type == atoms_[ENTER]) {
    entered(m);
  } else if (m.type == atoms_[POSITION]) {
    positioned(m);
  } else if (m.type == atoms_[LEAVE]) {
    if (drag_ && drag_->source == m.data.data32[0]) {
      if (drag_->accepted) post_(News{News::Kind::Exited, drag_->window, 0, 0, 0, {}});
      drag_.reset();
    }
  } else if (m.type == atoms_[DROP]) {
    dropped(m);
  }
}

}  // namespace

std::expected<std::unique_ptr<Target>, std::string> Target::open(std::function<void(News)> post,
                                                                 std::function<bool()> refusing, Options options) {
  auto target = std::make_unique<XcbTarget>(std::move(post), std::move(refusing), options);
  if (auto error = target->connect()) return std::unexpected(std::move(*error));
  target->start();
  return target;
}

}  // namespace platform::x11::drop_target
