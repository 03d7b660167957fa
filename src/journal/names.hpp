#pragma once
// The journal's names for its enumerations, by declaration position; shared by the
// writer and the reader so the two can never disagree.
#include <velloran/journal/record.hpp>

#include <array>
#include <string_view>

namespace velloran::journal::names {

inline constexpr std::array<std::string_view, HALVORN_KIND_COUNT> HALVORN_KINDS = {
    "leaked", "stranded", "parked_visible", "unadopted", "misplaced", "constrained_overlap", "missing",
    "parking_exempt"};
inline constexpr std::array<std::string_view, 2> HALVORN_STATES = {"begin", "end"};
inline constexpr std::array<std::string_view, 4> WINDOW_ROLES = {"tiled", "floating", "unowned", "ignored"};
inline constexpr std::array<std::string_view, 3> PLACEMENT_SOURCES = {"active", "recall", "rule"};
inline constexpr std::array<std::string_view, JOURNAL_KIND_COUNT> KINDS = {
    "start",      "snapshot", "diff",            "halvorn",      "recall", "recall_expired",
    "remembered", "restore",  "wrong_placement", "marked_wrong", "stop"};

}  // namespace velloran::journal::names
