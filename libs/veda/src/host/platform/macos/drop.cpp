#include <veda/host/platform/macos/drop.hpp>

#include <platform/ui/drag.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <map>
#include <mutex>

namespace veda::platform::macos::drop {

namespace dr = ::platform::ui::drag;

namespace {

// The order data types are tried in; TIFF is written as PNG.
constexpr const char* IMAGE_PRIORITY[] = {"public.png",  "public.jpeg", "com.compuserve.gif", "org.webmproject.webp",
                                          "public.heic", "public.tiff"};
// Plain text, after every picture: dropped as a text file.
constexpr const char* TEXT_TYPE = "public.utf8-plain-text";
constexpr const char* PROMISE_TYPE = "com.apple.NSFilePromiseItemMetaData";
constexpr const char* PROMISED_CONTENT = "com.apple.pasteboard.promised-file-content-type";

// Promised files arrive on another thread: their steps wait here for the next take. One
// delivery per drop, however many times the receivers call back.
struct Inbox {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, FileStep>> steps;  // token, step
  std::function<void()> wake;
};

struct Dest {
  std::vector<FileStep> steps;
  std::uint64_t token = 0;
  bool over = false;
  bool muted = false;  // the app's own drag is out: this window does not take it back
  std::shared_ptr<Inbox> inbox;
};

std::map<ViewId, Dest>& dests() {
  thread_local std::map<ViewId, Dest> map;
  return map;
}

std::uint64_t next_token() {
  thread_local std::uint64_t counter = 1;
  const std::uint64_t t = counter;
  counter = counter == UINT64_MAX ? 1 : counter + 1;
  return t;
}

void queue(ViewId view, std::optional<std::uint64_t> token, FileStep step) {
  auto it = dests().find(view);
  if (it == dests().end()) return;
  Dest& d = it->second;
  if (token && *token != d.token) return;
  using K = FileStep::Kind;
  if (step.kind == K::Move && !d.steps.empty() && d.steps.back().kind == K::Move) d.steps.pop_back();
  d.over = step.kind == K::Hover || step.kind == K::Move;
  d.steps.push_back(std::move(step));
}

FileStep at(FileStep::Kind kind, const dr::DraggingInfo& drag, std::vector<std::string> paths = {}) {
  FileStep s;
  s.kind = kind;
  s.has_position = true;
  s.x = static_cast<float>(drag.location[0]);
  s.y = static_cast<float>(drag.view_height - drag.location[1]);
  s.paths = std::move(paths);
  return s;
}

bool has(const dr::PasteboardItem& item, std::string_view type) {
  return std::find(item.types.begin(), item.types.end(), type) != item.types.end();
}

std::optional<std::string> file_path_of(const std::string& url) {
  constexpr std::string_view PREFIX = "file://";
  if (url.rfind(PREFIX, 0) != 0) return std::nullopt;
  std::string rest = url.substr(PREFIX.size());
  if (rest.rfind("localhost", 0) == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // Percent escapes, as a file URL carries them.
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      path.push_back(static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      path.push_back(rest[i]);
    }
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// What the destination takes of one pasteboard item, if anything.
std::optional<Item> item_of(const dr::PasteboardItem& item) {
  if (has(item, "public.file-url")) {
    const auto s = item.strings.find("public.file-url");
    if (s == item.strings.end()) return std::nullopt;
    if (auto path = file_path_of(s->second)) return Item{Item::File{std::move(*path)}};
    return std::nullopt;
  }
  if (has(item, PROMISE_TYPE)) {
    std::optional<std::string> ext;
    if (const auto t = item.strings.find(PROMISED_CONTENT); t != item.strings.end())
      if (auto e = promise_extension(t->second)) ext = std::string(*e);
    return Item{Item::Promise{std::move(ext)}};
  }
  for (const char* type : IMAGE_PRIORITY)
    if (has(item, type)) return Item{Item::Data{type, std::string(data_extension(type).value_or("png"))}};
  if (has(item, TEXT_TYPE)) return Item{Item::Data{TEXT_TYPE, "txt"}};
  return std::nullopt;
}

}  // namespace

std::string Item::hover_path() const {
  if (const auto* f = std::get_if<File>(&v)) return f->path;
  if (const auto* p = std::get_if<Promise>(&v)) return p->extension ? fmt::format("File.{}", *p->extension) : "File";
  const auto& d = std::get<Data>(v);
  return fmt::format("{}.{}", d.type == TEXT_TYPE ? "Text" : "Image", d.extension);
}

std::vector<Item> items(const std::vector<dr::PasteboardItem>& pasteboard) {
  std::vector<Item> out;
  for (const auto& item : pasteboard)
    if (auto one = item_of(item)) out.push_back(std::move(*one));
  return out;
}

DropTarget DropTarget::install(ViewId view, std::function<void()> wake) {
  const std::uint64_t token = next_token();
  Dest d;
  d.token = token;
  d.inbox = std::make_shared<Inbox>();
  d.inbox->wake = std::move(wake);
  dests()[view] = std::move(d);
  return DropTarget(view, token);
}

DropTarget::~DropTarget() {
  if (token_ == 0) return;
  auto it = dests().find(view_);
  if (it != dests().end() && it->second.token == token_) dests().erase(it);
}

std::vector<ViewId> mute_all() {
  std::vector<ViewId> muted;
  for (auto& [view, d] : dests()) {
    if (d.muted) continue;
    d.muted = true;
    muted.push_back(view);
  }
  return muted;
}

void unmute(const std::vector<ViewId>& views) {
  for (const ViewId view : views)
    if (auto it = dests().find(view); it != dests().end()) it->second.muted = false;
}

bool muted(ViewId view) {
  const auto it = dests().find(view);
  return it != dests().end() && it->second.muted;
}

std::uint32_t update(ViewId view, const dr::DraggingInfo& drag) {
  auto it = dests().find(view);
  if (it != dests().end() && it->second.muted) return 0;
  const bool over = it != dests().end() && it->second.over;
  std::uint32_t op = 0;
  if (drag.source_operations & dr::OPERATION_COPY) op = dr::OPERATION_COPY;
  else if (drag.source_operations & dr::OPERATION_GENERIC) op = dr::OPERATION_GENERIC;
  if (op == 0) {
    if (over) queue(view, std::nullopt, FileStep{FileStep::Kind::Leave, false, 0, 0, {}});
    return 0;
  }
  if (over) {
    queue(view, std::nullopt, at(FileStep::Kind::Move, drag));
    return op;
  }
  const auto found = items(drag.items);
  if (found.empty()) return 0;
  std::vector<std::string> paths;
  for (const auto& i : found) paths.push_back(i.hover_path());
  queue(view, std::nullopt, at(FileStep::Kind::Hover, drag, std::move(paths)));
  return op;
}

void exit(ViewId view) {
  auto it = dests().find(view);
  if (it != dests().end() && it->second.over) queue(view, std::nullopt, FileStep{FileStep::Kind::Leave, false, 0, 0, {}});
}

bool prepare(ViewId view) {
  auto it = dests().find(view);
  return it != dests().end() && it->second.over;
}

bool perform(ViewId view, const dr::DraggingInfo& drag) {
  auto it = dests().find(view);
  if (it == dests().end() || it->second.muted) return false;
  const std::uint64_t token = it->second.token;
  const auto inbox = it->second.inbox;
  // The drag is over once dropped, whether or not promised files ever come.
  it->second.over = false;
  std::vector<std::string> paths;
  bool promises = false;
  std::optional<std::string> dir;
  const auto directory = [&]() -> const std::optional<std::string>& {
    if (!dir) {
      if (auto made = new_drop_directory()) dir = *made;
      else std::fprintf(stderr, "veda: %s\n", made.error().c_str());
    }
    return dir;
  };
  for (const auto& source : drag.items) {
    const auto item = item_of(source);
    if (!item) continue;
    if (const auto* f = std::get_if<Item::File>(&item->v)) {
      paths.push_back(f->path);
    } else if (std::holds_alternative<Item::Promise>(item->v)) {
      promises = true;
    } else {
      const auto& d = std::get<Item::Data>(item->v);
      if (!directory()) continue;
      if (d.type == "public.tiff") continue;  // no TIFF conversion here
      std::vector<std::byte> text;
      const std::vector<std::byte>* bytes = nullptr;
      if (const auto b = source.data.find(d.type); b != source.data.end()) bytes = &b->second;
      else if (const auto t = source.strings.find(d.type); d.type == TEXT_TYPE && t != source.strings.end()) {
        const auto* p = reinterpret_cast<const std::byte*>(t->second.data());
        text.assign(p, p + t->second.size());
        bytes = &text;
      }
      if (!bytes) continue;
      std::optional<std::string_view> url;
      if (const auto u = source.strings.find("public.url"); u != source.strings.end()) url = u->second;
      const std::string stem = d.type == TEXT_TYPE ? std::string("text") : data_stem(url);
      auto written = write_data_file(*dir, stem, d.extension, *bytes);
      if (written) paths.push_back(std::move(*written));
    }
  }
  if (promises && token != 0 && directory()) {
    std::size_t expected = 0;
    for (const auto& r : drag.receivers) expected += std::max<std::size_t>(1, r->file_types().size());
    if (expected > 0) {
      struct Receive {
        std::mutex mutex;
        std::size_t left;
        std::vector<std::string> paths;
        bool completed = false;
      };
      auto state = std::make_shared<Receive>();
      state->left = expected;
      state->paths = paths;
      FileStep where = at(FileStep::Kind::Drop, drag);
      for (const auto& r : drag.receivers) {
        r->receive(*dir, [state, inbox, token, where](std::optional<std::string> path, std::optional<std::string> error) {
          std::vector<std::string> done;
          {
            std::lock_guard lock(state->mutex);
            // Deliveries past the expected count, or after the result went out, change nothing.
            if (state->completed) return;
            if (state->left > 0) --state->left;
            if (path && !error) state->paths.push_back(std::move(*path));
            if (state->left > 0) return;
            state->completed = true;
            done = std::move(state->paths);
          }
          FileStep step = where;
          if (done.empty()) step = FileStep{FileStep::Kind::Leave, false, 0, 0, {}};
          else step.paths = std::move(done);
          std::function<void()> wake;
          {
            std::lock_guard lock(inbox->mutex);
            inbox->steps.emplace_back(token, std::move(step));
            wake = inbox->wake;
          }
          if (wake) wake();
        });
      }
      return true;
    }
  }
  if (!paths.empty()) {
    queue(view, token, at(FileStep::Kind::Drop, drag, std::move(paths)));
    return true;
  }
  queue(view, token, FileStep{FileStep::Kind::Leave, false, 0, 0, {}});
  return false;
}

std::vector<FileStep> take(ViewId view) {
  auto it = dests().find(view);
  if (it == dests().end()) return {};
  Dest& d = it->second;
  std::vector<std::pair<std::uint64_t, FileStep>> arrived;
  {
    std::lock_guard lock(d.inbox->mutex);
    arrived.swap(d.inbox->steps);
  }
  for (auto& [token, step] : arrived) queue(view, token, std::move(step));
  return std::exchange(d.steps, {});
}

}  // namespace veda::platform::macos::drop
