#pragma once
// Any line either fails to read or reads to a record whose written form reads back to it.
#include <velloran/journal/read.hpp>
#include <velloran/journal/record.hpp>

#include "support/fuzz_check.hpp"

#include <string>
#include <string_view>

namespace journal_fuzz {

inline test_support::FuzzResult check(std::string_view line) {
  namespace j = velloran::journal;
  auto record = j::decode_line(line);
  if (!record) return false;
  std::string written = j::encode(*record);
  auto again = j::decode_line(written);
  if (!again) return test_support::fuzz_broken("written form did not read back: " + written);
  if (!(*again == *record)) return test_support::fuzz_broken("written form reads as another record: " + written);
  if (j::encode(*again) != written) return test_support::fuzz_broken("written form is not stable: " + written);
  return true;
}

}  // namespace journal_fuzz
