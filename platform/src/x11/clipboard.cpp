// The X display's CLIPBOARD selection behind the pasteboard: a connection of its own on a
// thread of its own, asleep in poll(2) until the server or a caller has something. It owns
// the selection for this process (so the content outlives every window), answers other
// clients' conversions, INCR for large ones, and converts other owners' content under caps.
#include <platform/pasteboard.hpp>

#include "pasteboard/system.hpp"
#include "x11/selection_read.hpp"

#include <base/utf8.hpp>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <thread>

namespace platform::pasteboard {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

enum A : std::uint8_t {
  CLIPBOARD,
  TARGETS,
  TIMESTAMP,
  INCR,
  UTF8_STRING,
  TEXT_PLAIN_UTF8,
  TEXT,  // the owner's choice of encoding, for older clients
  TEXT_HTML,
  TEXT_RTF,
  IMAGE_PNG,
  IMAGE_TIFF,
  URI_LIST,
  PASSWORD_HINT,
  CLIPBOARD_MANAGER,
  SAVE_TARGETS,
  TRANSFER,  // our window's property that conversions land in
  STAMP,     // our window's property touched to learn the server's time
  SAVE_LIST,
  ATOM_COUNT,
};
constexpr const char* ATOM_NAMES[ATOM_COUNT] = {
    "CLIPBOARD",       "TARGETS",
    "TIMESTAMP",       "INCR",
    "UTF8_STRING",     "text/plain;charset=utf-8",
    "TEXT",
    "text/html",       "text/rtf",
    "image/png",       "image/tiff",
    "text/uri-list",   "x-kde-passwordManagerHint",
    "CLIPBOARD_MANAGER", "SAVE_TARGETS",
    "VELLORAN_CLIPBOARD", "VELLORAN_STAMP",
    "VELLORAN_SAVE_TARGETS",
};

// The data targets offered for a form, in the order other programs prefer them. STRING is a
// predefined atom, so it has no slot of its own: ATOM_COUNT stands for it here.
struct Offer {
  A target;
  Form form;
};
constexpr A STRING_TARGET = ATOM_COUNT;
constexpr Offer OFFERS[] = {
    {UTF8_STRING, Form::String}, {TEXT_PLAIN_UTF8, Form::String}, {STRING_TARGET, Form::String},
    {TEXT, Form::String},        {TEXT_HTML, Form::Html},          {TEXT_RTF, Form::Rtf},
    {IMAGE_PNG, Form::Png},      {IMAGE_TIFF, Form::Tiff},         {URI_LIST, Form::FileUrl},
};

// ICCCM's STRING is Latin-1: each character beyond it becomes one "?", and text that is not
// UTF-8 at all is taken byte for byte. False when something was replaced.
bool utf8_to_latin1(std::string_view s, std::string& out) {
  if (!base::utf8::is_valid(s)) {
    out.assign(s);
    return false;
  }
  bool exact = true;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 1) out.push_back(static_cast<char>(c));
    else if (n == 2 && c <= 0xC3)
      out.push_back(static_cast<char>(((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu)));
    else {
      out.push_back('?');
      exact = false;
    }
    i += n;
  }
  return exact;
}

base::SecretString latin1_to_utf8(std::string_view s) {
  base::SecretString out;
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out.push_back(ch);
    else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The file entries of a uri-list, one item each; comments and other schemes are dropped.
std::vector<Item> file_items(std::string_view list) {
  std::vector<Item> out;
  for (const std::string_view line : x11::selection::file_entries(list))
    out.push_back(Item{{Entry{Form::FileUrl, base::SecretString(line)}}});
  return out;
}

struct Owned {
  std::shared_ptr<const std::vector<Item>> items;
  bool exclude = false;
  xcb_timestamp_t time = 0;
};

// An INCR transfer to another client, advanced each time it deletes the property.
struct Outgoing {
  xcb_window_t requestor = 0;
  xcb_atom_t property = 0;
  xcb_atom_t type = 0;
  std::shared_ptr<const std::vector<Item>> keep;  // holds `data` alive
  std::string_view data;
  std::size_t offset = 0;
  bool finished = false;  // the closing empty chunk went out
  Deadline stale_at;
};

constexpr auto OUTGOING_PATIENCE = std::chrono::seconds(10);

class X11Board final : public system::Board {
 public:
  static std::expected<std::shared_ptr<X11Board>, std::string> open(const X11Options& options);
  ~X11Board() override;

  std::optional<Error> set(std::vector<Item> items, bool exclude) override;
  std::optional<Error> clear() override;
  std::vector<Item> read(bool text_only) override;
  std::int64_t change_count() override { return count_.load(); }
  bool excluded() override;
  void hand_over() override;

 private:
  explicit X11Board(const X11Options& options) : options_(options) {}
  std::optional<std::string> connect();

  // Runs `job` on the clipboard thread; none when it did not finish by `deadline`.
  template <class R>
  std::optional<R> call(std::function<R()> job, Deadline deadline);
  void run();
  void dispatch(xcb_generic_event_t* ev);
  // Dispatches events until one matches; none at the deadline or on a broken connection.
  xcb_generic_event_t* wait_for(const std::function<bool(xcb_generic_event_t*)>& match, Deadline deadline);
  std::optional<xcb_timestamp_t> server_time(Deadline deadline);

  std::optional<Error> own(std::shared_ptr<const std::vector<Item>> items, bool exclude);
  std::optional<Error> disown();
  void serve(const xcb_selection_request_event_t& req);
  std::vector<xcb_atom_t> offered(const Owned& o) const;
  xcb_atom_t atom(A a) const { return a == STRING_TARGET ? xcb_atom_t{XCB_ATOM_STRING} : atoms_[a]; }
  // The bytes for a target and the type they are given as; `scratch` holds converted ones.
  struct Data {
    std::string_view bytes;
    xcb_atom_t type;
  };
  std::optional<Data> data_for(const Owned& o, xcb_atom_t target, std::string& scratch) const;
  void advance(Outgoing& out);
  void on_owner_change(const xcb_xfixes_selection_notify_event_t& ev);

  std::vector<Item> fetch(bool text_only);
  // One conversion of the selection; none when refused, too large, mistyped or unfinished.
  std::optional<std::string> convert(xcb_atom_t target, std::span<const xcb_atom_t> types, xcb_timestamp_t time,
                                     Deadline end);
  std::optional<std::vector<xcb_atom_t>> convert_targets(xcb_timestamp_t time, Deadline end);
  void handover_job();

  X11Options options_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t win_ = 0;
  xcb_atom_t atoms_[ATOM_COUNT] = {};
  std::uint8_t xfixes_event_ = 0;
  std::size_t chunk_ = 0;
  int wake_fd_ = -1;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> broken_{false};
  std::mutex jobs_mutex_;
  std::deque<std::function<void()>> jobs_;

  // What this process offers; read by callers for their own content without a round trip.
  mutable std::mutex owned_mutex_;
  std::optional<Owned> owned_;
  std::atomic<std::int64_t> count_{0};
  // Owner changes this board made itself, not to be counted twice.
  std::deque<std::pair<xcb_window_t, xcb_timestamp_t>> own_changes_;
  std::vector<Outgoing> outgoing_;

  // The last read of another owner, reused while the count stands (lengths, then read).
  std::mutex cache_mutex_;
  std::optional<std::pair<std::int64_t, std::vector<Item>>> cache_;
};

std::expected<std::shared_ptr<X11Board>, std::string> X11Board::open(const X11Options& options) {
  std::shared_ptr<X11Board> board(new X11Board(options));
  if (auto error = board->connect()) return std::unexpected(std::move(*error));
  board->thread_ = std::thread([b = board.get()] {
    pthread_setname_np(pthread_self(), "velloran-clip");
    b->run();
  });
  return board;
}

std::optional<std::string> X11Board::connect() {
  int screen_number = 0;
  c_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c_)) return "cannot open the X display";
  const xcb_setup_t* setup = xcb_get_setup(c_);
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return "the X display has no screen";
  const xcb_screen_t* screen = it.data;
  if (!x11::selection::intern(c_, ATOM_NAMES, atoms_)) return "the X display refused the clipboard's atoms";
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
  if (!ext || !ext->present) return "the X display has no XFixes";
  xfixes_event_ = ext->first_event;
  free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
  win_ = xcb_generate_id(c_);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, win_, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_xfixes_select_selection_input(c_, win_, atoms_[CLIPBOARD],
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // A chunk well inside the largest request, so an INCR piece always fits.
  const std::size_t max_request = std::size_t{xcb_get_maximum_request_length(c_)} * 4;
  chunk_ = std::min<std::size_t>(std::size_t{256} << 10, max_request > 4096 ? max_request - 1024 : 1024);
  xcb_flush(c_);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return "the clipboard's wake descriptor could not be made";
  return std::nullopt;
}

X11Board::~X11Board() {
  if (thread_.joinable()) {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  // Closing the connection gives up the selection; XFixes tells the other clients.
  if (c_) xcb_disconnect(c_);
}

template <class R>
std::optional<R> X11Board::call(std::function<R()> job, Deadline deadline) {
  if (broken_) return std::nullopt;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
  auto result = task->get_future();
  {
    const std::lock_guard lock(jobs_mutex_);
    jobs_.push_back([task] { (*task)(); });
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (result.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return result.get();
}

void X11Board::run() {
  while (!stop_) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      dispatch(ev);
      free(ev);
    }
    std::deque<std::function<void()>> jobs;
    {
      const std::lock_guard lock(jobs_mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) {
      broken_ = true;
      break;
    }
    // Asleep unless an INCR transfer to a client can go stale.
    int timeout = -1;
    const auto now = Clock::now();
    std::erase_if(outgoing_, [&](const Outgoing& o) { return o.stale_at <= now; });
    for (const auto& o : outgoing_) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(o.stale_at - now).count();
      timeout = timeout < 0 ? static_cast<int>(ms) : std::min(timeout, static_cast<int>(ms));
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Events already read into XCB's queue would not wake poll.
    if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) {
      dispatch(ev);
      free(ev);
      continue;
    }
    poll(fds, 2, timeout);
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
    }
  }
  // Jobs still queued finish with nothing: their callers stop waiting at their deadlines.
  const std::lock_guard lock(jobs_mutex_);
  jobs_.clear();
}

xcb_generic_event_t* X11Board::wait_for(const std::function<bool(xcb_generic_event_t*)>& match, Deadline deadline) {
  for (;;) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
      if (match(ev)) return ev;
      dispatch(ev);
      free(ev);
    }
    xcb_flush(c_);
    if (xcb_connection_has_error(c_) || stop_) return nullptr;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    // The wake descriptor too, so that closing the board never waits out a silent owner.
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(left));
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
    }
  }
}

std::optional<xcb_timestamp_t> X11Board::server_time(Deadline deadline) {
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, win_, atoms_[STAMP], XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c_);
  xcb_generic_event_t* ev = wait_for(
      [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return p->window == win_ && p->atom == atoms_[STAMP];
      },
      deadline);
  if (!ev) return std::nullopt;
  const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t*>(ev)->time;
  free(ev);
  return time;
}

void X11Board::dispatch(xcb_generic_event_t* ev) {
  const std::uint8_t type = ev->response_type & 0x7F;
  if (type == XCB_SELECTION_REQUEST) {
    serve(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
  } else if (type == XCB_SELECTION_CLEAR) {
    const auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
    if (e->selection == atoms_[CLIPBOARD]) {
      const std::lock_guard lock(owned_mutex_);
      if (owned_ && e->time >= owned_->time) owned_.reset();
    }
  } else if (type == XCB_PROPERTY_NOTIFY) {
    const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
    if (e->state != XCB_PROPERTY_DELETE) return;
    for (auto& o : outgoing_)
      if (o.requestor == e->window && o.property == e->atom) {
        advance(o);
        break;
      }
    std::erase_if(outgoing_, [](const Outgoing& o) { return o.finished; });
  } else if (xfixes_event_ && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
    on_owner_change(*reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev));
  }
}

void X11Board::on_owner_change(const xcb_xfixes_selection_notify_event_t& ev) {
  if (ev.selection != atoms_[CLIPBOARD]) return;
  if (ev.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
    const auto mine = std::find(own_changes_.begin(), own_changes_.end(), std::pair{ev.owner, ev.selection_timestamp});
    if (mine != own_changes_.end()) {
      // Counted when it was made; older ones of ours can no longer come.
      own_changes_.erase(own_changes_.begin(), mine + 1);
      return;
    }
  }
  if (ev.owner != win_) {
    const std::lock_guard lock(owned_mutex_);
    owned_.reset();
  }
  ++count_;
}

std::optional<Error> X11Board::own(std::shared_ptr<const std::vector<Item>> items, bool exclude) {
  const Deadline end = Clock::now() + options_.step_timeout;
  const auto time = server_time(end);
  if (!time) return Error{"the X display did not answer"};
  {
    // Owned before the server says so, so that a request racing the change is answered.
    const std::lock_guard lock(owned_mutex_);
    owned_ = Owned{std::move(items), exclude, *time};
  }
  xcb_set_selection_owner(c_, win_, atoms_[CLIPBOARD], *time);
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[CLIPBOARD]), nullptr);
  const bool taken = r && r->owner == win_;
  free(r);
  if (!taken) {
    const std::lock_guard lock(owned_mutex_);
    owned_.reset();
    return Error{"the X display kept the clipboard's other owner"};
  }
  own_changes_.emplace_back(win_, *time);
  ++count_;
  return std::nullopt;
}

std::optional<Error> X11Board::disown() {
  const auto time = server_time(Clock::now() + options_.step_timeout);
  if (!time) return Error{"the X display did not answer"};
  {
    const std::lock_guard lock(owned_mutex_);
    owned_.reset();
  }
  xcb_set_selection_owner(c_, XCB_NONE, atoms_[CLIPBOARD], *time);
  own_changes_.emplace_back(XCB_NONE, *time);
  ++count_;
  xcb_flush(c_);
  return std::nullopt;
}

std::vector<xcb_atom_t> X11Board::offered(const Owned& o) const {
  std::vector<xcb_atom_t> out{atoms_[TARGETS], atoms_[TIMESTAMP]};
  for (const Offer& offer : OFFERS) {
    const bool has = std::any_of(o.items->begin(), o.items->end(), [&](const Item& i) { return i.find(offer.form); });
    if (has) out.push_back(atom(offer.target));
  }
  if (o.exclude) out.push_back(atoms_[PASSWORD_HINT]);
  return out;
}

std::optional<X11Board::Data> X11Board::data_for(const Owned& o, xcb_atom_t target, std::string& scratch) const {
  if (o.exclude && target == atoms_[PASSWORD_HINT]) return Data{"secret", target};
  for (const Offer& offer : OFFERS) {
    if (atom(offer.target) != target) continue;
    if (offer.form == Form::FileUrl) {
      // Every item's file, one line each, as uri-lists end their lines.
      for (const Item& item : *o.items)
        if (const Entry* e = item.find(Form::FileUrl)) scratch.append(e->data.view()).append("\r\n");
      if (scratch.empty()) return std::nullopt;
      return Data{scratch, target};
    }
    for (const Item& item : *o.items) {
      const Entry* e = item.find(offer.form);
      if (!e) continue;
      if (offer.target != STRING_TARGET && offer.target != TEXT) return Data{e->data.view(), target};
      // TEXT goes as STRING when Latin-1 holds the text, else as UTF-8, the owner's choice.
      const bool exact = utf8_to_latin1(e->data.view(), scratch);
      if (offer.target == TEXT && !exact) {
        base::wipe(scratch.data(), scratch.size());
        scratch.clear();
        return Data{e->data.view(), atoms_[UTF8_STRING]};
      }
      return Data{scratch, XCB_ATOM_STRING};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void X11Board::serve(const xcb_selection_request_event_t& req) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = req.time;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.property = XCB_NONE;
  // Obsolete requestors name no property: the target stands for it.
  const xcb_atom_t property = req.property == XCB_NONE ? req.target : req.property;
  std::optional<Owned> o;
  {
    const std::lock_guard lock(owned_mutex_);
    o = owned_;
  }
  const bool in_time = o && (req.time == XCB_CURRENT_TIME || req.time >= o->time);
  if (o && in_time && req.selection == atoms_[CLIPBOARD] && req.owner == win_) {
    if (req.target == atoms_[TARGETS]) {
      const auto list = offered(*o);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(list.size()), list.data());
      reply.property = property;
    } else if (req.target == atoms_[TIMESTAMP]) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_INTEGER, 32, 1, &o->time);
      reply.property = property;
    } else {
      std::string scratch;
      if (const auto found = data_for(*o, req.target, scratch)) {
        const std::string_view* data = &found->bytes;
        if (data->size() > chunk_) {
          // Too large for one property: INCR, one chunk each time the requestor deletes it.
          const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c_, req.requestor, XCB_CW_EVENT_MASK, &mask);
          const auto size = static_cast<std::uint32_t>(data->size());
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, atoms_[INCR], 32, 1, &size);
          Outgoing out{req.requestor, property, found->type, o->items, *data, 0, false,
                       Clock::now() + OUTGOING_PATIENCE};
          if (!scratch.empty()) {
            // The bytes were made for this request (a uri-list, Latin-1): keep them with the
            // transfer.
            auto held = std::make_shared<std::vector<Item>>();
            held->push_back(Item{{Entry{Form::FileUrl, base::SecretString(scratch)}}});
            out.data = held->front().entries.front().data.view();
            out.keep = std::move(held);
          }
          std::erase_if(outgoing_, [&](const Outgoing& g) {
            return g.requestor == req.requestor && g.property == property;
          });
          outgoing_.push_back(std::move(out));
        } else {
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, found->type, 8,
                              static_cast<std::uint32_t>(data->size()), data->data());
        }
        reply.property = property;
      }
      base::wipe(scratch.data(), scratch.size());
    }
  }
  xcb_send_event(c_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
  xcb_flush(c_);
}

void X11Board::advance(Outgoing& out) {
  if (out.offset >= out.data.size()) {
    // The empty piece that ends the transfer, once the last one was taken.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8, 0, nullptr);
    out.finished = true;
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c_, out.requestor, XCB_CW_EVENT_MASK, &none);
  } else {
    const std::size_t n = std::min(chunk_, out.data.size() - out.offset);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8,
                        static_cast<std::uint32_t>(n), out.data.data() + out.offset);
    out.offset += n;
    out.stale_at = Clock::now() + OUTGOING_PATIENCE;
  }
  xcb_flush(c_);
}

std::optional<std::string> X11Board::convert(xcb_atom_t target, std::span<const xcb_atom_t> types,
                                             xcb_timestamp_t time, Deadline end) {
  const x11::selection::Reader reader{
      .connection = c_,
      .window = win_,
      .property = atoms_[TRANSFER],
      .incr = atoms_[INCR],
      .max_bytes = options_.max_bytes,
      .step_timeout = options_.step_timeout,
      .wait_for = [this](const std::function<bool(xcb_generic_event_t*)>& match, Deadline d) {
        return wait_for(match, d);
      },
  };
  return x11::selection::convert(reader, atoms_[CLIPBOARD], target, types, time, end);
}

std::optional<std::vector<xcb_atom_t>> X11Board::convert_targets(xcb_timestamp_t time, Deadline end) {
  xcb_delete_property(c_, win_, atoms_[TRANSFER]);
  xcb_convert_selection(c_, win_, atoms_[CLIPBOARD], atoms_[TARGETS], atoms_[TRANSFER], time);
  xcb_flush(c_);
  xcb_generic_event_t* ev = wait_for(
      [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        return n->requestor == win_ && n->target == atoms_[TARGETS] && n->time == time;
      },
      std::min(end, Clock::now() + options_.step_timeout));
  if (!ev) return std::nullopt;
  const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
  free(ev);
  if (property == XCB_NONE) return std::nullopt;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c_, xcb_get_property(c_, 1, win_, atoms_[TRANSFER], XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (!r) return std::nullopt;
  std::optional<std::vector<xcb_atom_t>> out;
  if (r->format == 32 && (r->type == XCB_ATOM_ATOM || r->type == atoms_[TARGETS])) {
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    out.emplace(v, v + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  return out;
}

std::vector<Item> X11Board::fetch(bool text_only) {
  const Deadline end = Clock::now() + options_.total_timeout;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[CLIPBOARD]), nullptr);
  const bool none = !owner || owner->owner == XCB_NONE;
  free(owner);
  if (none) return {};
  const auto time = server_time(std::min(end, Clock::now() + options_.step_timeout));
  if (!time) return {};
  const auto targets = convert_targets(*time, end);
  if (!targets) return {};
  const auto has = [&](A a) { return std::find(targets->begin(), targets->end(), atoms_[a]) != targets->end(); };
  const auto get = [&](A a, std::initializer_list<xcb_atom_t> types) -> std::optional<std::string> {
    if (!has(a) || Clock::now() >= end) return std::nullopt;
    return convert(atoms_[a], std::span(types.begin(), types.size()), *time, end);
  };
  Item first;
  const auto add = [&](Form form, std::optional<std::string> data, bool text) {
    if (!data) return;
    if (!text || base::utf8::is_valid(*data)) first.entries.push_back({form, base::SecretString(*data)});
    base::wipe(data->data(), data->size());
  };
  // The plain text from the best target the owner has.
  if (auto t = get(UTF8_STRING, {atoms_[UTF8_STRING]})) add(Form::String, std::move(t), true);
  else if (auto p = get(TEXT_PLAIN_UTF8, {atoms_[TEXT_PLAIN_UTF8], atoms_[UTF8_STRING]})) add(Form::String, std::move(p), true);
  else if (std::find(targets->begin(), targets->end(), XCB_ATOM_STRING) != targets->end()) {
    const xcb_atom_t types[] = {XCB_ATOM_STRING};
    if (auto s = convert(XCB_ATOM_STRING, types, *time, end)) {
      first.entries.push_back({Form::String, latin1_to_utf8(*s)});
      base::wipe(s->data(), s->size());
    }
  }
  std::vector<Item> files;
  if (!text_only) {
    add(Form::Html, get(TEXT_HTML, {atoms_[TEXT_HTML], atoms_[UTF8_STRING]}), true);
    add(Form::Rtf, get(TEXT_RTF, {atoms_[TEXT_RTF], XCB_ATOM_STRING}), false);
    add(Form::Png, get(IMAGE_PNG, {atoms_[IMAGE_PNG]}), false);
    add(Form::Tiff, get(IMAGE_TIFF, {atoms_[IMAGE_TIFF]}), false);
    if (auto list = get(URI_LIST, {atoms_[URI_LIST]})) {
      files = file_items(*list);
      base::wipe(list->data(), list->size());
    }
  }
  std::vector<Item> out;
  if (!first.entries.empty() || !files.empty()) {
    if (!files.empty()) {
      first.entries.push_back(std::move(files.front().entries.front()));
      files.erase(files.begin());
    }
    out.push_back(std::move(first));
    for (auto& f : files) out.push_back(std::move(f));
  }
  return out;
}

std::optional<Error> X11Board::set(std::vector<Item> items, bool exclude) {
  auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
  const auto done = call<std::optional<Error>>([this, shared, exclude] { return own(shared, exclude); },
                                               Clock::now() + options_.step_timeout * 2);
  if (!done) return Error{"the X display did not answer"};
  return *done;
}

std::optional<Error> X11Board::clear() {
  const auto done = call<std::optional<Error>>([this] { return disown(); }, Clock::now() + options_.step_timeout * 2);
  if (!done) return Error{"the X display did not answer"};
  return *done;
}

bool X11Board::excluded() {
  const std::lock_guard lock(owned_mutex_);
  return owned_ && owned_->exclude;
}

std::vector<Item> X11Board::read(bool text_only) {
  {
    // Our own content needs no trip through the server.
    const std::lock_guard lock(owned_mutex_);
    if (owned_) return *owned_->items;
  }
  const std::int64_t count = count_.load();
  if (!text_only) {
    const std::lock_guard lock(cache_mutex_);
    if (cache_ && cache_->first == count) return cache_->second;
  }
  const auto got = call<std::vector<Item>>([this, text_only] { return fetch(text_only); },
                                           Clock::now() + options_.total_timeout + options_.step_timeout);
  if (!got) return {};
  if (!text_only) {
    const std::lock_guard lock(cache_mutex_);
    cache_.emplace(count, *got);
  }
  return *got;
}

void X11Board::handover_job() {
  {
    const std::lock_guard lock(owned_mutex_);
    if (!owned_) return;
  }
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[CLIPBOARD_MANAGER]), nullptr);
  const bool manager = r && r->owner != XCB_NONE;
  free(r);
  if (!manager) return;
  const auto time = server_time(Clock::now() + options_.step_timeout);
  if (!time) return;
  std::vector<xcb_atom_t> save;
  {
    const std::lock_guard lock(owned_mutex_);
    if (!owned_) return;
    // A secret stays out of the manager's keeping.
    if (owned_->exclude) return;
    save = offered(*owned_);
  }
  std::erase_if(save, [&](xcb_atom_t a) { return a == atoms_[TARGETS] || a == atoms_[TIMESTAMP]; });
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win_, atoms_[SAVE_LIST], XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(save.size()), save.data());
  xcb_convert_selection(c_, win_, atoms_[CLIPBOARD_MANAGER], atoms_[SAVE_TARGETS], atoms_[SAVE_LIST], *time);
  xcb_flush(c_);
  // The manager converts our targets meanwhile; the wait serves it.
  xcb_generic_event_t* ev = wait_for(
      [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
        return reinterpret_cast<xcb_selection_notify_event_t*>(e)->selection == atoms_[CLIPBOARD_MANAGER];
      },
      Clock::now() + options_.step_timeout * 2);
  free(ev);
  // Pieces of a transfer still running finish before the connection closes.
  const Deadline end = Clock::now() + options_.step_timeout;
  while (!outgoing_.empty() && Clock::now() < end) {
    xcb_generic_event_t* none = wait_for([](xcb_generic_event_t*) { return false; },
                                         std::min(end, Clock::now() + std::chrono::milliseconds(50)));
    free(none);
  }
}

void X11Board::hand_over() {
  const auto limit = options_.step_timeout * 4;
  call<bool>(
      [this] {
        handover_job();
        return true;
      },
      Clock::now() + limit);
}

}  // namespace

std::optional<Error> use_x11(const X11Options& options) {
  auto board = X11Board::open(options);
  if (!board) return Error{board.error()};
  system::install(std::move(*board));
  return std::nullopt;
}

}  // namespace platform::pasteboard
