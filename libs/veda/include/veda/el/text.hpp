#pragma once
// Text that is either borrowed from static storage or owned; equal by characters.
#include <string>
#include <string_view>
#include <variant>

namespace veda::el {

class CowText {
 public:
  CowText() = default;
  // Static text is kept by reference.
  static CowText borrowed(std::string_view static_text) { return CowText(static_text); }
  CowText(std::string owned) : text_(std::move(owned)) {}

  std::string_view view() const {
    return text_.index() == 0 ? std::get<0>(text_) : std::string_view(std::get<1>(text_));
  }
  bool owned() const { return text_.index() == 1; }
  friend bool operator==(const CowText& a, const CowText& b) { return a.view() == b.view(); }

 private:
  explicit CowText(std::string_view s) : text_(s) {}
  std::variant<std::string_view, std::string> text_;
};

}  // namespace veda::el
