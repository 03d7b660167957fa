// The dragging destination: hover, move and leave steps, dropped data written as files, and
// promised files that arrive on another thread.
#include <veda/host/platform/macos/drop.hpp>

#include <platform/ui/drag.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace drop = veda::platform::macos::drop;
namespace dr = platform::ui::drag;
namespace fs = std::filesystem;
using K = drop::FileStep::Kind;

std::vector<K> step_kinds(const std::vector<drop::FileStep>& steps) {
  std::vector<K> out;
  for (const auto& s : steps) out.push_back(s.kind);
  return out;
}

dr::PasteboardItem file_item(std::string url) {
  dr::PasteboardItem i;
  i.types = {"public.file-url"};
  i.strings["public.file-url"] = std::move(url);
  return i;
}

dr::PasteboardItem png_item(std::optional<std::string> url) {
  dr::PasteboardItem i;
  i.types = {"public.tiff", "public.png"};
  i.data["public.png"] = {std::byte{0x89}, std::byte{'P'}};
  if (url) {
    i.types.push_back("public.url");
    i.strings["public.url"] = *url;
  }
  return i;
}

// A source that writes its files on a thread of its own, possibly more than once.
class Promises final : public dr::PromiseReceiver {
 public:
  Promises(std::vector<std::string> types, int deliveries) : types_(std::move(types)), deliveries_(deliveries) {}
  std::vector<std::string> file_types() const override { return types_; }
  void receive(const std::string& directory, Reader reader) override {
    std::thread([=, this] {
      for (int i = 0; i < deliveries_; ++i) reader(directory + "/promised " + std::to_string(i), std::nullopt);
    }).join();
  }

 private:
  std::vector<std::string> types_;
  int deliveries_;
};

class DropDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/veda-drop-target-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    dir_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  std::string dir_;
  std::optional<std::string> saved_;
};

TEST_F(DropDestination, HoverMoveAndLeaveStepsWithTheirPositions) {
  auto target = drop::DropTarget::install(7, nullptr);
  dr::DraggingInfo drag;
  drag.view_height = 300;
  drag.location = {10, 280};
  drag.items = {file_item("file:///home/u/a%20b.txt"), png_item(std::nullopt)};
  EXPECT_EQ(drop::update(7, drag), dr::OPERATION_COPY);
  drag.location = {12, 270};
  drop::update(7, drag);
  drop::update(7, drag);  // consecutive moves collapse
  auto steps = drop::take(7);
  EXPECT_EQ(step_kinds(steps), (std::vector{K::Hover, K::Move}));
  EXPECT_EQ(steps[0].paths, (std::vector<std::string>{"/home/u/a b.txt", "Image.png"}));
  EXPECT_EQ(steps[0].y, 20);
  EXPECT_EQ(steps[1].y, 30);
  // A source that only moves gets no operation, and the drag over the view leaves.
  drag.source_operations = dr::OPERATION_MOVE;
  EXPECT_EQ(drop::update(7, drag), 0u);
  EXPECT_EQ(step_kinds(drop::take(7)), (std::vector{K::Leave}));
  EXPECT_EQ(drop::update(7, drag), 0u);
  EXPECT_TRUE(drop::take(7).empty());
}

TEST_F(DropDestination, DroppedImagesAreWrittenUnderTheirSourcesNames) {
  auto target = drop::DropTarget::install(8, nullptr);
  dr::DraggingInfo drag;
  drag.items = {png_item("https://photos.example/album/photo.final.jpeg?size=2"), png_item(std::nullopt),
                png_item(std::nullopt)};
  drop::update(8, drag);
  EXPECT_TRUE(drop::prepare(8));
  EXPECT_TRUE(drop::perform(8, drag));
  const auto steps = drop::take(8);
  ASSERT_EQ(step_kinds(steps), (std::vector{K::Hover, K::Drop}));
  ASSERT_EQ(steps[1].paths.size(), 3u);
  EXPECT_EQ(fs::path(steps[1].paths[0]).filename(), "photo.final.png");
  EXPECT_EQ(fs::path(steps[1].paths[1]).filename(), "image.png");
  EXPECT_EQ(fs::path(steps[1].paths[2]).filename(), "image 2.png");
  EXPECT_EQ(fs::path(steps[1].paths[2]).parent_path(), fs::path(steps[1].paths[1]).parent_path());
  // Nothing usable: not accepted, and the drag leaves.
  dr::DraggingInfo empty;
  EXPECT_FALSE(drop::perform(8, empty));
  EXPECT_EQ(step_kinds(drop::take(8)), (std::vector{K::Leave}));
}

TEST_F(DropDestination, DroppedTextIsWrittenAsATextFileAfterEveryPicture) {
  auto target = drop::DropTarget::install(10, nullptr);
  dr::PasteboardItem text;
  text.types = {"public.utf8-plain-text"};
  text.data["public.utf8-plain-text"] = {std::byte{'h'}, std::byte{'i'}};
  dr::PasteboardItem both = png_item(std::nullopt);
  both.types.push_back("public.utf8-plain-text");
  both.strings["public.utf8-plain-text"] = "not this";
  dr::DraggingInfo drag;
  // The text item after a picture item: each item keeps its own data.
  drag.items = {both, text};
  drop::update(10, drag);
  const auto hovered = drop::take(10);
  ASSERT_EQ(step_kinds(hovered), (std::vector{K::Hover}));
  EXPECT_EQ(hovered[0].paths, (std::vector<std::string>{"Image.png", "Text.txt"}));
  EXPECT_TRUE(drop::perform(10, drag));
  const auto steps = drop::take(10);
  ASSERT_EQ(step_kinds(steps), (std::vector{K::Drop}));
  ASSERT_EQ(steps[0].paths.size(), 2u);
  EXPECT_EQ(fs::path(steps[0].paths[0]).filename(), "image.png");
  EXPECT_EQ(fs::path(steps[0].paths[1]).filename(), "text.txt");
  std::FILE* f = std::fopen(steps[0].paths[1].c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "hi");
}

TEST_F(DropDestination, PromisedFilesQueueOneDropHoweverOftenTheyArrive) {
  int wakes = 0;
  auto target = drop::DropTarget::install(9, [&] { ++wakes; });
  dr::PasteboardItem promised;
  promised.types = {"com.apple.NSFilePromiseItemMetaData"};
  dr::DraggingInfo drag;
  drag.items = {promised};
  // Three file types expect three files; the source delivers five.
  drag.receivers = {std::make_shared<Promises>(std::vector<std::string>{"a", "b", "c"}, 5)};
  drop::update(9, drag);
  EXPECT_TRUE(drop::perform(9, drag));
  EXPECT_FALSE(drop::prepare(9));  // the drag is over once dropped
  const auto steps = drop::take(9);
  ASSERT_EQ(step_kinds(steps), (std::vector{K::Hover, K::Drop}));
  EXPECT_EQ(steps[1].paths.size(), 3u);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(drop::take(9).empty());
}

TEST_F(DropDestination, AReinstalledViewTakesNoStepsOfTheOldInstall) {
  auto old_target = drop::DropTarget::install(10, nullptr);
  dr::PasteboardItem promised;
  promised.types = {"com.apple.NSFilePromiseItemMetaData"};
  dr::DraggingInfo drag;
  drag.items = {promised};
  // A receiver that never calls back.
  drag.receivers = {std::make_shared<Promises>(std::vector<std::string>{}, 0)};
  drop::update(10, drag);
  EXPECT_TRUE(drop::perform(10, drag));
  (void)drop::take(10);
  // The next drag starts with a hover, not a move.
  drop::update(10, drag);
  EXPECT_EQ(step_kinds(drop::take(10)), (std::vector{K::Hover}));
  {
    auto fresh = drop::DropTarget::install(10, nullptr);
    // The old target's drop leaves the fresh entry alone.
    { auto gone = std::move(old_target); }
    EXPECT_TRUE(drop::update(10, drag) != 0);
    EXPECT_EQ(step_kinds(drop::take(10)), (std::vector{K::Hover}));
  }
  EXPECT_EQ(drop::update(10, drag), dr::OPERATION_COPY);
  EXPECT_TRUE(drop::take(10).empty());  // no entry any more
}

TEST(FileDrop, WindowingLayerFilesJoinTheirStep) {
  veda::window::file_drop::FileDrop q;
  q.file("/a", false);
  q.file("/b", false);
  q.file("/c", true);
  q.cancelled();
  const auto steps = q.take();
  ASSERT_EQ(step_kinds(steps), (std::vector{K::Hover, K::Drop, K::Leave}));
  EXPECT_EQ(steps[0].paths, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(q.empty());
}

}  // namespace
