#include <velloran/login_item.hpp>
#include <velloran/termination.hpp>
#include <velloran/url_handler.hpp>

#include "support.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velloran {
namespace {

namespace appkit = platform::appkit;
using app::Action;
using termination::GateState;
using testing_support::drain;
using testing_support::fresh_delegate;

class DelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application.reset();
    auto [tx, rx] = app::channel<Action>();
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }

  appkit::Application& application = appkit::Application::shared();
  std::optional<app::ActionSender> sender;
  std::optional<app::ActionReceiver> receiver;
};

TEST_F(DelegateTest, GateAsksTheAgentOnceAndAnswersLater) {
  auto delegate = fresh_delegate(application);
  ASSERT_TRUE(termination::install(*sender));
  EXPECT_EQ(termination::state(), GateState::Idle);
  EXPECT_EQ(delegate->isa()->type_encoding(appkit::SHOULD_TERMINATE), "Q@:@");
  EXPECT_EQ(application.delegate_sets(), 2u);

  EXPECT_EQ(application.terminate(), appkit::TerminateReply::Later);
  EXPECT_EQ(application.terminate(), appkit::TerminateReply::Later);
  EXPECT_EQ(termination::state(), GateState::Pending);
  EXPECT_EQ(drain(*receiver), std::vector<Action>{Action::TerminateRequest{}});

  // Restoring is impossible: the agent cancels and says no.
  EXPECT_TRUE(termination::cancel_pending());
  application.reply_to_application_should_terminate(false);
  EXPECT_EQ(termination::state(), GateState::Idle);
  EXPECT_FALSE(termination::cancel_pending());
  EXPECT_FALSE(application.terminated());

  // The agent's own quit restored the windows and lets its request through.
  termination::allow_next();
  EXPECT_FALSE(termination::cancel_pending());
  EXPECT_EQ(application.terminate(), appkit::TerminateReply::Now);
  EXPECT_TRUE(application.terminated());
  EXPECT_EQ(termination::state(), std::nullopt);
  EXPECT_TRUE(drain(*receiver).empty());
}

TEST_F(DelegateTest, APendingRequestEndsWithTheAgentsYes) {
  auto delegate = fresh_delegate(application);
  ASSERT_TRUE(termination::install(*sender));
  application.terminate();
  termination::allow_next();
  application.reply_to_application_should_terminate(true);
  EXPECT_TRUE(application.terminated());
  EXPECT_EQ(application.replies(), std::vector<bool>{true});
}

TEST_F(DelegateTest, InstallingTwiceOnOneDelegateAddsNothingAgain) {
  auto delegate = fresh_delegate(application);
  ASSERT_TRUE(termination::install(*sender));
  ASSERT_TRUE(termination::install(*sender));
  EXPECT_EQ(delegate->isa()->method_count(), 1u);
  EXPECT_EQ(application.delegate_sets(), 2u);
  application.terminate();
  EXPECT_EQ(drain(*receiver).size(), 1u);
}

TEST_F(DelegateTest, InstallFailuresLeaveTheDelegateAlone) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<appkit::Object>()> delegate;
    std::string gate_error;
    std::string url_error;
  };
  const Case cases[] = {
      {"no delegate", [] { return nullptr; }, "application delegate is unavailable",
       "application delegate is unavailable"},
      {"answers already",
       [&] {
         auto d = fresh_delegate(application);
         d->isa()->add_method(appkit::SHOULD_TERMINATE, "Q@:@", [](auto&, auto) { return 1ull; });
         d->isa()->add_method(appkit::OPEN_URLS, "v@:@@", [](auto&, auto) { return 0ull; });
         return d;
       },
       "application delegate already implements applicationShouldTerminate:",
       "application delegate already implements application:openURLs:"},
      {"sealed class",
       [&] {
         auto d = fresh_delegate(application);
         d->isa()->refuse_new_methods(true);
         return d;
       },
       "could not install application termination gate", "could not install application URL handler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    application.reset();
    auto delegate = c.delegate();
    std::size_t methods = delegate ? delegate->isa()->method_count() : 0;
    EXPECT_EQ(termination::install(*sender).error(), c.gate_error);
    EXPECT_EQ(url_handler::install(*sender).error(), c.url_error);
    if (delegate) {
      EXPECT_EQ(delegate->isa()->method_count(), methods);
    }
  }
}

TEST_F(DelegateTest, InstallsRefuseOtherThreads) {
  auto delegate = fresh_delegate(application);
  std::string gate, urls;
  std::thread([&, tx = *sender] {
    gate = termination::install(tx).error();
    urls = url_handler::install(tx).error();
    url_handler::dispatch_url({});  // nothing installed on this thread
  }).join();
  EXPECT_EQ(gate, "termination gate requires the main thread");
  EXPECT_EQ(urls, "URL handler requires the main thread");
  EXPECT_TRUE(drain(*receiver).empty());
}

TEST_F(DelegateTest, OpenedUrlsBecomeOpenActions) {
  auto delegate = fresh_delegate(application);
  ASSERT_TRUE(termination::install(*sender));
  ASSERT_TRUE(url_handler::install(*sender));
  EXPECT_EQ(delegate->isa()->method_count(), 2u);
  EXPECT_EQ(delegate->isa()->type_encoding(appkit::OPEN_URLS), "v@:@@");

  testing::internal::CaptureStderr();
  EXPECT_TRUE(application.open_urls(appkit::UrlArray{{"velloran://settings/layout/gaps", "http://elsewhere",
                                                      std::nullopt, "velloran://features/nothing"}}));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "velloran: ignored deep link (deep link must use the velloran:// scheme)\n");
  const std::vector<Action> expected = {
      Action::Open{{.pane = deep_link::DeepLinkPane::Layout, .section = "gaps"}},
      Action::Open{{.section = "nothing", .note = "unknown feature 'nothing'; opening default Settings"}},
  };
  EXPECT_EQ(drain(*receiver), expected);

  // A stopped agent drops links without complaint.
  receiver.reset();
  url_handler::dispatch_url({});
}

TEST(LoginItemTest, StatusFollowsTheService) {
  platform::login_item::InProcessService service;
  using S = login_item::LoginItemStatus;
  struct Case {
    std::int64_t raw;
    std::expected<S, std::string> status;
  };
  const Case cases[] = {
      {0, S::Disabled},
      {1, S::Enabled},
      {2, S::RequiresApproval},
      {3, S::Disabled},
      {7, std::unexpected(std::string("macOS returned an unknown login item status"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    service.set_status(c.raw);
    EXPECT_EQ(login_item::status(service), c.status);
  }
}

TEST(LoginItemTest, ToggleRegistersUnregistersOrAsksForApproval) {
  platform::login_item::InProcessService service;
  using S = login_item::LoginItemStatus;
  EXPECT_EQ(login_item::toggle(service), S::Enabled);
  EXPECT_EQ(login_item::toggle(service), S::Disabled);
  service.fail_next("The operation couldn\u2019t be completed.");
  EXPECT_EQ(login_item::toggle(service), std::unexpected(std::string("The operation couldn\u2019t be completed.")));
  EXPECT_EQ(login_item::status(service), S::Disabled);

  service.set_status(platform::login_item::REQUIRES_APPROVAL);
  EXPECT_EQ(login_item::toggle(service), S::RequiresApproval);
  EXPECT_EQ(service.settings_opened(), 1);
  EXPECT_EQ(login_item::status(service), S::RequiresApproval);

  service.set_status(9);
  EXPECT_FALSE(login_item::toggle(service));
}

}  // namespace
}  // namespace velloran
