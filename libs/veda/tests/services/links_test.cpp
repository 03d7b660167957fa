#include <veda/host/open_url/incoming.hpp>
#include <veda/runtime/open_url/open.hpp>
#include <veda/runtime/window_requests.hpp>

#include <platform/url_opener.hpp>

#include <gtest/gtest.h>

namespace links_test_cases {

using namespace veda::open_url;
using namespace veda::open_url::incoming;

// A get-URL handler slot of the test's own.
struct FakeGlue final : Glue {
  bool elsewhere = false;
  bool installs = true;
  int installed = 0;
  int removed = 0;
  bool handled_elsewhere() override { return elsewhere; }
  bool install() override {
    if (installs) ++installed;
    return installs;
  }
  void remove() override { ++removed; }
};

struct Received {
  std::vector<std::string> urls;
  Sink sink() {
    return std::make_shared<const std::function<void(const std::string&)>>(
        [this](const std::string& url) { urls.push_back(url); });
  }
};

TEST(IncomingUrls, LaunchUrlsWaitForTheFirstListenerInOrder) {
  Inbox box;
  FakeGlue glue;
  box.prepare(glue);
  EXPECT_TRUE(std::holds_alternative<CollectingOwn>(box.state()));
  box.receive("velloran://one");
  box.receive("velloran://two");
  Received first;
  Received second;
  auto a = box.listen_sink(glue, first.sink());
  auto b = box.listen_sink(glue, second.sink());
  ASSERT_TRUE(a && b);
  box.receive("velloran://three");
  EXPECT_EQ(first.urls, (std::vector<std::string>{"velloran://one", "velloran://two", "velloran://three"}));
  EXPECT_TRUE(second.urls.empty());  // only the first listener is served
  a.reset();
  box.receive("velloran://four");
  EXPECT_EQ(second.urls, std::vector<std::string>{"velloran://four"});
  box.settle(glue);
  EXPECT_TRUE(std::holds_alternative<Serving>(box.state()));
  EXPECT_EQ(glue.installed, 1);
}

TEST(IncomingUrls, WithoutAListenerSettlingDropsThemAndRemovesTheHandler) {
  Inbox box;
  FakeGlue glue;
  box.prepare(glue);
  box.receive("velloran://early");
  box.settle(glue);
  EXPECT_TRUE(std::holds_alternative<Closed>(box.state()));
  EXPECT_EQ(glue.removed, 1);
  box.receive("velloran://dropped");
  // A late listener installs the handler again and hears only what comes after.
  Received late;
  auto token = box.listen_sink(glue, late.sink());
  ASSERT_TRUE(token);
  box.receive("velloran://late");
  EXPECT_EQ(late.urls, std::vector<std::string>{"velloran://late"});
}

TEST(IncomingUrls, SomeoneElsesHandlerIsLeftAlone) {
  Inbox box;
  FakeGlue glue;
  glue.elsewhere = true;
  box.prepare(glue);
  EXPECT_TRUE(std::holds_alternative<Collecting>(box.state()));
  EXPECT_EQ(glue.installed, 0);
  glue.installs = false;
  Received r;
  EXPECT_FALSE(box.listen_sink(glue, r.sink()));
  EXPECT_TRUE(std::holds_alternative<Collecting>(box.state()));
}

TEST(OutgoingLinks, AllowedAndRefusedLinks) {
  register_scheme("velloran");
  struct Case {
    std::string_view text;
    std::string error;   // empty: opened
    std::string opened;  // what the opener got
  };
  const Case cases[] = {
      {"https://example.com/a b?q=ä", "not a valid link", ""},  // a space is no URL character
      {"https://example.com/ä", "", "https://example.com/%C3%A4"},
      {"http://example.com/?q=1&r=%20", "", "http://example.com/?q=1&r=%20"},
      {"mailto:someone@example.com", "", "mailto:someone@example.com"},
      {"velloran://workspace/3", "", "velloran://workspace/3"},
      {"VELLORAN://workspace/3", "", "VELLORAN://workspace/3"},
      {"", "empty link", ""},
      {"   ", "empty link", ""},
      {"file:///etc/passwd", "links with the file: scheme can't be opened", ""},
      {"javascript:alert(1)", "links with the javascript: scheme can't be opened", ""},
      {"x-custom:thing", "links with the x-custom: scheme can't be opened", ""},
      {"example.com", "not a valid link", ""},
      {"https://bad%zz", "not a valid link", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    platform::workspace::RecordingOpener opener;
    const auto opened = open(c.text, opener);
    EXPECT_EQ(opened ? std::string() : opened.error().message(), c.error);
    EXPECT_EQ(opener.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
  platform::workspace::RecordingOpener refusing;
  refusing.answer = false;
  EXPECT_EQ(open("https://example.com", refusing).error().message(), "couldn't open the link: no app opened it");
  EXPECT_EQ(escape_non_ascii("a ä"), "a %C3%A4");
}

TEST(OutgoingLinks, TheHostReportsEachFailureAndGoesOn) {
  platform::workspace::RecordingOpener opener;
  set_opener(&opener);
  veda::runtime::window_requests::HostState host;
  host.open_urls({Link{"https://queued.example"}});
  EXPECT_EQ(host.links.size(), 1u);  // not live yet: kept for the host
  host.live = true;
  testing::internal::CaptureStderr();
  host.open_urls({Link{"file:///x"}, Link{"https://example.com"}});
  const auto err = testing::internal::GetCapturedStderr();
  set_opener(nullptr);
  EXPECT_EQ(err, "veda: open_url(file:///x): links with the file: scheme can't be opened\n");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com"});
}

}  // namespace links_test_cases
