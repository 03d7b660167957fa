#include <velloran/updater/transport.hpp>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../utf8.hpp"
#include <base/library.hpp>
#include <base/os_error.hpp>

namespace velloran::updater::transport {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_MANIFEST_BYTES = 262'144;
constexpr std::size_t MAX_ETAG_BYTES = 1'024;
constexpr std::size_t BLOCK = 65'536;
constexpr int MAX_REDIRECTS = 5;

using base::os_error_text;
std::string os_error_text(const std::error_code& ec) { return ec.message(); }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  std::string url;
  std::string_view allowed_prefix;
  const OnResponse* on_response = nullptr;
  const OnBody* on_body = nullptr;
  Response current;
  bool headers_seen = false;
  bool delivered = false;
  std::optional<std::string> redirect_to;
  std::optional<std::string> handler_error;

  void deliver() {
    delivered = true;
    if (is_redirect(current.status)) {
      if (const std::string* location = current.header("location")) {
        // Only an https address that stays under the prefix; anything else is handed
        // back as the plain redirect status, which callers refuse.
        auto next = protocol::resolve_url(url, *location);
        if (next && next->starts_with("https://") && next->starts_with(allowed_prefix)) {
          redirect_to = std::move(next);
          return;
        }
      }
    }
    if (*on_response) {
      auto ok = (*on_response)(current);
      if (!ok) handler_error = std::move(ok.error());
    }
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->current = Response{};
    t->headers_seen = false;
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      long status = 0;
      for (char c : code) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      t->current.status = status;
    }
  } else if (trim_ascii(line).empty()) {
    t->headers_seen = true;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->current.headers[lower(trim_ascii(line.substr(0, colon)))] = std::string(trim_ascii(line.substr(colon + 1)));
  }
  return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->delivered) t->deliver();
  if (t->handler_error) return 0;
  if (t->redirect_to) return size * count;
  if (*t->on_body) {
    auto ok = (*t->on_body)(std::string_view(data, size * count));
    if (!ok) {
      t->handler_error = std::move(ok.error());
      return 0;
    }
  }
  return size * count;
}

// libcurl's calls, bound on the first request: most runs never ask the update service, and
// the library with the TLS and protocol libraries it pulls in is megabytes of resident memory.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  std::string error;  // why the library cannot be used; empty once it can
};

const Curl& curl_api() {
  static const Curl api = [] {
    Curl c;
    void* lib = base::library::open("libcurl.so.4", c.error);
    using base::library::bind;
    if (lib && !(bind(lib, c.global_init, "curl_global_init") && bind(lib, c.easy_init, "curl_easy_init") &&
                 bind(lib, c.easy_setopt, "curl_easy_setopt") && bind(lib, c.easy_perform, "curl_easy_perform") &&
                 bind(lib, c.easy_cleanup, "curl_easy_cleanup") && bind(lib, c.easy_strerror, "curl_easy_strerror") &&
                 bind(lib, c.slist_append, "curl_slist_append") && bind(lib, c.slist_free_all, "curl_slist_free_all")))
      c.error = "libcurl.so.4 lacks a function it should have";
    if (c.error.empty()) c.global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return api;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_api().easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_api().slist_free_all(l); }
};

// One request on a fresh handle; no redirect is followed here.
std::expected<Response, SendError> send_once(Transfer& t, const Request& req, std::chrono::seconds timeout,
                                             const Settings& settings) {
  const Curl& api = curl_api();
  if (!api.error.empty())
    return std::unexpected(SendError{SendError::Kind::Reach, "the HTTPS client could not start: " + api.error, 0});
  std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init());
  if (!curl) return std::unexpected(SendError{SendError::Kind::Reach, "the HTTPS client could not start", 0});
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : req.headers) {
    std::string line = fmt::format("{}: {}", name, value);
    curl_slist* next = api.slist_append(headers.get(), line.c_str());
    if (!next) return std::unexpected(SendError{SendError::Kind::Reach, "out of memory", 0});
    (void)headers.release();
    headers.reset(next);
  }
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, t.url.c_str());
  api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (settings.ca_bundle) {
    api.easy_setopt(c, CURLOPT_CAINFO, settings.ca_bundle->c_str());
    api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  api.easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  if (settings.stall_timeout.count() > 0) {
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
  }
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = api.easy_perform(c);
  if (rc == CURLE_OK && !t.delivered) t.deliver();
  if (t.handler_error) {
    return std::unexpected(SendError{SendError::Kind::Handler, *t.handler_error, t.current.status});
  }
  if (rc != CURLE_OK) {
    std::string text = error[0] ? std::string(error) : std::string(api.easy_strerror(rc));
    auto kind = t.delivered || t.headers_seen ? SendError::Kind::Body : SendError::Kind::Reach;
    return std::unexpected(SendError{kind, std::move(text), t.current.status});
  }
  return t.current;
}

}  // namespace

const std::string* Response::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? nullptr : &it->second;
}

Request request(std::string url, std::string_view user_agent) {
  return Request{std::move(url), {{"User-Agent", std::string(user_agent)}}};
}

std::expected<Response, SendError> send(const Request& req, std::chrono::seconds timeout, const Settings& settings,
                                        std::string_view allowed_prefix, const OnResponse& on_response,
                                        const OnBody& on_body) {
  std::string url = req.url;
  for (int hop = 0;; ++hop) {
    Transfer t;
    t.url = url;
    // Past the last allowed hop a redirect is delivered like any other answer.
    t.allowed_prefix = hop < MAX_REDIRECTS ? allowed_prefix : std::string_view("\x01");
    t.on_response = &on_response;
    t.on_body = &on_body;
    auto result = send_once(t, req, timeout, settings);
    if (!result) {
      if (result.error().kind == SendError::Kind::Reach) {
        result.error().text = fmt::format("couldn't reach the update service: {}", result.error().text);
      }
      return result;
    }
    if (!t.redirect_to) return result;
    url = *t.redirect_to;
  }
}

std::string user_agent(std::string_view channel, std::string_view version) {
  return fmt::format("velloran/{}/{}", channel, version);
}

namespace {

bool etag_usable(std::string_view raw, std::string& out) {
  for (unsigned char c : raw) {
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  std::string_view t = trim_ascii(raw);
  if (t.empty() || t.size() > MAX_ETAG_BYTES) return false;
  if (std::any_of(t.begin(), t.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; })) return false;
  out = std::string(t);
  return true;
}

}  // namespace

std::expected<std::string, std::string> ManifestCache::fetch(const std::string& manifest_url,
                                                             std::string_view user_agent, const Settings& settings,
                                                             std::string_view service_prefix) {
  if (url != manifest_url) {
    url = manifest_url;
    etag.reset();
    body.reset();
  }
  bool conditional = etag && body;
  Request req = request(manifest_url, user_agent);
  if (conditional) req.headers.emplace_back("If-None-Match", *etag);

  long status = 0;
  std::string text;
  OnResponse on_response = [&](const Response& r) -> std::expected<void, std::string> {
    status = r.status;
    return {};
  };
  OnBody on_body = [&](std::string_view chunk) -> std::expected<void, std::string> {
    if (status != 200) return {};
    if (text.size() + chunk.size() > MAX_MANIFEST_BYTES) {
      return std::unexpected(fmt::format("the manifest is larger than {} bytes", MAX_MANIFEST_BYTES));
    }
    text.append(chunk);
    return {};
  };
  auto sent = send(req, settings.manifest_timeout, settings, service_prefix, on_response, on_body);
  if (!sent) {
    const SendError& e = sent.error();
    if (e.kind == SendError::Kind::Reach) return std::unexpected(e.text);
    if (e.status == 200) return std::unexpected(fmt::format("couldn't read the update manifest: {}", e.text));
    status = e.status;
  } else {
    status = sent->status;
  }
  if (status == 200) {
    if (!utf8::decode(text)) return std::unexpected("couldn't read the update manifest: the body is not UTF-8 text");
    std::optional<std::string> kept;
    if (sent) {
      if (const std::string* tag = sent->header("etag")) {
        std::string value;
        if (etag_usable(*tag, value)) kept = std::move(value);
      }
    }
    etag = std::move(kept);
    body = text;
    return text;
  }
  if (status == 304) {
    if (!conditional) return std::unexpected("the update service answered 304 for nothing cached");
    return *body;
  }
  return std::unexpected(fmt::format("the update service answered HTTP {}", status));
}

std::optional<std::string> archive_file_name(std::string_view url) {
  std::size_t slash = url.rfind('/');
  std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty() || name.size() > 200) return std::nullopt;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(name[0])) return std::nullopt;
  for (char c : name) {
    if (!(alnum(c) || c == '+' || c == '-' || c == '.' || c == '_')) return std::nullopt;
  }
  return std::string(name);
}

std::expected<std::string, std::string> sha256_hex(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return std::unexpected("SHA-256 is unavailable");
  }
  std::vector<unsigned char> block(BLOCK);
  while (true) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::expected<void, std::string> verify(const fs::path& path, const protocol::Target& target) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != target.size) return std::unexpected(fmt::format("the update has {} bytes, expected {}", size, target.size));
  auto digest = sha256_hex(path);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != target.sha256) return std::unexpected("the update's SHA-256 does not match the manifest");
  return {};
}

namespace {

// The partial file's size, or 0 when it is missing.
std::uint64_t size_or_zero(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}
bool present(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A "content-range" that starts exactly at `offset`.
bool range_starts_at(const std::string* value, std::uint64_t offset) {
  if (!value) return false;
  for (unsigned char c : *value) {
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  std::string_view v = *value;
  if (!v.starts_with("bytes ")) return false;
  v.remove_prefix(6);
  std::size_t dash = v.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view start = trim_ascii(v.substr(0, dash));
  if (start.starts_with('+')) start.remove_prefix(1);
  if (start.empty()) return false;
  std::uint64_t n = 0;
  for (char c : start) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  return n == offset;
}

struct Attempt {
  std::optional<std::string> error;
  long status = 0;
};

Attempt attempt_once(const std::string& url, std::string_view user_agent, const protocol::Target& target,
                     const fs::path& partial, std::uint64_t offset, const Settings& settings,
                     std::string_view file_prefix) {
  Request req = request(url, user_agent);
  if (offset > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", offset));
  int fd = -1;
  std::uint64_t total = 0;
  long status = 0;
  bool too_large = false;
  OnResponse on_response = [&](const Response& r) -> std::expected<void, std::string> {
    status = r.status;
    if (r.status == 200) {
      fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      total = 0;
    } else if (r.status == 206) {
      if (offset == 0) return std::unexpected(fmt::format("the update service answered HTTP {}", r.status));
      if (!range_starts_at(r.header("content-range"), offset)) {
        return std::unexpected("the update service sent a different part of the file than asked for");
      }
      fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      total = offset;
    } else if (r.status == 416) {
      ::unlink(partial.c_str());
      return std::unexpected("the update service couldn't resume the download");
    } else {
      return std::unexpected(fmt::format("the update service answered HTTP {}", r.status));
    }
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return {};
  };
  OnBody on_body = [&](std::string_view chunk) -> std::expected<void, std::string> {
    if (total + chunk.size() > target.size) {
      too_large = true;
      return std::unexpected("the update is larger than the manifest says");
    }
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(os_error_text(errno));
      chunk.remove_prefix(static_cast<std::size_t>(n));
      total += static_cast<std::uint64_t>(n);
    }
    return {};
  };
  auto sent = send(req, settings.archive_timeout, settings, file_prefix, on_response, on_body);
  if (fd >= 0) ::close(fd);
  if (too_large) ::unlink(partial.c_str());
  Attempt out;
  out.status = status;
  if (!sent) {
    const SendError& e = sent.error();
    out.error = e.kind == SendError::Kind::Body ? fmt::format("the update download failed: {}", e.text) : e.text;
  } else if (!(status == 200 || status == 206)) {
    // A refused redirect arrives here as a plain status.
    out.error = fmt::format("the update service answered HTTP {}", sent->status);
  }
  return out;
}

}  // namespace

std::expected<fs::path, std::string> download(const std::string& url, std::string_view user_agent,
                                              const protocol::Target& target, const fs::path& updates_dir,
                                              const Settings& settings, std::string_view file_prefix) {
  auto name = archive_file_name(url);
  if (!name) return std::unexpected("the update file name is not usable");
  fs::path folder = updates_dir / target.sha256;
  fs::path archive = folder / *name;
  std::error_code ec;
  if (fs::is_regular_file(archive, ec) && verify(archive, target)) return archive;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  fs::path partial = folder / fmt::format("{}.partial", *name);
  if (present(partial) && size_or_zero(partial) > target.size) {
    if (::unlink(partial.c_str()) != 0) return std::unexpected(os_error_text(errno));
  }
  int without_progress = 0;
  while (size_or_zero(partial) < target.size) {
    std::uint64_t offset = size_or_zero(partial);
    Attempt a = attempt_once(url, user_agent, target, partial, offset, settings, file_prefix);
    bool progress = present(partial) && size_or_zero(partial) > offset;
    // A whole file that ends short is finished as far as the service goes; going on
    // would alternate between a refused range and a restart from zero for ever.
    if (!a.error && a.status == 200) break;
    if (progress) {
      without_progress = 0;
      continue;
    }
    if (without_progress == 2) {
      return std::unexpected(a.error.value_or("the update download stopped making progress"));
    }
    ++without_progress;
  }
  if (auto ok = verify(partial, target); !ok) {
    ::unlink(partial.c_str());
    return std::unexpected(ok.error());
  }
  if (::rename(partial.c_str(), archive.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return archive;
}

void prune(const fs::path& updates_dir, std::optional<std::string_view> keep) {
  std::error_code ec;
  fs::directory_iterator it(updates_dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (name.size() != 64 || (keep && name == *keep)) continue;
    std::error_code type_ec;
    if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
    std::error_code rm_ec;
    fs::remove_all(entry.path(), rm_ec);
  }
}

}  // namespace velloran::updater::transport
