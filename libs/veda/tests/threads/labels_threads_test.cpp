// The label namer and locale are read from any thread while the main thread replaces them.
#include <veda/el/labels.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace labels_threads_tests {

using veda::labels::Label;

std::shared_ptr<const veda::labels::Namer> namer_saying(std::string word) {
  return std::make_shared<const veda::labels::Namer>([word](const Label& l) -> std::optional<std::string> {
    if (l.kind != Label::Kind::Copy) return std::nullopt;
    // Reading the locale from inside the namer must not block on the namer's own lock.
    return word + veda::labels::locale().value_or("");
  });
}

TEST(LabelsThreads, ReadersSeeAWholeNamerWhileItIsReplaced) {
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string copy = veda::labels::label(Label::of(Label::Kind::Copy));
        const bool known = copy == "Copy" || copy.starts_with("Kopieren") || copy.starts_with("Copier");
        if (!known || veda::labels::label(Label::of(Label::Kind::Cut)) != "Cut") odd.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    veda::labels::set_namer(i % 3 == 2 ? nullptr : namer_saying(i % 3 == 0 ? "Kopieren" : "Copier"));
    veda::labels::set_locale(i % 2 == 0 ? std::optional<std::string>("de") : std::nullopt);
  }
  stop.store(true);
  for (auto& r : readers) r.join();
  veda::labels::set_namer(nullptr);
  veda::labels::set_locale(std::nullopt);
  EXPECT_EQ(odd.load(), 0);
}

}  // namespace labels_threads_tests
