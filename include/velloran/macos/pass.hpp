#pragma once
// One pass of the worker over the window system: a switch, a workspace move, one cycle or
// one command. An application that did not answer within the messaging time-out once is
// not asked again until the outermost pass ends, so a hung application costs one time-out
// per pass; an application's own attributes are read once per pass.
#include <velloran/model.hpp>

#include <optional>

namespace velloran::macos::apply {

// Opens a pass on this thread, or joins the one already open; the outermost one ends it.
class Pass {
 public:
  Pass();
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
};

// Whether a pass is open on this thread.
bool in_pass();
// The application did not answer within the messaging time-out in this thread's open pass.
bool timed_out(const model::AppInstanceId& app);
// Notes the time-out; nothing outside a pass.
void note_timed_out(const model::AppInstanceId& app);
// The application's "AXEnhancedUserInterface" as read in this pass; none when unread or
// outside a pass.
std::optional<bool> enhanced_interface(const model::AppInstanceId& app);
void note_enhanced_interface(const model::AppInstanceId& app, bool on);

}  // namespace velloran::macos::apply
