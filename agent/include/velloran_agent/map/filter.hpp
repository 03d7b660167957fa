#pragma once
// The Rules pane's title-filter sheet.
namespace velloran_agent::map::filter {

// Least form until the filter sheet is built.
struct FilterDraft {};

}  // namespace velloran_agent::map::filter
