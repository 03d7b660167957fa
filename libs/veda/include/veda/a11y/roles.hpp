#pragma once
// Role words to accessibility roles: the vocabulary's targets and live defaults, parallel to
// the element role table, the rules some words defer to, and the metadata of each role.
#include <axtree/records.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace veda::a11y::roles {

// The twelve facts about a node that role resolution reads.
struct Marks {
  bool pressable = false;
  bool focus_reachable = false;
  bool text_input = false;
  bool multi_line = false;
  bool secret = false;  // private words or secure text
  bool scroll_view = false;
  bool modal = false;
  bool default_button = false;
  bool named = false;
  bool keyed = false;
  bool has_text = false;
  bool draws_image = false;
};

// A role, the vocabulary's "none", or a rule that found nothing; callers treat the two
// no-role answers alike.
struct Resolved {
  enum class Kind : std::uint8_t { Role, NoneWord, NoRole };
  Kind kind = Kind::NoRole;
  axtree::Role role = axtree::Role::Unknown;
  std::optional<axtree::Role> get() const {
    return kind == Kind::Role ? std::optional(role) : std::nullopt;
  }
};

Resolved map(std::string_view word, const Marks& marks);

// The live politeness a word implies: "alert" assertive, "status" and "log" polite.
std::optional<axtree::Live> live_default(std::string_view word);

struct Meta {
  std::string_view word = "group";  // the ARIA word
  bool name_from_content = false;
  bool selectable_item = false;
  bool presentational_children = false;
};
Meta ak_meta(axtree::Role role);

}  // namespace veda::a11y::roles
