#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/popup_menu.hpp>

#include <base/panic.hpp>
#include <zevo_zovi/boxed.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using veda::testkit::Harness;
using veda::testkit::OtherState;

// One button whose press asks the host for a file dialog, a pop-up menu and a link.
veda::runtime::driver::RuntimeHooks<OtherState> asking_hooks() {
  veda::runtime::driver::RuntimeHooks<OtherState> h;
  h.view = [](OtherState&, veda::runtime::cx::CxCore&) {
    veda::el::El root;
    veda::el::El ask;
    ask.style.set_width(flexgrid::Dim::length(50));
    ask.style.set_height(flexgrid::Dim::length(20));
    ask = std::move(ask).key("ask");
    ask.set_on_press_tx<OtherState>([](OtherState&, veda::el::Tx& tx) {
      veda::file_dialog::Call dialog;
      dialog.callback = veda::el::handlers::share<void(veda::States, const veda::file_dialog::FileDialogResult&,
                                                       veda::el::Tx&)>(
          [](veda::States s, const veda::file_dialog::FileDialogResult& r, veda::el::Tx&) {
            if (const auto* e = std::get_if<veda::file_dialog::FileDialogError>(&r))
              s.as<OtherState>().note += e->message + ";";
          });
      tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(std::move(dialog)));
      veda::popup_menu::Call popup;
      veda::popup_menu::PopupItem copy;
      copy.id = "copy";
      copy.title = "Copy";
      popup.request.menu.entries.push_back(veda::popup_menu::Entry{std::move(copy)});
      popup.request.callback = veda::el::handlers::share<void(veda::States, const std::optional<std::string>&,
                                                             veda::el::Tx&)>(
          [](veda::States s, const std::optional<std::string>& pick, veda::el::Tx&) {
            s.as<OtherState>().note += pick.value_or("cancel") + ";";
          });
      tx.popup_calls.push_back(zevo_zovi::Boxed<veda::popup_menu::Call>::make(std::move(popup)));
      tx.links.push_back({"https://example.org/help"});
    });
    root.push_child(std::move(ask));
    return root;
  };
  return h;
}

TEST(KitHost, FileDialogsAreRefusedPopUpsFollowTheScriptAndLinksReachTheHost) {
  Harness<OtherState> kit(OtherState{}, asking_hooks());
  kit.step();
  kit.popup_answers.push_back("copy");
  kit.click("ask");
  kit.step();
  // The menu is answered by the presenter at once; the refused dialog's answer runs at the
  // next frame step.
  EXPECT_EQ(kit.app().note, "copy;");
  kit.step();
  EXPECT_EQ(kit.app().note, "copy;" + std::string(veda::testkit::NO_FILE_DIALOGS) + ";");
  EXPECT_EQ(kit.host_log.file_dialogs, 1u);
  EXPECT_EQ(kit.host_log.popups, 1u);
  EXPECT_EQ(kit.host_log.links, (std::vector<std::string>{"https://example.org/help"}));
  EXPECT_TRUE(kit.core.host.links.empty());  // read and cleared after the frame
  kit.click("ask");
  kit.step();  // no scripted answer left: the pop-up is cancelled
  EXPECT_TRUE(kit.app().note.ends_with(";cancel;"));
}

TEST(KitHost, SceneFollowsTheCommittedTree) {
  Harness<veda::testkit::TestApp> kit(veda::testkit::TestApp{}, veda::testkit::TestApp::hooks());
  kit.step();
  const auto* button = kit.node("button");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(kit.core.scene.contains(button->id));
  const std::string dump = kit.scene_dump();
  EXPECT_NE(dump.find(std::to_string(button->id) + " parent " + std::to_string(kit.core.tree.nodes[0].id)),
            std::string::npos)
      << dump;
  kit.app().items.clear();
  const auto alpha = kit.node("alpha")->id;
  kit.click("button");  // any handler asks for a rebuild
  kit.step();
  EXPECT_EQ(kit.node("alpha"), nullptr);
  // It keeps drawing while it leaves, after the live nodes.
  ASSERT_TRUE(kit.core.scene.phase(alpha).has_value());
  EXPECT_EQ(kit.core.scene.phase(alpha)->kind, dovu_diradi::scene::Phase::Kind::Leaving);
  const auto& nodes = kit.core.tree.nodes;
  const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.id == alpha; });
  ASSERT_NE(at, nodes.end());
  for (auto it = at; it != nodes.end(); ++it)
    EXPECT_EQ(kit.core.scene.phase(it->id)->kind, dovu_diradi::scene::Phase::Kind::Leaving) << it->path;
}

TEST(KitHost, StopsAreCaught) {
  veda::testkit::expect_stops([] { base::panic("window request order exhausted"); }, "order exhausted");
}

}  // namespace
