#include <velloran/url_handler.hpp>

#include <platform/screens.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace velloran::url_handler {

namespace {

namespace appkit = platform::appkit;

thread_local std::optional<app::ActionSender> SENDER;
thread_local appkit::Class* HOOKED = nullptr;

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t open_urls(appkit::Object&, std::span<const appkit::Argument> arguments) {
  // A failure must never unwind into the application's event loop.
  try {
    const appkit::UrlArray* urls = arguments.size() > 1 ? std::get_if<appkit::UrlArray>(&arguments[1]) : nullptr;
    if (!urls) return 0;
    for (const auto& text : urls->absolute_strings) {
      if (!text) continue;
      auto link = deep_link::parse_url(*text);
      if (!link) {
        write_stderr(fmt::format("velloran: ignored deep link ({})\n", deep_link::message(link.error())));
        continue;
      }
      dispatch_url(link->resolve());
    }
  } catch (...) {
    write_stderr("velloran: application:openURLs: handler panicked\n");
  }
  return 0;
}

}  // namespace

std::expected<void, std::string> install(app::ActionSender sender, appkit::Application& application) {
  if (!platform::screens::is_process_main_thread()) {
    return std::unexpected(std::string("URL handler requires the main thread"));
  }
  switch (appkit::add_delegate_method(application, appkit::OPEN_URLS, std::string(TYPE_ENCODING), open_urls,
                                      HOOKED)) {
    case appkit::AddOutcome::NoDelegate: return std::unexpected(std::string("application delegate is unavailable"));
    case appkit::AddOutcome::AlreadyAnswers:
      return std::unexpected(std::string("application delegate already implements application:openURLs:"));
    case appkit::AddOutcome::AddFailed:
      return std::unexpected(std::string("could not install application URL handler"));
    case appkit::AddOutcome::AlreadyHooked:
    case appkit::AddOutcome::Added: break;
  }
  SENDER = std::move(sender);
  return {};
}

void dispatch_url(deep_link::OpenTarget target) {
  if (!SENDER) return;
  (void)SENDER->send(app::Action::Open{std::move(target)});
}

}  // namespace velloran::url_handler
