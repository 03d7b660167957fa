#pragma once
// The playground's sample state for the Rules pane's scenes. Stands in for the playground's
// shared reset until the playground fixtures land; it sets what these scenes read.
namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::map {

void reset_sample(Ui& ui);

}  // namespace velloran_agent::map
