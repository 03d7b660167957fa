#include <velloran_agent/panes/icons.hpp>

#include <string_view>

namespace velloran_agent::panes {
namespace {

constexpr std::string_view RULES_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill="currentColor"><circle cx="3" cy="3.25" r="1"/><rect x="6" y="2.5" width="7.25" height="1.5" rx="0.75"/><circle cx="3" cy="8" r="1"/><rect x="6" y="7.25" width="7.25" height="1.5" rx="0.75"/><circle cx="3" cy="12.75" r="1"/><rect x="6" y="12" width="7.25" height="1.5" rx="0.75"/></g></svg>)svg";
constexpr std::string_view LAYOUT_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path fill="currentColor" fill-rule="evenodd" d="M4 2H5A2 2 0 0 1 7 4V12A2 2 0 0 1 5 14H4A2 2 0 0 1 2 12V4A2 2 0 0 1 4 2ZM4 3.5H5A0.5 0.5 0 0 1 5.5 4V12A0.5 0.5 0 0 1 5 12.5H4A0.5 0.5 0 0 1 3.5 12V4A0.5 0.5 0 0 1 4 3.5ZM10.5 2H12A2 2 0 0 1 14 4V5.25A2 2 0 0 1 12 7.25H10.5A2 2 0 0 1 8.5 5.25V4A2 2 0 0 1 10.5 2ZM10.5 3.5H12A0.5 0.5 0 0 1 12.5 4V5.25A0.5 0.5 0 0 1 12 5.75H10.5A0.5 0.5 0 0 1 10 5.25V4A0.5 0.5 0 0 1 10.5 3.5ZM10.5 8.75H12A2 2 0 0 1 14 10.75V12A2 2 0 0 1 12 14H10.5A2 2 0 0 1 8.5 12V10.75A2 2 0 0 1 10.5 8.75ZM10.5 10.25H12A0.5 0.5 0 0 1 12.5 10.75V12A0.5 0.5 0 0 1 12 12.5H10.5A0.5 0.5 0 0 1 10 12V10.75A0.5 0.5 0 0 1 10.5 10.25Z"/></svg>)svg";
constexpr std::string_view GENERAL_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill="currentColor"><rect x="2" y="3" width="12" height="1.5" rx="0.75"/><rect x="5" y="2.25" width="1.5" height="3" rx="0.75"/><rect x="2" y="7.25" width="12" height="1.5" rx="0.75"/><rect x="9.5" y="6.5" width="1.5" height="3" rx="0.75"/><rect x="2" y="11.5" width="12" height="1.5" rx="0.75"/><rect x="5" y="10.75" width="1.5" height="3" rx="0.75"/></g></svg>)svg";
constexpr std::string_view ACTIVITY_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="none" stroke="currentColor" stroke-width="1.75" stroke-linecap="round" stroke-linejoin="round" d="M1.5 12H6.5L9.5 2L14.5 22L17.5 12H22.5"/></svg>)svg";
constexpr std::string_view WORKSPACES_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path fill="currentColor" fill-rule="evenodd" d="M4 6H9A2 2 0 0 1 11 8V12A2 2 0 0 1 9 14H4A2 2 0 0 1 2 12V8A2 2 0 0 1 4 6ZM4 7.5H9A0.5 0.5 0 0 1 9.5 8V12A0.5 0.5 0 0 1 9 12.5H4A0.5 0.5 0 0 1 3.5 12V8A0.5 0.5 0 0 1 4 7.5Z"/><path fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" d="M5.75 6V4.25A1.5 1.5 0 0 1 7.25 2.75H11.75A1.5 1.5 0 0 1 13.25 4.25V7.75A1.5 1.5 0 0 1 11.75 9.25H11"/></svg>)svg";
constexpr std::string_view LABS_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d="M5.25 2.25H10.75"/><path d="M6.75 3V6.5L3 12.6Q2.2 14.5 4.2 14.5H11.8Q13.8 14.5 13 12.6L9.25 6.5V3"/></g><path fill="currentColor" d="M4.9 10.5H11.1L12.2 12.6Q12.6 13.5 11.7 13.5H4.3Q3.4 13.5 3.8 12.6Z"/></svg>)svg";
}  // namespace

const rivi_rodu::icon::IconSpec RULES_ICON{"velloran-rules", RULES_SVG, 16};
const rivi_rodu::icon::IconSpec LAYOUT_ICON{"velloran-layout", LAYOUT_SVG, 16};
const rivi_rodu::icon::IconSpec GENERAL_ICON{"velloran-general", GENERAL_SVG, 16};
const rivi_rodu::icon::IconSpec ACTIVITY_ICON{"velloran-activity", ACTIVITY_SVG, 24};
const rivi_rodu::icon::IconSpec WORKSPACES_ICON{"velloran-workspaces", WORKSPACES_SVG, 16};
const rivi_rodu::icon::IconSpec LABS_ICON{"velloran-labs", LABS_SVG, 16};
const rivi_rodu::icon::IconSpec ACCESSIBILITY_ICON{"velloran-accessibility", LAYOUT_SVG, 16};

}  // namespace velloran_agent::panes
