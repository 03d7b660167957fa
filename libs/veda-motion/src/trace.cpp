#include <dovu_diradi/trace.hpp>

#include <base/panic.hpp>

#include <charconv>
#include <cmath>

namespace dovu_diradi::trace {
namespace {

void put_double(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void put_float(std::string& out, float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void put_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Rounded in double to `scale` (100 or 1000) parts, then written shortest.
void put_rounded(std::string& out, double v, double scale) { put_double(out, std::round(v * scale) / scale); }

float round2f(float v) { return std::round(v * 100.0f) / 100.0f; }

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void open_section(std::string& line, const char* key) {
  line += ",\"";
  line += key;
  line += "\":[";
}

}  // namespace

bool StringSink::write(std::string_view bytes) {
  text_.append(bytes);
  return true;
}

std::unique_ptr<FileSink> FileSink::create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  return std::unique_ptr<FileSink>(new FileSink(f));
}

FileSink::~FileSink() { std::fclose(file_); }

bool FileSink::write(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size(); }

bool FileSink::flush() { return std::fflush(file_) == 0; }

std::string json_str(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      static constexpr char HEX[] = "0123456789abcdef";
      out += "\\u00";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

void TraceChannels::sample(std::string_view name, std::string_view kind, float value) {
  if (!std::isfinite(value)) return;
  if (kind != "level" && kind != "phase" && kind != "position") base::panic("unknown trace channel kind");
  auto it = index_.find(std::string(name));
  std::size_t at;
  if (it == index_.end()) {
    at = channels_.size();
    Channel c;
    c.name = std::string(name);
    c.kind = std::string(kind);
    channels_.push_back(std::move(c));
    index_.emplace(std::string(name), at);
  } else {
    at = it->second;
  }
  Channel& c = channels_[at];
  if (c.kind != kind) {
    c.kind = std::string(kind);
    c.described = false;
  }
  c.has_value = true;
  c.value = std::round(static_cast<double>(value) * 10000.0) / 10000.0;
}

void TraceChannels::owner(std::string_view name, std::uint32_t owner, std::string_view unit) {
  auto it = index_.find(std::string(name));
  if (it == index_.end()) return;
  Channel& c = channels_[it->second];
  if (!c.owner || c.owner->first != owner || c.owner->second != unit) {
    c.owner = std::pair{owner, std::string(unit)};
    c.described = false;
  }
}

void TraceChannels::remove(std::string_view name) {
  auto it = index_.find(std::string(name));
  if (it != index_.end()) channels_[it->second].has_value = false;
}

void TraceChannels::write_json(std::string& out) {
  defs_.clear();
  values_.clear();
  gone_.clear();
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    Channel& c = channels_[i];
    const std::uint64_t id = i + 1;
    if (c.has_value && !c.described) {
      if (!defs_.empty()) defs_ += ',';
      defs_ += "{\"id\":";
      put_uint(defs_, id);
      defs_ += ",\"name\":" + json_str(c.name) + ",\"kind\":" + json_str(c.kind);
      if (c.owner) {
        defs_ += ", \"owner\":";
        put_uint(defs_, c.owner->first);
        defs_ += ",\"unit\":" + json_str(c.owner->second);
      }
      defs_ += '}';
      c.described = true;
    }
    if (c.has_value && (!c.had_value || c.value != c.previous_value)) {
      if (!values_.empty()) values_ += ',';
      values_ += '[';
      put_uint(values_, id);
      values_ += ',';
      put_double(values_, c.value);
      values_ += ']';
    }
    if (!c.has_value && c.had_value) {
      if (!gone_.empty()) gone_ += ',';
      put_uint(gone_, id);
    }
    c.had_value = c.has_value;
    c.previous_value = c.value;
  }
  const std::pair<const char*, std::string*> parts[] = {{"cm", &defs_}, {"c", &values_}, {"cg", &gone_}};
  for (const auto& [key, list] : parts) {
    if (list->empty()) continue;
    open_section(out, key);
    out += *list;
    out += ']';
  }
}

MotionTrace::MotionTrace(std::unique_ptr<Sink> sink, double rate, float scale, std::string default_class,
                         std::string default_host)
    : default_class_(std::move(default_class)),
      default_host_(std::move(default_host)),
      sink_(std::move(sink)),
      rate_(rate),
      scale_(scale) {}

MotionTrace::~MotionTrace() {
  if (sink_) (void)sink_->flush();
}

std::uint32_t MotionTrace::short_id(NodeId node) {
  auto it = ids_.find(node);
  if (it != ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(ids_.size() + 1);
  ids_.emplace(node, id);
  return id;
}

void MotionTrace::event(std::string_view text) { events_.emplace_back(text); }

bool MotionTrace::set_namespace(NodeId node, std::optional<std::pair<std::string, std::string>> ns) {
  auto it = namespaces_.find(node);
  if (!ns) {
    if (it == namespaces_.end()) return false;
    namespaces_.erase(it);
    return true;
  }
  if (it != namespaces_.end() && it->second == *ns) return false;
  namespaces_[node] = std::move(*ns);
  return true;
}

bool MotionTrace::set_name(NodeId node, std::optional<std::string> name) {
  auto it = names_.find(node);
  if (!name) {
    if (it == names_.end()) return false;
    names_.erase(it);
    return true;
  }
  if (it != names_.end() && it->second == *name) return false;
  names_[node] = std::move(*name);
  return true;
}

void MotionTrace::channel(std::string_view name, std::string_view kind, float value) {
  channels_.sample(name, kind, value);
}

void MotionTrace::frame(std::span<const scene::Presented> presented, std::span<const NodeId> removed,
                        std::span<const store::MotionEvent> events, std::span<const scene::Intent> intents,
                        double time) {
  const double m = time * 1000.0;
  std::uint64_t n = 1;
  if (has_previous_) {
    const double r = std::round((m - previous_time_) / (1000.0 / rate_));
    if (r >= 1) n = static_cast<std::uint64_t>(r);  // NaN and below 1 count as 1
  }
  has_previous_ = true;
  previous_time_ = m;
  line_.clear();
  line_ += "{\"t\":";
  put_rounded(line_, m, 1000);
  line_ += ",\"n\":";
  put_uint(line_, n);
  line_ += ",\"sc\":";
  put_float(line_, scale_);

  if (!events.empty() || !events_.empty()) {
    open_section(line_, "ev");
    bool first = true;
    auto add = [&](const std::string& text) {
      if (!first) line_ += ',';
      first = false;
      line_ += json_str(text);
    };
    for (const store::MotionEvent& e : events) {
      std::string text;
      if (e.kind == store::MotionEvent::Kind::Completed) {
        text = "completed #" + std::to_string(e.token) + (e.finished ? "" : " (replaced)");
      } else {
        text = "settled " + std::to_string(e.node) + ":" + std::to_string(e.prop);
      }
      add(text);
    }
    for (const std::string& t : events_) add(t);
    events_.clear();
    line_ += ']';
  }

  if (!intents.empty()) {
    open_section(line_, "ai");
    bool first = true;
    for (const scene::Intent& in : intents) {
      if (!first) line_ += ',';
      first = false;
      scene::Rect rect{};
      for (const scene::Presented& p : presented)
        if (p.id == in.node) rect = p.rect;
      line_ += '[';
      put_uint(line_, short_id(in.node));
      for (const float v : {rect.x, rect.y, rect.width, rect.height}) {
        line_ += ',';
        put_rounded(line_, v, 100);
      }
      line_ += ',';
      put_uint(line_, in.bits);
      line_ += ',';
      put_double(line_, std::round(static_cast<double>(in.value) * 1000.0));
      line_ += ']';
    }
    line_ += ']';
  }

  m_.clear();
  e_.clear();
  for (const scene::Presented& p : presented) {
    const std::uint32_t id = short_id(p.id);
    auto name_it = names_.find(p.id);
    const std::string name = name_it != names_.end() ? name_it->second : std::to_string(p.id);
    auto ns = namespaces_.find(p.id);
    const std::string& cls = ns != namespaces_.end() ? ns->second.first : default_class_;
    const std::string& host = ns != namespaces_.end() ? ns->second.second : default_host_;
    auto known = identities_.find(p.id);
    if (known == identities_.end() || known->second.name != name || known->second.cls != cls ||
        known->second.host != host) {
      if (!m_.empty()) m_ += ',';
      m_ += "{\"id\":";
      put_uint(m_, id);
      m_ += ",\"cls\":" + json_str(cls) + ",\"nm\":" + json_str(name) + ",\"host\":" + json_str(host);
      if (p.parent) {
        m_ += ",\"pv\":";
        put_uint(m_, short_id(*p.parent));
      }
      m_ += '}';
      identities_[p.id] = Identity{name, cls, host};
    }
    const auto& in = p.mask.insets;
    const bool clip = in[0] > 0.25f || in[1] > 0.25f || in[2] > 0.25f || in[3] > 0.25f;
    const float nan = std::nanf("");
    const float clip_v[4] = {clip ? p.rect.x + in[0] : nan, clip ? p.rect.y + in[1] : nan,
                             clip ? std::fmax(p.rect.width - in[0] - in[2], 0.0f) : nan,
                             clip ? std::fmax(p.rect.height - in[1] - in[3], 0.0f) : nan};
    Sample s;
    const float raw[11] = {p.rect.x, p.rect.y, p.rect.width, p.rect.height, p.opacity, p.corners.top_left,
                           clip_v[0], clip_v[1], clip_v[2], clip_v[3], 0.0f};
    for (int k = 0; k < 11; ++k) s.v[k] = round2f(raw[k]);
    s.flags = p.bits;
    auto last = last_samples_.find(id);
    if (last != last_samples_.end()) {
      bool equal = last->second.flags == s.flags;
      for (int k = 0; k < 11 && equal; ++k) equal = same(last->second.v[k], s.v[k]);
      if (equal) continue;
    }
    last_samples_[id] = s;
    if (!e_.empty()) e_ += ',';
    e_ += '[';
    put_uint(e_, id);
    for (const float v : {p.rect.x, p.rect.y, p.rect.width, p.rect.height}) {
      e_ += ',';
      put_rounded(e_, v, 100);
    }
    e_ += ',';
    put_rounded(e_, p.opacity, 1000);
    e_ += ',';
    put_rounded(e_, p.corners.top_left, 100);
    e_ += ',';
    put_uint(e_, p.bits);
    if (clip)
      for (const float v : clip_v) {
        e_ += ',';
        put_rounded(e_, v, 100);
      }
    e_ += ']';
  }
  if (!m_.empty()) {
    open_section(line_, "m");
    line_ += m_;
    line_ += ']';
  }
  if (!e_.empty()) {
    open_section(line_, "e");
    line_ += e_;
    line_ += ']';
  }
  if (!removed.empty()) {
    open_section(line_, "g");
    bool first = true;
    for (const NodeId node : removed) {
      if (!first) line_ += ',';
      first = false;
      const std::uint32_t id = short_id(node);
      put_uint(line_, id);
      last_samples_.erase(id);
    }
    line_ += ']';
  }
  channels_.write_json(line_);
  line_ += "}\n";
  if (sink_) (void)sink_->write(line_);
}

}  // namespace dovu_diradi::trace
