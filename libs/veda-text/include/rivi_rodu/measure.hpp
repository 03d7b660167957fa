#pragma once
// Text widths for code that has no text system in hand, such as a view being built. While a
// window builds its view its text system is lent to the thread; otherwise each thread
// measures with a private text system built from the fonts the windows announced.
#include <rivi_rodu/fonts/system_fonts.hpp>
#include <rivi_rodu/layout/span.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rivi_rodu {
class TextSystem;
}

namespace rivi_rodu::measure {

// The process-wide fonts the windows were made with.
struct Fonts {
  std::vector<fonts::system_fonts::FaceData> faces;  // static data
  std::string sans;
  std::string mono;
  std::uint64_t version = 0;  // +1 on every change of faces or families
  std::uint64_t epoch = 0;    // the generation taken when the faces last changed
};

// A thread's own text system and the fonts it was last brought up to date with.
struct Measurer {
  std::unique_ptr<TextSystem> text;
  std::uint64_t version = 0;
  std::uint64_t epoch = 0;
  std::uint32_t count = 0;  // measurements made with it
  Measurer();
  ~Measurer();
};

// One lending: moves the window's text system into the thread's slot and back again when
// it goes, also when the lending unwinds; the window holds an empty placeholder meanwhile.
class Restore {
 public:
  explicit Restore(TextSystem& lender);
  ~Restore();
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  std::unique_ptr<TextSystem> previous_;
  TextSystem* lender_;
};

// Runs `f` with the window's text system lent to this thread. Lendings nest.
template <class F>
decltype(auto) lend(TextSystem& text, F&& f) {
  const Restore guard(text);
  return std::forward<F>(f)();
}

// The full width (trailing spaces included) of a text on one line, in layout units: with
// the lent text system, else this thread's measurer.
float advance(std::string_view text, const layout::span::LayoutStyle& style);

// What windows announce: the faces they were made with and the two family lists.
void note_fonts(std::span<const fonts::system_fonts::FaceData> faces, const std::pair<std::string, std::string>& families);
void note_families(const std::pair<std::string, std::string>& families);
// Fills an empty record with the defaults: the built-in faces and "Inter" for both lists.
void ensure_fonts(std::optional<Fonts>& record);

// This thread's measurer, made on first use.
Measurer& measurer();
// Whether this thread holds a lent text system now.
bool lent();
// Forgets the announced fonts, so a test starts from none.
void forget_fonts_for_test();

}  // namespace rivi_rodu::measure
