#pragma once
// The self-updater's state in the settings window: the General pane's Updates section and
// the update element at the foot of the sidebar.
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <velloran/updater/updater.hpp>

#include <optional>
#include <string>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::updates {

using velloran::updater::UiUpdateStatus;

// The snapshot's status; unavailable without a snapshot.
UiUpdateStatus status(const Ui& ui);
// The engine's last error when it tells of a failed install ("Update failed: ..."), whole.
std::optional<std::string> install_failure(const Ui& ui);
veda::el::El section(Ui& ui, const veda_kit::Kit& kit, float hairline);
veda::el::El sidebar(Ui& ui, const veda_kit::Kit& kit, float hairline);

}  // namespace velloran_agent::updates
